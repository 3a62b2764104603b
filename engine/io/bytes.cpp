/*
 * Reads and writes fixed-width numbers in byte buffers and turns file text into UTF-8. The
 * reader's calls pass through one bounds check before they move the position, and the number reads
 * mostly hand the assembly to the offset helpers, which check the range again for callers that use
 * them directly. The Unicode decoders share a single encoder, so replacement of bad code points is
 * settled in one place. The ASCII and base64 helpers keep no state and work on the bytes alone.
 */
#include "engine/io/bytes.h"

#include <utility>

namespace quietfile::engine {

// The position never exceeds the size, so the subtraction cannot wrap, whereas adding n to the
// position could overflow for a huge length taken from a file. With 10 bytes and position 8, a
// request for 4 fails because 4 > 2, and the position stays at 8.
bool ByteReader::need(std::size_t n) {
    if (error_ || n > data_.size() - pos_) {
        error_ = true;
        return false;
    }
    return true;
}

std::uint8_t ByteReader::u8() {
    if (!need(1)) return 0;
    return data_[pos_++];
}

std::uint16_t ByteReader::u16be() {
    if (!need(2)) return 0;
    auto v = be16_at(data_, pos_);
    pos_ += 2;
    return v;
}

std::uint32_t ByteReader::u24be() {
    if (!need(3)) return 0;
    std::uint32_t v =
        (std::uint32_t(data_[pos_]) << 16) | (std::uint32_t(data_[pos_ + 1]) << 8) | data_[pos_ + 2];
    pos_ += 3;
    return v;
}

std::uint32_t ByteReader::u32be() {
    if (!need(4)) return 0;
    auto v = be32_at(data_, pos_);
    pos_ += 4;
    return v;
}

std::uint64_t ByteReader::u64be() {
    if (!need(8)) return 0;
    auto v = be64_at(data_, pos_);
    pos_ += 8;
    return v;
}

std::uint16_t ByteReader::u16le() {
    if (!need(2)) return 0;
    auto v = le16_at(data_, pos_);
    pos_ += 2;
    return v;
}

std::uint32_t ByteReader::u32le() {
    if (!need(4)) return 0;
    auto v = le32_at(data_, pos_);
    pos_ += 4;
    return v;
}

// Both halves are held as 64-bit values, since shifting a 32-bit value by 32 is undefined.
std::uint64_t ByteReader::u64le() {
    if (!need(8)) return 0;
    std::uint64_t lo = le32_at(data_, pos_), hi = le32_at(data_, pos_ + 4);
    pos_ += 8;
    return lo | (hi << 32);
}

// The result is a view into the same memory, not a copy, so the underlying buffer must outlive it.
ByteSpan ByteReader::take(std::size_t n) {
    if (!need(n)) return {};
    auto s = data_.subspan(pos_, n);
    pos_ += n;
    return s;
}

// On a short range both readers end up failed: this one through the check, the returned one
// explicitly. A plain empty reader would look like a valid range of length zero.
ByteReader ByteReader::sub(std::size_t n) {
    if (!need(n)) {
        ByteReader r;
        r.fail();
        return r;
    }
    return ByteReader(take(n));
}

bool ByteReader::skip(std::size_t n) {
    if (!need(n)) return false;
    pos_ += n;
    return true;
}

// An offset equal to the size is accepted and leaves the reader at its end. Seeking back does not
// revive a reader that has already failed.
bool ByteReader::seek(std::size_t offset) {
    if (error_ || offset > data_.size()) {
        error_ = true;
        return false;
    }
    pos_ = offset;
    return true;
}

void put(Bytes& out, ByteSpan b) { out.insert(out.end(), b.begin(), b.end()); }

// For v = 0x1234 and n = 2 the shifts are 8 then 0, giving 12 34. A width above 8 would shift by
// 64 or more, which is undefined.
void put_be(Bytes& out, std::uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) out.push_back(std::uint8_t(v >> (8 * i)));
}

