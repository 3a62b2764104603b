/*
 * Prepares the HTML for the desktop window by adding a content security policy to the page from
 * the ui module. desktop_page() does this once and keeps the result, while the other functions
 * build the policy and find where it belongs.
 */
#include "app/page.h"

#include <algorithm>
#include <cctype>

#include "ui/assets.h"
#include "ui/ui.h"

namespace quietfile::app {

namespace {

// Position just past the opening tag `<name ...>` (case-insensitive), or npos.
std::size_t after_open_tag(const std::string& html, std::string_view name) {
    // Lowering byte by byte keeps the length, so positions found in the copy also fit the
    // original.
    std::string lower(html);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    std::string open = "<" + std::string(name);
    for (std::size_t at = lower.find(open); at != std::string::npos; at = lower.find(open, at + 1)) {
        char next = at + open.size() < lower.size() ? lower[at + open.size()] : '\0';
        if (next != '>' && !std::isspace(static_cast<unsigned char>(next))) continue;  // <header>, <html5...>
        std::size_t end = lower.find('>', at);
        return end == std::string::npos ? std::string::npos : end + 1;
    }
    return std::string::npos;
}

}  // namespace

std::string content_policy() {
    return "default-src 'none'; script-src '" + std::string(ui::assets::PAGE_SCRIPT_HASH) +
           "'; style-src 'unsafe-inline'; img-src data: quietfile-thumb:; connect-src 'none'; frame-src "
           "'none'; "
           "object-src 'none'; form-action 'none'; base-uri 'none'";
}

// The policy goes directly after the head tag because a meta policy doesn't cover content that
// comes before it. Without a head one is made, after the html tag or at the very start.
std::string with_content_policy(const std::string& html) {
    std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"" + content_policy() + "\">";
    std::size_t at = after_open_tag(html, "head");
    if (at != std::string::npos) return html.substr(0, at) + meta + html.substr(at);
    at = after_open_tag(html, "html");
    if (at != std::string::npos) return html.substr(0, at) + "<head>" + meta + "</head>" + html.substr(at);
    return "<head>" + meta + "</head>" + html;
}

const std::string& desktop_page() {
    static const std::string page = with_content_policy(ui::page_html());
    return page;
}

}  // namespace quietfile::app
