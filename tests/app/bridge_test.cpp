// The bridge mechanism: the operation table, pushes into the page, start-up hooks, appearance.
#include <algorithm>
#include <cctype>

#include "app/config.h"
#include "app/page.h"
#include "app/pushes.h"
#include "tests/app/bridge_fixture.h"
#include "ui/ui.h"

namespace quietfile::testing {
namespace {

using app::Json;

TEST_F(BridgeTest, PushesAreAsciiJsonThatCannotCloseTheScript) {
    api->_push("showToast", {{"msg", "caf\u00e9 </script><b> \u2028 \U0001F600"}, {"kind", "ok"}});
    ASSERT_EQ(shell.scripts().size(), 1u);
    EXPECT_EQ(
        shell.scripts()[0],
        R"(window.showToast && window.showToast({"msg":"caf\u00e9 <\/script><b> \u2028 \ud83d\ude00","kind":"ok"}))");
    // Escaping must lose nothing: the parsed payload equals the original message, since JSON reads
    // \/ as a plain slash.
    EXPECT_EQ(shell.pushes()[0].payload["msg"], "caf\u00e9 </script><b> \u2028 \U0001F600");
    // File names need not be valid UTF-8; the push still goes out.
    api->_push("patchFiles", Json::array({std::string("bad\xff name")}));
    // A strict nlohmann dump throws on the byte 0xFF, so a second recorded script shows that
    // serialization tolerates it.
    EXPECT_EQ(shell.scripts().size(), 2u);

    // With the window detached a push is dropped without an error. The shell belongs to the
    // fixture and outlives the detachment, so its count can still be read and stays at 2.
    api->set_window(nullptr);
    api->_push("showToast", {{"msg", "x"}});
    EXPECT_EQ(shell.scripts().size(), 2u);
}

// The page's list of push handlers names exactly the pushes the application may make, and a
// name the updater hands over as text goes out only when it is one of them.
TEST_F(BridgeTest, PushesAreTheHandlersThePageDeclares) {
    const std::string& html = ui::page_html();
    const std::string head = "const PUSH_HANDLERS = Object.freeze({";
    std::size_t at = html.find(head);
    // Both searches must succeed before going on, because their offsets bound the slice taken
    // below.
    ASSERT_NE(at, std::string::npos);
    std::size_t end = html.find("})", at);
    ASSERT_NE(end, std::string::npos);
    std::vector<std::string> page;
    std::string name;
    // Splits the slice into runs of letters, digits and underscores; any other character ends a
    // name. Shorthand entries such as "a, b" give a and b, while "a: b" would give two names for
    // one entry and upset the comparison.
    for (char c : html.substr(at + head.size(), end - at - head.size())) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
            name += c;
        } else if (!name.empty()) {
            page.push_back(name);
            name.clear();
        }
    }
    // The last name may run up to the closing brace with no separator after it, so it is flushed
    // here.
    if (!name.empty()) page.push_back(name);
    std::vector<std::string> declared(app::PUSH_NAMES.begin(), app::PUSH_NAMES.end());
    // Sorting makes the order of declaration irrelevant, but a duplicate on either side still
    // fails the comparison.
    std::sort(page.begin(), page.end());
    std::sort(declared.begin(), declared.end());
    EXPECT_EQ(page, declared);
    // Each handler is a function of the page by that name.
    for (auto& n : declared) EXPECT_NE(html.find("function " + n + "("), std::string::npos) << n;

    EXPECT_TRUE(app::PushName::find("updateFound").has_value());
    EXPECT_FALSE(app::PushName::find("renderFiles").has_value());
    EXPECT_FALSE(app::PushName::find("").has_value());
}

TEST_F(BridgeTest, TableOffersThePublicOperationsOnly) {
    const std::vector<std::string> expected = {
        "get_initial_state", "get_i18n",       "set_language",       "set_pref",     "set_option",
        "set_theme",         "effective_dark", "sync_native_chrome", "pick_files",   "add_files",
        "paste_files",       "remove_file",    "clear_all",          "add_rest",     "get_files",
        "scrub_file",        "scrub_all",      "scrub_selected",     "reveal_path",  "stop_and_close",
        "check_updates",     "install_update", "open_link",          "report_issue", "open_review",
        "open_tip",          "rate_respond",   "tip_respond"};
    // The vectors are compared element by element, so a new operation has to be added to the
    // expected list at its place in the table's order.
    EXPECT_EQ(app::API::operation_names(), expected);
    for (auto* name : {"_push", "_add_paths", "_on_drop", "nope", ""})
        EXPECT_THROW(api->call(name, Json::array()), app::UnknownOperation) << name;

    // Each kind of answer as the page receives it.
    EXPECT_EQ(api->call("clear_all", Json::array()), "ok");
    EXPECT_TRUE(api->call("effective_dark", Json::array()).is_boolean());
    EXPECT_TRUE(api->call("get_i18n", Json::array()).is_string());
    EXPECT_TRUE(api->call("open_link", Json::array({"https://ostrel.example/"})).is_null());
    // With nothing to work on, the cleaning and update operations answer neutrally.
    EXPECT_EQ(Json::parse(api->call("scrub_all", Json::array()).get<std::string>()),
              Json({{"ok", false}, {"count", 0}}));
    // The cleaning operations answer with a string that holds JSON, hence the parse; check_updates
    // below returns an object that is indexed directly.
    EXPECT_EQ(Json::parse(api->call("scrub_file", Json::array({"/x"})).get<std::string>()),
              Json({{"ok", false}}));
    EXPECT_EQ(api->call("check_updates", Json::array())["ok"], false);
    // Missing or extra arguments do not break a call.
    EXPECT_EQ(api->call("remove_file", Json::array()), "ok");
    EXPECT_EQ(api->call("set_theme", Json::array({"dark", 1, 2})), "ok");
}

