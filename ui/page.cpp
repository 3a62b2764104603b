/*
 * Joins the embedded template, the two style sheets and the footer into one page on first use,
 * then hands out that same string.
 */
#include "ui/ui.h"

#include <stdexcept>

#include "ui/assets.h"
#include "ui/footer.h"

namespace quietfile::ui {

namespace {

constexpr std::string_view THEME_MARK = "/*@THEME_CSS@*/";
constexpr std::string_view FOOTER_CSS_MARK = "/*@FOOTER_CSS@*/";
constexpr std::string_view FOOTER_MARK = "<!--@FOOTER@-->";

void replace_once(std::string& text, std::string_view mark, std::string_view with) {
    std::size_t at = text.find(mark);
    if (at == std::string::npos) throw std::logic_error("page template lacks a marker");
    text.replace(at, mark.size(), with);
}

std::string assemble() {
    std::string html(assets::PAGE_TEMPLATE);
    replace_once(html, THEME_MARK, assets::THEME_CSS);
    replace_once(html, FOOTER_CSS_MARK, assets::FOOTER_CSS);
    std::string footer = _decorative_svgs(footer_html());
    replace_once(html, FOOTER_MARK, footer);
    return html;
}

}  // namespace

const std::string& page_html() {
    // Initialisation of a local static is thread-safe. If a marker is missing, the exception
    // leaves it unset and the next call assembles again.
    static const std::string html = assemble();
    return html;
}

}  // namespace quietfile::ui
