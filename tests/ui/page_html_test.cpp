/*
 * Checks the HTML that the program's window shows, from its pieces up to the finished page. The
 * first two tests call the svg pass and the footer builder on their own. The last one looks for
 * the results of both in the assembled page, cutting out the footer and comparing tag counts. All
 * checks work on substrings and their positions, not on a parsed document, so spacing and
 * attribute order in the markup matter.
 */
#include <gtest/gtest.h>

#include <string>

#include "ui/footer.h"
#include "ui/ui.h"

namespace ui = quietfile::ui;

namespace {

// Counts matches that do not overlap, because the search goes on after the end of each match: "aa"
// is found once in "aaa". `what` must not be empty, since the step forward is its length.
std::size_t count(const std::string& s, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + what.size())) ++n;
    return n;
}

}  // namespace

TEST(DecorativeSvgs, MarksOnlySvgStartTagsWithoutTheAttribute) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A tag counts only when its name ends after "svg", by a space, a line break, ">" or "/", so
    // "<svgx>" stays as it is. An existing aria-hidden is kept even when it says "false", and a
    // tag cut off by the end of the text is not touched.
    const Case cases[] = {
        {"<svg width=\"1\"><path/></svg>", "<svg aria-hidden=\"true\" width=\"1\"><path/></svg>"},
        {"<svg aria-hidden=\"false\"></svg>", "<svg aria-hidden=\"false\"></svg>"},
        {"<svg></svg><b><svg/></b>", "<svg aria-hidden=\"true\"></svg><b><svg aria-hidden=\"true\"/></b>"},
        {"<svgx></svgx><svg\nviewBox=\"0 0 1 1\">",
         "<svgx></svgx><svg aria-hidden=\"true\"\nviewBox=\"0 0 1 1\">"},
        {"text <svg", "text <svg"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ui::_decorative_svgs(c.in), c.out) << c.in;
}

TEST(FooterHtml, ActionsInOrderWithTranslatableLabelsAndNoScript) {
    std::string html = ui::footer_html();
    std::size_t last = 0;
    for (const char* id :
         {"foot-updates", "foot-help", "foot-review", "foot-tip", "foot-shortcuts", "orvo-mark"}) {
        std::size_t at = html.find(id);
        ASSERT_NE(at, std::string::npos) << id;
        EXPECT_GT(at, last) << id;
        last = at;
    }
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // a prefix.
    EXPECT_EQ(html.rfind("<div class=\"q-foot-right\">", 0), 0u);
    EXPECT_NE(html.find("id=\"foot-updates\" "), std::string::npos);
    EXPECT_NE(html.find("data-act=\"foot-updates\""), std::string::npos);
    EXPECT_NE(html.find("data-i18n-aria=\"Leave a tip to support ostrel\""), std::string::npos);
    EXPECT_NE(html.find("<span data-i18n=\"Shortcuts\">Shortcuts</span>"), std::string::npos);
    EXPECT_EQ(count(html, "id=\"updBadge\""), 1u);
    EXPECT_NE(html.find("data-act=\"foot-site\" data-href=\"https://" + std::string(ui::site_host()) + "/\""),
              std::string::npos);
    // The page's policy refuses inline handlers, so the group must not need one.
    EXPECT_EQ(html.find(" on"), std::string::npos);
    EXPECT_EQ(ui::_link("nope"), "");
}

TEST(PageHtml, AssembledOnceWithSheetsInOrderAndFooterInPlace) {
    const std::string& html = ui::page_html();
    // Equal addresses show that both calls return the same string object.
    EXPECT_EQ(&html, &ui::page_html());
    for (const char* marker :
         {"/*@THEME_CSS@*/", "/*@FOOTER_CSS@*/", "/*@PAGE_CSS@*/", "/*@PAGE_JS@*/", "<!--@FOOTER@-->"})
        EXPECT_EQ(html.find(marker), std::string::npos) << marker;
    std::size_t reset = html.find("box-sizing: border-box");
    std::size_t theme = html.find("ostrel design system");
    std::size_t footer_css = html.find(".q-foot-right {");
    std::size_t page_css = html.find("--green-solid");
    ASSERT_NE(reset, std::string::npos);
    // The order of the sheets matters because, among CSS rules of equal weight, the later one
    // wins.
    EXPECT_LT(reset, theme);
    EXPECT_LT(theme, footer_css);
    EXPECT_LT(footer_css, page_css);
    std::size_t bar = html.find("<footer class=\"q-foot\"><div class=\"q-foot-right\">");
    EXPECT_NE(bar, std::string::npos);
    std::string footer = html.substr(bar, html.find("</footer>", bar) - bar);
    // Equal counts mean that the attribute comes first in each svg tag of the footer. The next
    // line keeps this from passing with zero on both sides.
    EXPECT_EQ(count(footer, "<svg "), count(footer, "<svg aria-hidden=\"true\""));
    EXPECT_GT(count(footer, "<svg "), 4u);
    EXPECT_EQ(count(footer, "data-act=\"foot-"), 6u);
}
