// Placeholder page until the real page lands.
#include "ui/ui.h"

namespace quietfile::ui {

const std::string& page_html() {
    static const std::string html =
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>Quietfile</title></head>"
        "<body><main><h1>Quietfile</h1></main></body></html>";
    return html;
}

}  // namespace quietfile::ui
