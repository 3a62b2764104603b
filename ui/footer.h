// The footer action group of the design system: five action buttons and the maker's wordmark.
#pragma once

#include <string>
#include <string_view>

namespace quietfile::ui {

// What each footer button runs when pressed: a script expression of the page. Pass them by name
// (`footer_html({.updates_onclick = "openCheckUpdates()"})`); an empty wordmark handler opens the
// maker's home page through the bridge.
struct FooterHandlers {
    std::string updates_onclick{};
    std::string help_onclick{};
    std::string review_onclick{};
    std::string tip_onclick{};
    std::string shortcuts_onclick{};
    std::string wordmark_onclick{};
};

// The markup of the group (class "q-foot-right"): Updates, Help, Review, Tip, Shortcuts, wordmark.
std::string footer_html(const FooterHandlers& handlers);

// One action button ("updates", "help", "review", "tip" or "shortcuts"); `badge` adds the hidden
// update badge. An unknown action gives an empty string.
std::string _link(std::string_view action, std::string_view onclick, bool badge = false);

// Marks every <svg> start tag that lacks an aria-hidden attribute as aria-hidden="true".
std::string _decorative_svgs(std::string_view markup);

// The maker's web host, a setting of the build.
std::string_view site_host();

}  // namespace quietfile::ui
