// The footer action group of the design system: five action buttons and the maker's wordmark.
#pragma once

#include <string>
#include <string_view>

namespace quietfile::ui {

// The markup of the group (class "q-foot-right"): Updates, Help, Review, Tip, Shortcuts, wordmark.
// It holds no script: each button names its action in data-act ("foot-updates" ... "foot-site",
// the wordmark with the maker's address in data-href), and the page's own script, which the
// content policy allows by its hash, listens for the clicks. The policy refuses inline handlers.
std::string footer_html();

// One action button ("updates", "help", "review", "tip" or "shortcuts"); `badge` adds the hidden
// update badge. An unknown action gives an empty string.
std::string _link(std::string_view action, bool badge = false);

// Marks every <svg> start tag that lacks an aria-hidden attribute as aria-hidden="true".
std::string _decorative_svgs(std::string_view markup);

// The maker's web host, a setting of the build.
std::string_view site_host();

}  // namespace quietfile::ui
