// The two property-set streams of a compound file (its summary and its document summary with
// the user-defined section): read into findings, and blanked with the stream's length kept.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/core/findings.h"
#include "engine/io/bytes.h"

namespace quietfile::engine::ole {

inline constexpr std::string_view SUMMARY_STREAM = "\x05SummaryInformation";
inline constexpr std::string_view DOC_SUMMARY_STREAM =
    "\x05"
    "DocumentSummaryInformation";

// The format ids of the summary, document summary and user-defined property sections.
inline constexpr std::uint8_t SUMMARY_ID[16] = {0xE0, 0x85, 0x9F, 0xF2, 0xF9, 0x4F, 0x68, 0x10,
                                                0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9};
inline constexpr std::uint8_t DOC_SUMMARY_ID[16] = {0x02, 0xD5, 0xCD, 0xD5, 0x9C, 0x2E, 0x1B, 0x10,
                                                    0x93, 0x97, 0x08, 0x00, 0x2B, 0x2C, 0xF9, 0xAE};
inline constexpr std::uint8_t USER_DEFINED_ID[16] = {0x05, 0xD5, 0xCD, 0xD5, 0x9C, 0x2E, 0x1B, 0x10,
                                                     0x93, 0x97, 0x08, 0x00, 0x2B, 0x2C, 0xF9, 0xAE};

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
