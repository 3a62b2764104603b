// The row type of the formats' lookup tables: which stored entry is revealed, and under which
// group and label it is shown.
#pragma once

#include <string_view>

namespace quietfile::engine {

// `key` is the entry as the format stores it: a tag or dataset number, a box type, a frame id,
// a keyword or element name. `group` is one of the GROUP_ names; `label` is marked for translation.
template <class Key = std::string_view>
struct LabelRow {
    Key key;
    std::string_view group;
    std::string_view label;
};

}  // namespace quietfile::engine
