// A bounded reader of JUMBF boxes: superboxes (`jumb`), each described by its `jumd` box (type
// UUID, label), holding content boxes (`json`, `cbor`, `uuid`, embedded files) and further
// superboxes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/io/bytes.h"

namespace quietfile::engine::metadata {

struct JumbfContent {
    std::string type;  // the four-character box type
    ByteSpan payload;  // after the box header
};

struct JumbfSuperbox {
    std::array<std::uint8_t, 16> uuid{};
    std::string label;  // empty when the description carries none
    std::vector<JumbfContent> contents;
    std::vector<JumbfSuperbox> children;

    // The first content box of a type, when there is one.
    const JumbfContent* content(std::string_view type) const;
};

// The superbox that `data` holds as one `jumb` box (header included). Nothing when it is not
// one, or its boxes run past their parents or past the depth and count bounds; a content box
// cut short is left out of an otherwise sound tree.
std::optional<JumbfSuperbox> read_jumbf(ByteSpan data);

// The size of the box at the start of `data` (header included) and its type, when its header
// is whole and the size fits inside `data`.
struct BoxHeader {
    std::string type;
    std::size_t size = 0;
    std::size_t header = 0;
};
std::optional<BoxHeader> jumbf_box_header(ByteSpan data);

}  // namespace quietfile::engine::metadata
