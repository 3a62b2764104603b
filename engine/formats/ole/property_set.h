// The two property-set streams of a compound file (its summary and its document summary with
// the user-defined section): read into findings, and blanked with the stream's length kept.
#pragma once

#include <string_view>
#include <vector>

#include "engine/core/findings.h"
#include "engine/io/bytes.h"

namespace quietfile::engine::ole {

inline constexpr std::string_view SUMMARY_STREAM = "\x05SummaryInformation";
inline constexpr std::string_view DOC_SUMMARY_STREAM =
    "\x05"
    "DocumentSummaryInformation";

// A byte range of the stream that the blanking zeroes: a value's characters or a date.
struct Span {
    std::size_t offset = 0;
    std::size_t length = 0;
};

struct PropertyReading {
    std::vector<Field> fields;
    std::vector<Span> blank;  // in stream order, inside the stream
};

// Reads a property-set stream; a malformed one yields what was read before the fault.
PropertyReading read_property_set(ByteSpan stream);
// The stream with every revealed value zeroed in place: strings keep their length and read as
// empty, dates and the editing time read as unset, a thumbnail's picture is zeros.
Bytes blank_property_set(ByteSpan stream);

}  // namespace quietfile::engine::ole
