/*
 * Runs a cleaner into a newly opened output file and deletes that file if opening, cleaning or
 * closing throws.
 */
#include "tests/support/clean_to.h"

#include <optional>

#include "engine/io/fileio.h"

namespace quietfile::testing {

void clean_to(engine::Cleaner clean, const std::filesystem::path& src, const std::filesystem::path& out,
              const engine::ScrubOptions& opts) {
    try {
        engine::OutputFile file(out);
        clean(src, file, opts);
        file.close();
    } catch (...) {
        // The error-code overload keeps a failed removal from replacing the exception being passed
        // on.
        std::error_code ec;
        std::filesystem::remove(out, ec);
        throw;
    }
}

}  // namespace quietfile::testing
