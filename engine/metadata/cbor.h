// A bounded reader of CBOR items (definite and indefinite lengths), for the signed statements
// that content-credential manifests carry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/io/bytes.h"

namespace quietfile::engine::metadata {

struct CborItem {
    enum class Type { Unsigned, Negative, Bytes, Text, Array, Map, Tag, Simple, Float };
    Type type = Type::Simple;
    std::uint64_t number = 0;  // Unsigned, Negative (the value is -1 - number), Tag, Simple
    double real = 0;           // Float
    std::string data;          // Bytes and Text (chunks of an indefinite string joined)
    // Array: the elements; Map: keys and values alternating; Tag: the tagged item.
    std::vector<CborItem> items;

    bool is_text() const { return type == Type::Text; }
    // The value of a map entry whose key is the text `key`, when this is a map holding one.
    const CborItem* get(std::string_view key) const;
    // The text of a map entry, or "" when it is absent or not text.
    std::string text_of(std::string_view key) const;
};

// The first item of `data`, with how many bytes it took; nothing when the item is malformed,
// runs past the end, or goes past the nesting, item or size bounds (metadata/limits.h).
struct CborDecoded {
    CborItem item;
    std::size_t used = 0;
};
std::optional<CborDecoded> cbor_decode(ByteSpan data);

}  // namespace quietfile::engine::metadata
