// The CBOR reader: one recursive descent over a bounded reader, with every length checked
// against what is left before anything is sized from it.
#include "engine/metadata/cbor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/metadata/limits.h"

namespace quietfile::engine::metadata {

const CborItem* CborItem::get(std::string_view key) const {
    // Other types also use items, for elements or tagged content, so reading them as pairs would
    // give wrong matches.
    if (type != Type::Map) return nullptr;
    for (std::size_t i = 0; i + 1 < items.size(); i += 2)
        if (items[i].is_text() && items[i].data == key) return &items[i + 1];
    return nullptr;
}

std::string CborItem::text_of(std::string_view key) const {
    auto* v = get(key);
    return v && v->is_text() ? v->data : std::string();
}

namespace {

// Stands for an unstated length. string and list test for it before they use the argument as a
// size.
constexpr std::uint64_t INDEFINITE = ~std::uint64_t(0);

// One decoder serves one cbor_decode call. The recursion shares its reader and both counters, so
// the limits hold for the whole input and not per list or string.
class Decoder {
  public:
    explicit Decoder(ByteSpan d) : r_(d) {}

    // Reads one item with everything inside it. On false, out may be partly filled and the reader
    // stands somewhere inside the item, so the caller has to give up on the whole input.
    bool item(CborItem& out, std::size_t depth) {
        if (depth > MAX_CBOR_DEPTH || ++count_ > MAX_CBOR_ITEMS) return false;
        std::uint8_t head = r_.u8();
        if (!r_.ok()) return false;
        // The top three bits are the major type and the low five the length code. The bytes 19 01
        // 00 give major 0 and info 25, so the argument is the next two bytes, 256.
        const int major = head >> 5;
        const int info = head & 0x1F;
        std::uint64_t arg = 0;
        if (!argument(info, major, arg)) return false;
        switch (major) {
            case 0:
                out.type = CborItem::Type::Unsigned, out.number = arg;
                return true;
            case 1:
                out.type = CborItem::Type::Negative, out.number = arg;
                return true;
            case 2:
            case 3:
                out.type = major == 2 ? CborItem::Type::Bytes : CborItem::Type::Text;
                return string(major, arg, out.data);
            case 4:
                out.type = CborItem::Type::Array;
                return list(arg, 1, out, depth);
            case 5:
                out.type = CborItem::Type::Map;
                return list(arg, 2, out, depth);
            case 6:
                out.type = CborItem::Type::Tag, out.number = arg;
                out.items.emplace_back();
                // A tag counts as a level of nesting, so a long chain of tags ends at
                // MAX_CBOR_DEPTH instead of exhausting the stack.
                return item(out.items.back(), depth + 1);
            default:
                return simple(info, arg, out);
        }
    }

    std::size_t pos() const { return r_.pos(); }

  private:
    bool argument(int info, int major, std::uint64_t& arg) {
        if (info < 24)
            arg = std::uint64_t(info);
        else if (info == 24)
            arg = r_.u8();
        else if (info == 25)
            arg = r_.u16be();
        else if (info == 26)
            arg = r_.u32be();
        else if (info == 27)
            arg = r_.u64be();
        // Indefinite lengths are for strings, arrays and maps; 31 in major 7 is the break code,
        // which only ends an indefinite item and is handled there.
        else if (info == 31 && major >= 2 && major <= 5)
            arg = INDEFINITE;
        else
            return false;
        // One check covers all the widths above: if the input ended inside the argument, the
        // reader is no longer ok.
        return r_.ok();
    }

    bool string(int major, std::uint64_t len, std::string& out) {
        if (len != INDEFINITE) return append(len, out);
        // Chunks of the same major type, each definite, up to the break.
        while (true) {
            std::uint8_t head = r_.u8();
            if (!r_.ok()) return false;
            if (head == 0xFF) return true;
            // Chunks count as items, so a long run of empty chunks is bounded even though it adds
            // nothing to strings_.
            if ((head >> 5) != major || ++count_ > MAX_CBOR_ITEMS) return false;
            std::uint64_t n = 0;
            if ((head & 0x1F) == 31 || !argument(head & 0x1F, major, n) || !append(n, out)) return false;
        }
    }

