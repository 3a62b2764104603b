// The PDF code as the engine reaches it on Linux: linked into the program (the tests, the fuzz
// targets), or else the module beside the executable in a build, in <prefix>/<libdir>/quietfile
// when installed, opened on the first PDF and kept for the process's life.
#include <dlfcn.h>

#include <system_error>

#include "engine/formats/pdf/pdf_module.h"
#include "engine/io/library.h"
#include "i18n/i18n.h"

// Defined only where the PDF code is linked in (pdf_entry.cpp); null in the program itself.
extern "C" const quietfile::engine::PdfCalls* quietfile_linked_pdf_calls() __attribute__((weak));

namespace quietfile::engine {

namespace {

struct Loaded {
    const PdfCalls* calls = nullptr;
    std::string why;
};

Loaded load_module() {
    Loaded loaded;
    fs::path dir = i18n::_exe_dir();
    if (dir.empty()) {
        loaded.why = std::string("the PDF module ") + QF_PDF_MODULE +
                     " cannot be found: /proc/self/exe is not readable";
        return loaded;
    }
    const fs::path candidates[] = {dir / QF_PDF_MODULE,
                                   (dir / QF_PDF_MODULE_RELDIR / QF_PDF_MODULE).lexically_normal()};
    for (const auto& candidate : candidates) {
        std::error_code ec;
        if (!fs::exists(candidate, ec)) continue;
        void* module = open_library(candidate.c_str());
        if (!module) {
            const char* error = ::dlerror();
            loaded.why =
                std::string("the PDF module could not be loaded: ") + (error ? error : candidate.string());
            return loaded;
        }
        PdfModuleEntry entry = nullptr;
        const PdfCalls* calls = bind_symbol(module, PDF_MODULE_ENTRY, entry) ? entry() : nullptr;
        if (!calls || calls->version != PDF_CALLS_VERSION) {
            loaded.why = "the PDF module " + candidate.string() + " belongs to another version of Quietfile";
            return loaded;
        }
        loaded.calls = calls;
        return loaded;
    }
    loaded.why = std::string("the PDF module ") + QF_PDF_MODULE + " is not installed";
    return loaded;
}

}  // namespace

const PdfCalls* pdf_calls(std::string& why) {
    if (quietfile_linked_pdf_calls) return quietfile_linked_pdf_calls();
    // Settled once per process, even when several threads reach it together.
    static const Loaded loaded = load_module();
    if (!loaded.calls) why = loaded.why;
    return loaded.calls;
}

}  // namespace quietfile::engine
