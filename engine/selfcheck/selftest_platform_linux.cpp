#include <cstdlib>
#include <string>

#include "engine/io/fileio.h"
#include "engine/selfcheck/selftest_steps.h"

namespace quietfile::engine {

fs::path _make_selftest_dir() {
    std::string tmpl = (fs::temp_directory_path() / (std::string(SELFTEST_DIR_PREFIX) + "XXXXXX")).string();
    // mkdtemp creates a folder that did not exist before, with mode 0700.
    if (!::mkdtemp(tmpl.data())) throw_errno("create the self-check's folder");
    return tmpl;
}

// Standard output is the terminal or pipe the program was started from.
void _attach_console() {}

}  // namespace quietfile::engine