void put_le(Bytes& out, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

// The loop takes bytes from the lowest up and only the target index depends on the order:
// big-endian with off 4 and n 2 puts the low byte at 5 and the high byte at 4.
bool put_at(std::span<std::uint8_t> b, std::size_t off, std::uint64_t v, int n, bool little) {
    std::size_t len = std::size_t(n);
    if (off > b.size() || b.size() - off < len) return false;
    for (std::size_t i = 0; i < len; ++i) b[off + (little ? i : len - 1 - i)] = std::uint8_t(v >> (8 * i));
    return true;
}

// The offset is compared first because the subtraction is unsigned and would wrap for an offset
// past the end.
std::uint16_t be16_at(ByteSpan b, std::size_t off) {
    if (off > b.size() || b.size() - off < 2) return 0;
    return std::uint16_t((b[off] << 8) | b[off + 1]);
}
std::uint32_t be32_at(ByteSpan b, std::size_t off) {
    if (off > b.size() || b.size() - off < 4) return 0;
    return (std::uint32_t(b[off]) << 24) | (std::uint32_t(b[off + 1]) << 16) |
           (std::uint32_t(b[off + 2]) << 8) | b[off + 3];
}
std::uint64_t be64_at(ByteSpan b, std::size_t off) {
    if (off > b.size() || b.size() - off < 8) return 0;
    return (std::uint64_t(be32_at(b, off)) << 32) | be32_at(b, off + 4);
}
std::uint16_t le16_at(ByteSpan b, std::size_t off) {
    if (off > b.size() || b.size() - off < 2) return 0;
    return std::uint16_t(b[off] | (b[off + 1] << 8));
}
std::uint32_t le32_at(ByteSpan b, std::size_t off) {
    if (off > b.size() || b.size() - off < 4) return 0;
    return std::uint32_t(b[off]) | (std::uint32_t(b[off + 1]) << 8) | (std::uint32_t(b[off + 2]) << 16) |
           (std::uint32_t(b[off + 3]) << 24);
}

// The replacement happens before the length is chosen, so a bad value takes the three-byte branch.
// As an example of two bytes, U+00E9 gives 0xC0 | 3 and 0x80 | 0x29, that is C3 A9.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

std::optional<std::uint32_t> xml_entity_value(std::string_view name) {
    static constexpr std::pair<std::string_view, char> NAMED[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    for (auto& [n, c] : NAMED)
        if (name == n) return std::uint32_t(c);
    if (name.size() < 2 || name[0] != '#') return std::nullopt;
    bool hex = name[1] == 'x' || name[1] == 'X';
    std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return std::nullopt;
    std::uint32_t cp = 0;
    for (char d : digits) {
        int v = d >= '0' && d <= '9'          ? d - '0'
                : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10
                                              : -1;
        // Testing the value before multiplying keeps the sum within 32 bits: at most 0x10FFFF * 16
        // + 15. "#xE9" runs 14, then 14 * 16 + 9 = 233.
        if (v < 0 || cp > 0x10FFFF) return std::nullopt;
        cp = cp * (hex ? 16 : 10) + std::uint32_t(v);
    }
    return cp;
}

std::string decode_utf8(ByteSpan b) {
    // Follows the "maximal subpart" practice: each invalid sequence yields one U+FFFD.
    std::string out;
    out.reserve(b.size());
    std::size_t i = 0, n = b.size();
    while (i < n) {
        std::uint8_t c = b[i];
        if (c < 0x80) {
            out.push_back(char(c));
            ++i;
            continue;
        }
        std::size_t len = 0;
        std::uint32_t cp = 0;
        // The range allowed for the second byte narrows after certain lead bytes: E0 and F0 raise
        // the lower bound to refuse overlong forms, ED lowers the upper bound to refuse
        // surrogates, and F4 lowers it to stay within U+10FFFF.
        std::uint8_t lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            // Stray continuation bytes land here, as do C0 and C1, which could only start overlong
            // forms, and F5 upwards.
            append_utf8(out, 0xFFFD);
            ++i;
            continue;
        }
        std::size_t j = 1;
        for (; j < len; ++j) {
            if (i + j >= n) break;
            std::uint8_t d = b[i + j];
            if (j == 1 ? (d < lo || d > hi) : (d < 0x80 || d > 0xBF)) break;
            cp = (cp << 6) | (d & 0x3F);
        }
        if (j == len) {
            append_utf8(out, cp);
            i += len;
        } else {
            append_utf8(out, 0xFFFD);
            // Only the bytes that fitted are skipped, so the one that broke the sequence is read
            // afresh: E2 82 41 gives one U+FFFD and then "A". Since j starts at 1, the loop always
            // advances.
            i += j;
        }
    }
    return out;
}

std::string decode_latin1(ByteSpan b) {
    std::string out;
    out.reserve(b.size());
    // Each Latin-1 byte equals its code point, so bytes from 0x80 up become two UTF-8 bytes.
    for (auto c : b) append_utf8(out, c);
    return out;
}

static std::string decode_utf16(ByteSpan b, bool little) {
    std::string out;
    out.reserve(b.size());
    std::size_t n = b.size() / 2;
    auto unit = [&](std::size_t k) -> std::uint32_t {
        return little ? (b[2 * k] | (b[2 * k + 1] << 8)) : ((b[2 * k] << 8) | b[2 * k + 1]);
    };
    for (std::size_t k = 0; k < n; ++k) {
        std::uint32_t u = unit(k);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (k + 1 < n) {
                std::uint32_t v = unit(k + 1);
                if (v >= 0xDC00 && v <= 0xDFFF) {
                    // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                    // 0x1F600. The extra step of k consumes the second half.
                    append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
                    ++k;
                    continue;
                }
            }
            // The unit after an unpaired high surrogate is not consumed, so it is still decoded on
            // its own.
            append_utf8(out, 0xFFFD);
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            append_utf8(out, 0xFFFD);
        } else {
            append_utf8(out, u);
        }
    }
    if (b.size() % 2) append_utf8(out, 0xFFFD);
    return out;
}

