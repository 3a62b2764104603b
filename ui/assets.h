// The page's files as embedded at build time (generated into the build tree).
#pragma once

#include <string_view>

namespace quietfile::ui::assets {

// page.html with page.css and the scripts of js/ spliced in; still holds the design-system markers.
extern const std::string_view PAGE_TEMPLATE;
extern const std::string_view THEME_CSS;
extern const std::string_view FOOTER_CSS;
// The page half of the GTK window's bridge; the window shell replaces /*@OPERATIONS@*/ with the
// operation names.
extern const std::string_view BRIDGE_GTK_JS;
// "sha256-<base64>" of the text of the page's one script element, for the content policy.
extern const std::string_view PAGE_SCRIPT_HASH;
// The same for the Windows window (WebView2), over chrome.webview.
extern const std::string_view BRIDGE_WEBVIEW2_JS;

}  // namespace quietfile::ui::assets
