// The page the window shows, with its content policy.
#pragma once

#include <string>
#include <string_view>

namespace quietfile::app {

// Allows the page's own script, by the hash of its text taken when the page was built, its inline
// styles and data: and preview images, nothing else. No other script runs: not an inline handler
// (an <img onerror>) nor a <script> that a sink forgot to escape. The window shells' own bridge
// scripts are injected by the web view, which the policy does not govern.
std::string content_policy();

// The markup with the policy as the first element of its head, ahead of any script.
std::string with_content_policy(const std::string& html);

// The page handed to the window: the application page, or the built-in plain page while this
// build has none.
const std::string& desktop_page();

}  // namespace quietfile::app