std::string decode_utf16le(ByteSpan b) { return decode_utf16(b, true); }
std::string decode_utf16be(ByteSpan b) { return decode_utf16(b, false); }

// A byte-order mark overrides the default order and is dropped from the text.
std::string decode_utf16_bom(ByteSpan b, bool little_default) {
    if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE) return decode_utf16(b.subspan(2), true);
    if (b.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF) return decode_utf16(b.subspan(2), false);
    return decode_utf16(b, little_default);
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

static char lower_c(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Folding touches only A to Z and never changes the length, so unequal sizes settle the answer;
// other bytes must match exactly.
bool iequals_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower_c(a[i]) != lower_c(b[i])) return false;
    return true;
}

bool istarts_with_ascii(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && iequals_ascii(s.substr(0, prefix.size()), prefix);
}

bool is_space_ascii(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim_ascii(std::string_view s) {
    while (!s.empty() && is_space_ascii(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space_ascii(s.back())) s.remove_suffix(1);
    return s;
}

namespace {

int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string base64(ByteSpan d) {
    static constexpr char A[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((d.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= d.size(); i += 3) {
        std::uint32_t v = d[i] << 16 | d[i + 1] << 8 | d[i + 2];
        out += A[v >> 18];
        out += A[(v >> 12) & 63];
        out += A[(v >> 6) & 63];
        out += A[v & 63];
    }
    // One leftover byte fills two characters: "M" (0x4D) gives 19 and 16, so "TQ==". Two leftover
    // bytes fill three, so "Ma" gives "TWE=".
    if (d.size() - i == 1) {
        std::uint32_t v = d[i] << 16;
        out += A[v >> 18];
        out += A[(v >> 12) & 63];
        out += "==";
    } else if (d.size() - i == 2) {
        std::uint32_t v = d[i] << 16 | d[i + 1] << 8;
        out += A[v >> 18];
        out += A[(v >> 12) & 63];
        out += A[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<std::string> decode_base64(std::string_view text) {
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    // A single character beyond a group of four holds six bits, too few for a byte.
    if (text.size() % 4 == 1) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        int v = sextet(c);
        if (v < 0) return std::nullopt;
        // Old bits run off the top of the unsigned accumulator harmlessly, because at most the low
        // 12 are still pending. "TQ" gives 19 * 64 + 16 = 1232, and 1232 >> 4 = 77, "M"; the last
        // four bits are dropped.
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    return out;
}

}  // namespace quietfile::engine
