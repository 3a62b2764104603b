// The boundary between the engine and its qpdf-backed PDF code. On Linux that code lives in a
// module of its own (libquietfile-pdf.so), opened the first time a PDF is read, cleaned or
// built: qpdf and the TLS stack it links cost every start of the program several milliseconds,
// and most runs never meet a PDF. Elsewhere, and in programs that link the PDF code (tests, fuzz
// targets), the same table is reached directly.
//
// Nothing user-facing is worded on the far side: a call reports what failed and qpdf's own
// detail, and the engine words the message in the user's language (pdf_calls.cpp), so the
// module never needs a translation catalogue of its own. No exception crosses the boundary.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/findings.h"
#include "engine/core/scrub.h"
#include "engine/io/bytes.h"

namespace quietfile::engine {

// Raised and caught on the PDF side only; the table's calls turn it into a PdfOutcome.
enum class PdfFailure : int {
    none,
    password,  // needs a password to be read
    open,      // not a PDF qpdf can open, or no catalog to copy
    write,     // qpdf could not write the copy
    other,     // anything else (out of memory, ...): `detail` says what
};

struct PdfOutcome {
    PdfFailure failure = PdfFailure::none;
    std::string detail;  // qpdf's description of the failure, without the file's path
};

// Raised on the PDF side with what failed; never reaches the engine's drivers.
class PdfFault : public std::runtime_error {
  public:
    PdfFault(PdfFailure failure, const std::string& detail) : std::runtime_error(detail), failure(failure) {}
    PdfFailure failure;
};

// Bumped whenever a call below changes, so an engine never calls a module built for another.
inline constexpr int PDF_CALLS_VERSION = 1;

struct PdfCalls {
    int version;
    // The findings of the PDF at `path`.
    PdfOutcome (*inspect)(const fs::path& path, std::vector<Field>& fields) noexcept;
    // The whole clean copy of the PDF at `path`, in memory, ready to be written.
    PdfOutcome (*clean)(const fs::path& path, const ScrubOptions& opts, Bytes& copy) noexcept;
    // Writes the self-check's one-page document (see _make_min_pdf) to `path`.
    PdfOutcome (*make_fixture)(const fs::path& path, const std::string& author, const std::string& title,
                               const std::string& creator) noexcept;
};

// The module's exported entry, looked up by name once the module is loaded.
inline constexpr const char* PDF_MODULE_ENTRY = "quietfile_pdf_module";
using PdfModuleEntry = const PdfCalls* (*)();

// The table of the PDF code linked into this program (pdf_entry.cpp).
const PdfCalls& linked_pdf_calls();

// The user-facing message of a failure, in the current language.
std::string pdf_failure_message(const PdfOutcome& outcome);

// The table the engine calls: the linked one, or the module's once loaded. Null when the module
// cannot be loaded; `why` then says why, in English (the file name and the loader's reason).
const PdfCalls* pdf_calls(std::string& why);

}  // namespace quietfile::engine
