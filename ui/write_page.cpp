// Writes the page as the window is given it, content policy included, for the browser tests:
// qf_write_page OUT.html
#include <cstdio>
#include <fstream>

#include "app/page.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qf_write_page OUT.html\n");
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    const std::string& html = quietfile::app::desktop_page();
    out.write(html.data(), static_cast<std::streamsize>(html.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "qf_write_page: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
