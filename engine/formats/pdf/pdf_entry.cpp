// The table of the PDF code: each call runs one job through qpdf and reports its failure
// instead of raising it, so nothing thrown on this side reaches the engine.
#include <new>

#include "engine/core/describe.h"
#include "engine/formats/pdf/pdf_module.h"
#include "engine/formats/pdf/pdf_qpdf.h"

namespace quietfile::engine {

namespace {

template <class Job>
PdfOutcome run(Job&& job) noexcept {
    try {
        job();
        return {};
    } catch (const PdfFault& e) {
        return {e.failure, e.what()};
    } catch (const std::exception& e) {
        try {
            return {PdfFailure::other, describe(e)};
        } catch (...) {
            return {PdfFailure::other, "out of memory"};
        }
    } catch (...) {
        return {PdfFailure::other, "unknown failure"};
    }
}

PdfOutcome inspect(const fs::path& path, std::vector<Field>& fields) noexcept {
    return run([&] { fields = pdf_read_file(path); });
}

PdfOutcome clean(const fs::path& path, const ScrubOptions& opts, Bytes& copy) noexcept {
    return run([&] { copy = pdf_clean_file(path, opts); });
}

PdfOutcome make_fixture(const fs::path& path, const std::string& author, const std::string& title,
                        const std::string& creator) noexcept {
    return run([&] { pdf_write_fixture(path, author, title, creator); });
}

constexpr PdfCalls CALLS = {
    .version = PDF_CALLS_VERSION,
    .inspect = inspect,
    .clean = clean,
    .make_fixture = make_fixture,
};

}  // namespace

const PdfCalls& linked_pdf_calls() { return CALLS; }

}  // namespace quietfile::engine

// Found by the engine's loader when the PDF code is linked into the program (pdf_module_linux.cpp).
extern "C" const quietfile::engine::PdfCalls* quietfile_linked_pdf_calls() {
    return &quietfile::engine::linked_pdf_calls();
}
