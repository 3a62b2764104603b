// The page shown in the window, assembled once from the files of ui/.
#pragma once

#include <string>

namespace quietfile::ui {

// The finished page as one HTML string.
const std::string& page_html();

}  // namespace quietfile::ui
