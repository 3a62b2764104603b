// The raw pass over a PDF on disk, replacing the file in one rename (the pass itself is in
// pdf_minimize.cpp, which the clean copy runs in memory).
#include <stdexcept>

#include "engine/core/scrub.h"
#include "engine/formats/pdf/pdf.h"
#include "engine/io/durable.h"
#include "engine/io/fileio.h"

namespace quietfile::engine {

void _pdf_minimize(const fs::path& out) {
    Bytes data;
    {
        InputFile in(out);
        data = in.read_range(0, std::size_t(in.size()));
        if (data.size() != in.size()) throw std::runtime_error("the file changed while it was read");
    }
    if (!pdf_minimize_bytes(data)) return;

    // The blanked bytes go to a sibling first and replace `out` in one rename: a failure on
    // the way leaves `out` as it was, never half rewritten.
    fs::path part = out;
    part += ".blank";
    _safe_unlink(part);
    create_new_file(part);
    try {
        write_file(part, data);
        rename_over(part, out);
    } catch (...) {
        _safe_unlink(part);
        throw;
    }
}

}  // namespace quietfile::engine
