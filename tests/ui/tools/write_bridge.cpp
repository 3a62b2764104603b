// Writes the Windows window's bridge script as the shell injects it (operation names filled in)
// to the file named by its argument, and prints the bridge's operation names as a JSON array.
#include <cstdio>
#include <fstream>

#include "app/api.h"
#include "app/bridge_script.h"
#include "ui/assets.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: qf_write_bridge OUT.js\n", stderr);
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary);
    out << quietfile::app::with_operations(quietfile::ui::assets::BRIDGE_WEBVIEW2_JS);
    if (!out.flush()) return 1;
    quietfile::app::Json names = quietfile::app::API::operation_names();
    std::puts(names.dump().c_str());
    return 0;
}
