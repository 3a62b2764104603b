/*
 * Builds the footer's HTML as text from a fixed table of actions, and marks svg tags in finished
 * markup as decorative. footer_html asks _link for one button after another and then adds the
 * wordmark, which carries the build's host. The icons leave _link without aria-hidden, so the
 * caller has to pass the footer through _decorative_svgs before using it.
 */
#include "ui/footer.h"

#include <array>

#include "i18n/mark.h"

#ifndef QUIETFILE_SITE_HOST
// A build that sets its own host must define this as a quoted string literal, since site_host
// returns it as text.
#define QUIETFILE_SITE_HOST "ostrel.example"
#endif

namespace quietfile::ui {

namespace {

// label and aria are escaped when written out, but id and glyph go into the markup as they are, so
// they must already be valid there.
struct Action {
    std::string_view id;
    std::string_view label;
    std::string_view aria;
    std::string_view glyph;
};

// 13x13 glyphs drawn with the current text colour.
constexpr std::string_view SVG_OPEN =
    "<svg width=\"13\" height=\"13\" viewBox=\"0 0 16 16\" fill=\"none\" stroke=\"currentColor\" "
    "stroke-width=\"1.6\" stroke-linecap=\"round\" stroke-linejoin=\"round\">";

// A new row also needs a _link call in footer_html, which sets the order on the page. Keep the
// size equal to the rows: a spare entry would have an empty id and match an empty action.
constexpr std::array<Action, 5> ACTIONS = {{
    {"updates", N_("Updates"), N_("Check for updates"),
     "<path d=\"M13.5 8a5.5 5.5 0 1 1-1.7-3.98\"/><path d=\"M12.2 1.8v2.6H9.6\"/>"},
    {"help", N_("Help"), N_("Get help or report an issue"), "<path d=\"M2.5 3.5h11v7h-6l-3 2.5v-2.5h-2z\"/>"},
    {"review", N_("Review"), N_("Leave a review"),
     "<path d=\"M8 1.8l1.9 3.9 4.2.6-3 3 .7 4.2L8 11.5l-3.8 2 .7-4.2-3-3 4.2-.6z\"/>"},
    {"tip", N_("Tip"), N_("Leave a tip to support ostrel"),
     "<path d=\"M8 13.5S2 9.8 2 5.8A3 3 0 0 1 8 4.3a3 3 0 0 1 6 1.5c0 4-6 7.7-6 7.7z\"/>"},
    {"shortcuts", N_("Shortcuts"), N_("Keyboard shortcuts"),
     "<circle cx=\"8\" cy=\"8\" r=\"6.2\"/><path d=\"M6.3 6.2a1.8 1.8 0 1 1 2.4 1.7c-.5.2-.7.6-.7 "
     "1.1v.4\"/><path d=\"M8 11.6v.1\"/>"},
}};

// Escapes a value for a double-quoted attribute.
std::string attr(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    // Reads the input once and never rescans the output, so the ampersand of an added entity is
    // not escaped again.
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == ':';
}

}  // namespace

std::string_view site_host() { return QUIETFILE_SITE_HOST; }

std::string _link(std::string_view action, bool badge) {
    for (const Action& a : ACTIONS) {
        if (a.id != action) continue;
        std::string out = "<button type=\"button\" class=\"foot-link\" id=\"foot-";
        out += a.id;
        out += "\" aria-label=\"" + attr(a.aria) + "\" data-tip=\"" + attr(a.aria) + "\" data-i18n-aria=\"" +
               attr(a.aria) + "\" data-i18n-title=\"" + attr(a.aria) + "\" data-act=\"foot-" +
               std::string(a.id) + "\">";
        out += SVG_OPEN;
        out += a.glyph;
        out += "</svg><span data-i18n=\"" + attr(a.label) + "\">" + attr(a.label) + "</span>";
        // The id is fixed, so only one button on a page may ask for the badge.
        if (badge) out += "<span id=\"updBadge\" class=\"upd-badge\" aria-hidden=\"true\" hidden>1</span>";
        out += "</button>";
        return out;
    }
    // A misspelt action in footer_html therefore drops its button without an error.
    return {};
}

std::string footer_html() {
    std::string host(site_host());
    std::string out = "<div class=\"q-foot-right\">";
    out += _link("updates", true);
    out += _link("help");
    out += _link("review");
    out += _link("tip");
    out += _link("shortcuts");
    out += "<button type=\"button\" class=\"orvo-mark\" aria-label=\"Visit " + attr(host) + "\" data-tip=\"" +
           attr(host) + "\" data-act=\"foot-site\" data-href=\"https://" + attr(host) +
           "/\"><span class=\"orvo-a\">o</span>strel</button>";
    out += "</div>";
    return out;
}

std::string _decorative_svgs(std::string_view markup) {
    std::string out;
    // Each insertion adds 19 characters, so 64 covers three; beyond that the string grows by
    // itself.
    out.reserve(markup.size() + 64);
    // Everything before pos has already been copied to out, so each branch must copy up to the
    // point where it moves pos.
    std::size_t pos = 0;
    while (pos < markup.size()) {
        std::size_t at = markup.find("<svg", pos);
        if (at == std::string_view::npos || at + 4 > markup.size()) {
            out.append(markup.substr(pos));
            break;
        }
        std::size_t after = at + 4;
        // "<svgfoo" is another tag; only "<svg" followed by a space, "/" or ">" starts an svg.
        if (after < markup.size() && is_name_char(markup[after])) {
            out.append(markup.substr(pos, after - pos));
            pos = after;
            continue;
        }
        std::size_t end = markup.find('>', after);
        if (end == std::string_view::npos) {
            out.append(markup.substr(pos));
            break;
        }
        std::string_view tag = markup.substr(at, end - at + 1);
        out.append(markup.substr(pos, at - pos));
        // Leaving marked tags alone means a second pass changes nothing.
        if (tag.find("aria-hidden") != std::string_view::npos) {
            out.append(tag);
        } else {
            out += "<svg aria-hidden=\"true\"";
            out.append(tag.substr(4));
        }
        pos = end + 1;
    }
    return out;
}

}  // namespace quietfile::ui