    bool append(std::uint64_t len, std::string& out) {
        // The subtraction cannot wrap, because this same test keeps strings_ at or below the
        // limit. The total is over all strings of the input.
        if (len > r_.remaining() || len > MAX_CBOR_STRING_BYTES - strings_) return false;
        auto b = r_.take(std::size_t(len));
        strings_ += b.size();
        out.append(as_chars(b));
        return r_.ok();
    }

    bool list(std::uint64_t count, int per_entry, CborItem& out, std::size_t depth) {
        if (count == INDEFINITE) {
            while (true) {
                // rest looks at the next byte without consuming it. The break has to be recognised
                // here, since item would reject it as malformed.
                auto rest = r_.rest();
                if (rest.empty()) return false;
                if (rest[0] == 0xFF) {
                    r_.skip(1);
                    // A map must end on a complete pair: three items before the break leave a
                    // remainder of 1 and fail. For arrays the remainder is 0 at any length.
                    return out.items.size() % std::size_t(per_entry) == 0;
                }
                out.items.emplace_back();
                if (!item(out.items.back(), depth + 1)) return false;
            }
        }
        // Every item takes at least one byte, so a count beyond what is left is malformed. Only a
        // little is reserved ahead: nested lists that each declare the rest of the input would
        // otherwise reserve far more than the items that follow.
        if (count > r_.remaining() / std::uint64_t(per_entry) || count * per_entry > MAX_CBOR_ITEMS)
            return false;
        out.items.reserve(std::min<std::size_t>(std::size_t(count) * std::size_t(per_entry), 64));
        for (std::uint64_t i = 0; i < count * std::uint64_t(per_entry); ++i) {
            out.items.emplace_back();
            if (!item(out.items.back(), depth + 1)) return false;
        }
        return true;
    }

    bool simple(int info, std::uint64_t arg, CborItem& out) {
        if (info == 25) {
            out.type = CborItem::Type::Float;
            // A half float has 1 sign bit, 5 exponent bits and 10 mantissa bits. 0x3C00 has
            // exponent 15 and mantissa 0, so the value is 1024 * 2^-10 = 1. Exponent 0 marks the
            // subnormals, which lack the implied 1024.
            const int exp = int(arg >> 10) & 0x1F;
            const double mant = double(arg & 0x3FF);
            double v = exp == 0    ? std::ldexp(mant, -24)
                       : exp == 31 ? (mant == 0 ? INFINITY : NAN)
                                   : std::ldexp(mant + 1024, exp - 25);
            out.real = (arg & 0x8000) ? -v : v;
        } else if (info == 26) {
            float f;
            // The argument was assembled as a big-endian integer, so copying its bits yields the
            // float on hosts of either byte order.
            std::uint32_t u = std::uint32_t(arg);
            std::memcpy(&f, &u, 4);
            out.type = CborItem::Type::Float, out.real = f;
        } else if (info == 27) {
            double f;
            std::memcpy(&f, &arg, 8);
            out.type = CborItem::Type::Float, out.real = f;
        } else {
            out.type = CborItem::Type::Simple, out.number = arg;
        }
        return true;
    }

    ByteReader r_;
    std::size_t count_ = 0;
    // Bytes of string content taken so far, compared with MAX_CBOR_STRING_BYTES in append.
    std::size_t strings_ = 0;
};

}  // namespace

std::optional<CborDecoded> cbor_decode(ByteSpan data) {
    Decoder d(data);
    CborDecoded out;
    if (!d.item(out.item, 0)) return std::nullopt;
    // Bytes after the first item are not an error; used tells the caller where that item ended.
    out.used = d.pos();
    return out;
}

}  // namespace quietfile::engine::metadata
