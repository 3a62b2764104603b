// The SVG scanner, the reveal and both cleans on arbitrary text, inflated first when it is a
// gzip stream. Beyond not crashing: the edits
// stay inside the text and never overlap, a clean copy of a drawing that scans scans too, and
// everything mode leaves no editor data or comment for the reveal to find.
#include <cstdint>
#include <string_view>

#include "engine/core/findings.h"
#include "engine/formats/svg/svg.h"

using namespace quietfile::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)svg::sniff(text);
    std::string inflated;
    if (svg::is_gzip(ByteSpan(data, size))) {
        // A compressed drawing: its head inflates to at most the bound asked, and its text is
        // what the rest of the target reads.
        if (svg::gunzip(ByteSpan(data, size), 4096, true).size() > 4096) __builtin_trap();
        try {
            inflated = svg::gunzip(ByteSpan(data, size), 1 << 20);
        } catch (const svg::ScanError&) {
            return 0;
        }
        text = inflated;
        size = text.size();
    }
    try {
        (void)svg::scan(text);
    } catch (const svg::ScanError&) {
        return 0;
    }
    ScrubOptions location;
    location.mode = "gps_only";
    for (svg::Mode mode : {svg::Mode::reveal, svg::Mode::everything, svg::Mode::location}) {
        svg::Plan plan = svg::analyse(text, mode, mode == svg::Mode::location ? location : ScrubOptions{});
        for (auto& f : plan.fields)
            if (f.value.empty()) __builtin_trap();
        std::size_t done = 0;
        for (auto& e : plan.edits) {
            if (mode == svg::Mode::reveal || e.begin < done || e.end < e.begin || e.end > size)
                __builtin_trap();
            done = e.end;
        }
        if (mode == svg::Mode::reveal) continue;
        std::string copy = svg::apply(text, plan.edits);
        try {
            (void)svg::scan(copy);
        } catch (const svg::ScanError&) {
            __builtin_trap();
        }
        if (mode != svg::Mode::everything) continue;
        for (auto& f : svg::analyse(copy, svg::Mode::reveal).fields)
            if (f.key == "Editor data" || f.key == "Comment") __builtin_trap();
    }
    return 0;
}
