// The page the window shows, with its content policy.
#pragma once

#include <string>
#include <string_view>

namespace quietfile::app {

// Allows the page's own inline script and style and data: images, nothing else.
inline constexpr std::string_view CONTENT_POLICY =
    "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data: "
    "quietfile-thumb:; "
    "connect-src 'none'; frame-src 'none'; object-src 'none'; form-action 'none'; base-uri 'none'";

// The markup with the policy as the first element of its head, ahead of any script.
std::string with_content_policy(const std::string& html);

// The page handed to the window: the application page, or the built-in plain page while this
// build has none.
const std::string& desktop_page();

}  // namespace quietfile::app
