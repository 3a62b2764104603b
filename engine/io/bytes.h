// Bounds-checked byte access and the engine's text decoders.
//
// Every parser reads file data through ByteReader: a read past the end of its range sets a
// sticky error flag and yields zero, so a parser can read several fields and check once.
// A sub-range can never extend past its parent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quietfile::engine {

using Bytes = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;

inline ByteSpan as_bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
inline std::string_view as_chars(ByteSpan b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }
inline bool starts_with(ByteSpan b, std::string_view prefix) {
    return b.size() >= prefix.size() && as_chars(b.first(prefix.size())) == prefix;
}

class ByteReader {
  public:
    ByteReader() = default;
    explicit ByteReader(ByteSpan data) : data_(data) {}

    std::size_t size() const { return data_.size(); }
    std::size_t pos() const { return pos_; }
    std::size_t remaining() const { return error_ ? 0 : data_.size() - pos_; }
    bool ok() const { return !error_; }
    bool at_end() const { return remaining() == 0; }
    // Marks the reader as failed; later reads yield zero.
    void fail() { error_ = true; }

    std::uint8_t u8();
    std::uint16_t u16be();
    std::uint32_t u24be();
    std::uint32_t u32be();
    std::uint64_t u64be();
    std::uint16_t u16le();
    std::uint32_t u32le();
    std::uint64_t u64le();

    // Returns the next n bytes (empty and failed when fewer remain).
    ByteSpan take(std::size_t n);
    // Returns a reader over the next n bytes and advances past them.
    ByteReader sub(std::size_t n);
    bool skip(std::size_t n);
    // Moves to an absolute offset inside the range; fails when it lies beyond the end.
    bool seek(std::size_t offset);
    // The whole range and the unread rest of it.
    ByteSpan data() const { return data_; }
    ByteSpan rest() const { return error_ ? ByteSpan{} : data_.subspan(pos_); }

  private:
    bool need(std::size_t n);

    ByteSpan data_{};
    std::size_t pos_ = 0;
    bool error_ = false;
};

// Unchecked-free helpers over a span: return 0 when the read would run past the end.
std::uint16_t be16_at(ByteSpan b, std::size_t off);
std::uint32_t be32_at(ByteSpan b, std::size_t off);
std::uint64_t be64_at(ByteSpan b, std::size_t off);
std::uint16_t le16_at(ByteSpan b, std::size_t off);
std::uint32_t le32_at(ByteSpan b, std::size_t off);

// The byte writer: appends bytes and numbers to a buffer, big-endian (the order of ISO boxes,
// JPEG, PNG and IPTC) or little-endian, and writes numbers over bytes already in a buffer (TIFF
// structures take either order from their header).
void put(Bytes& out, ByteSpan b);
inline void put(Bytes& out, std::string_view s) { put(out, as_bytes(s)); }
inline void put(Bytes& out, const Bytes& b) { put(out, ByteSpan(b)); }
// The `n` low bytes of `v` (1 to 8), most significant first or least significant first.
void put_be(Bytes& out, std::uint64_t v, int n);
void put_le(Bytes& out, std::uint64_t v, int n);
inline void put_be16(Bytes& out, std::uint16_t v) { put_be(out, v, 2); }
inline void put_be32(Bytes& out, std::uint32_t v) { put_be(out, v, 4); }
inline void put_be64(Bytes& out, std::uint64_t v) { put_be(out, v, 8); }
// The `n` low bytes of `v` over b[off, off + n) in the order asked; false, and nothing
// written, when that range is not inside `b`.
bool put_at(std::span<std::uint8_t> b, std::size_t off, std::uint64_t v, int n, bool little);
inline bool put16_at(std::span<std::uint8_t> b, std::size_t off, std::uint16_t v, bool little) {
    return put_at(b, off, v, 2, little);
}
inline bool put32_at(std::span<std::uint8_t> b, std::size_t off, std::uint32_t v, bool little) {
    return put_at(b, off, v, 4, little);
}

// Text decoders. Each returns UTF-8; every invalid or unpaired sequence becomes U+FFFD.
std::string decode_utf8(ByteSpan b);
inline std::string decode_utf8(std::string_view s) { return decode_utf8(as_bytes(s)); }
std::string decode_latin1(ByteSpan b);
std::string decode_utf16le(ByteSpan b);
std::string decode_utf16be(ByteSpan b);
// UTF-16 with an optional byte-order mark; without one, big-endian unless little_default.
std::string decode_utf16_bom(ByteSpan b, bool little_default = false);
// Appends the UTF-8 form of a code point (U+FFFD for surrogates and values past U+10FFFF).
void append_utf8(std::string& out, std::uint32_t cp);
// The code point an XML entity name stands for: the five predefined names ("amp", "lt", "gt",
// "quot", "apos") and numeric references ("#233", "#xE9"), the number as written (past U+10FFFF
// only when its last digit takes it there, and possibly 0); nullopt for anything else.
std::optional<std::uint32_t> xml_entity_value(std::string_view name);

// ASCII-only helpers that never depend on the user's locale.
std::string ascii_lower(std::string_view s);
bool iequals_ascii(std::string_view a, std::string_view b);
bool istarts_with_ascii(std::string_view s, std::string_view prefix);
bool is_space_ascii(char c);
std::string_view trim_ascii(std::string_view s);

// Standard base64 with padding.
std::string base64(ByteSpan data);
// Decodes standard base64 (padding optional, no whitespace); absent on any other character.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace quietfile::engine