TEST_F(BridgeTest, TheEnvironmentCanKeepTheUpdateCheckOff) {
    {
        // The variable is restored at the end of this block, and the same bridge is then loaded
        // again with the check allowed.
        ScopedEnv off("QUIETFILE_UPDATE_CHECK", "off");
        api->_on_loaded();
        EXPECT_EQ(shell.attach_calls, 1);  // the window still takes drops
        EXPECT_EQ(update_checks_started.load(), 0);
        // The flag must stay unset after a suppressed check, or the second load below would take
        // the check as already started.
        EXPECT_FALSE(app::ApiTestAccess::auto_update_started(*api));
    }
    ScopedEnv on("QUIETFILE_UPDATE_CHECK", "on");
    api->_on_loaded();
    EXPECT_EQ(update_checks_started.load(), 1);
}

TEST_F(BridgeTest, LoadedAttachesTheDropHandlerEachTimeAndStartsTheCheckOnce) {
    // Removes the variable for the test, so a value in the developer's own environment cannot
    // decide the result.
    ScopedEnv unset("QUIETFILE_UPDATE_CHECK", std::nullopt);
    EXPECT_FALSE(app::ApiTestAccess::auto_update_started(*api));
    api->_on_loaded();
    api->_on_loaded();
    EXPECT_EQ(shell.attach_calls, 2);
    EXPECT_TRUE(app::ApiTestAccess::auto_update_started(*api));
    EXPECT_EQ(update_checks_started.load(), 1);
    // The attached handler is the bridge's drop path.
    std::string a = file("a.jpg").string();
    // Calls the stored handler as a window would on a drop. The rows are read straight afterwards
    // without waiting, so the row must exist by the time the handler returns.
    shell.drop_handler(app::DropEvent{{app::DroppedItem{a}}});
    EXPECT_EQ(row_paths(), std::vector<std::string>{a});
}

// A theme chosen before the window is shown is remembered, not applied: the sync reports false and
// the shell gets no call. _on_shown then applies the dark choice once, and later changes reach the
// shell at once.
TEST_F(BridgeTest, NativeChromeFollowsTheAppearanceOnceTheWindowIsShown) {
    EXPECT_FALSE(api->sync_native_chrome());
    EXPECT_TRUE(shell.chrome_calls.empty());
    api->set_theme("dark");
    EXPECT_TRUE(shell.chrome_calls.empty());
    int handle = 0;
    api->_on_shown(&handle);
    EXPECT_EQ(shell.chrome_calls, std::vector<bool>{true});
    api->set_theme("light");
    EXPECT_EQ(shell.chrome_calls, (std::vector<bool>{true, false}));
    EXPECT_FALSE(api->effective_dark());
}

// Browsers apply a policy given in a meta element only to what follows it, so it has to precede
// the first script.
TEST(ContentPolicy, GoesAheadOfEveryScript) {
    // Each pair is a page and the text expected in the result: a plain head, an upper-case head
    // with attributes, a <header> that must not be taken for a head, and a page with neither html
    // nor head.
    const std::string cases[][2] = {
        {"<!doctype html><html><head><script>x()</script></head></html>", "<head><meta"},
        {"<HTML lang=\"en\"><HEAD data-x=1><title>t</title></HEAD>", "<HEAD data-x=1><meta"},
        {"<html><header>no head</header><script>y()</script></html>", "<html><head><meta"},
        {"<p>bare</p><script>z()</script>", "<head><meta"},
    };
    for (auto& c : cases) {
        std::string out = app::with_content_policy(c[0]);
        SCOPED_TRACE(out);
        EXPECT_NE(out.find(c[1]), std::string::npos);
        auto meta = out.find("Content-Security-Policy");
        ASSERT_NE(meta, std::string::npos);
        auto script = out.find("<script");
        // The second page has no script, so there is no order to check for it.
        if (script != std::string::npos) {
            EXPECT_LT(meta, script);
        }
    }
    EXPECT_NE(app::desktop_page().find("default-src 'none'"), std::string::npos);
    // Card previews come from the window's own scheme, for images only.
    std::string policy = app::content_policy();
    EXPECT_NE(policy.find("img-src data: quietfile-thumb:;"), std::string::npos) << policy;
    // Equal first and last positions mean the scheme occurs exactly once, so no directive besides
    // img-src can name it.
    EXPECT_EQ(policy.find("quietfile-thumb"), policy.rfind("quietfile-thumb")) << policy;
}

}  // namespace
}  // namespace quietfile::testing
