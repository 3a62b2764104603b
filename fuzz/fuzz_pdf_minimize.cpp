// The raw pass on arbitrary bytes: the length never changes, a changed byte is always a space,
// and literal blanking agrees with the plain one-scan-per-value rule it is built to match.
#include <cstdint>
#include <string>

#include "engine/formats/pdf/pdf.h"

using namespace quietfile::engine;

namespace {

// The rule written out directly: every value scans on its own from its "(" (quadratic on
// hostile data, which is why the engine does not do it this way).
Bytes plain_blank_literal(Bytes d, std::string_view key) {
    std::string needle = "/" + std::string(key);
    std::string_view text(reinterpret_cast<const char*>(d.data()), d.size());
    std::size_t pos = 0;
    for (;;) {
        std::size_t i = text.find(needle, pos);
        if (i == std::string_view::npos) return d;
        std::size_t j = i + needle.size();
        while (j < d.size() && (d[j] == 0x20 || d[j] == 0x09 || d[j] == 0x0D || d[j] == 0x0A)) ++j;
        if (j < d.size() && d[j] == '(') {
            int depth = 1;
            std::size_t k = j + 1;
            while (k < d.size()) {
                if (d[k] == '\\') {
                    k += 2;
                    continue;
                }
                if (d[k] == '(') ++depth;
                if (d[k] == ')' && --depth == 0) break;
                ++k;
            }
            if (k < d.size() && depth == 0)
                for (std::size_t m = j + 1; m < k; ++m) d[m] = 0x20;
        }
        pos = j + 1;
    }
}

void check_only_spaces_changed(ByteSpan before, const Bytes& after) {
    if (after.size() != before.size()) __builtin_trap();
    for (std::size_t i = 0; i < after.size(); ++i)
        if (after[i] != before[i] && after[i] != 0x20) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteSpan in(data, size);
    for (auto key : PDF_STR_KEYS) {
        Bytes fast = _blank_pdf_literal(in, key);
        check_only_spaces_changed(in, fast);
        if (size <= 4096 && fast != plain_blank_literal(Bytes(in.begin(), in.end()), key)) __builtin_trap();
    }
    for (auto tag : PDF_XMP_TAGS) check_only_spaces_changed(in, _blank_pdf_xmp(in, tag));

    Bytes all(in.begin(), in.end());
    bool changed = pdf_minimize_bytes(all);
    check_only_spaces_changed(in, all);
    if (changed == (all == Bytes(in.begin(), in.end()))) __builtin_trap();
    return 0;
}
