// The rate and tip prompts after successful cleans, the answers to them, and the outbound links.
#include <map>

#include "app/config.h"
#include "app/feedback.h"
#include "app/seams.h"
#include "tests/app/bridge_fixture.h"

namespace quietfile::testing {
namespace {

using app::Json;

// Copied into a std::string so that the expected addresses in this file can be joined from it with
// +.
std::string host() { return std::string(app::site_host()); }
// Built by the same function the bridge is checked against, so a match shows which page was
// opened, not that the address is well formed. ReportAddressCarriesTheEncodedVersionAndSystem
// writes the format out in full.
std::string report_url() { return app::feedback_address("report", app::app_version(), app::os_label()); }
std::string review_url() { return app::feedback_address("review", app::app_version(), app::os_label()); }
// Unlike the other two pages, this address carries neither the version nor the system.
std::string tip_url() { return "https://" + host() + "/#support"; }

// Runs `actions` successful clean actions; before action k the answers in `answers` are given
// ("rate:later", "tip:never"). Returns the prompt each action brought, by action number.
std::map<int, std::string> run_actions(app::API& api, FakeShell& shell, int actions,
                                       const std::map<int, std::string>& answers) {
    // An action that brings no prompt gets no entry, so comparing whole maps also proves that the
    // other actions stayed silent.
    std::map<int, std::string> prompts;
    for (int k = 1; k <= actions; ++k) {
        // Without this the pushes of earlier actions would be counted again for this one.
        shell.clear();
        api._after_scrub(1);
        std::string seen;
        // Every push counts, not only prompts. Two in one action would be joined as
        // "ratePrompt+tipPrompt" and match no expected value.
        for (auto& p : shell.pushes()) seen += (seen.empty() ? "" : "+") + p.fn;
        if (!seen.empty()) prompts[k] = seen;
        // The answer is given once this action has been counted and its pushes read: "rate:later"
        // at action 5 therefore counts from 5 and brings the next prompt at 10.
        if (auto it = answers.find(k); it != answers.end()) {
            const std::string& a = it->second;
            auto colon = a.find(':');
            if (a.substr(0, colon) == "rate")
                api.rate_respond(a.substr(colon + 1));
            else
                api.tip_respond(a.substr(colon + 1));
        }
    }
    return prompts;
}

// Both prompts depend on a running count of actions and a threshold, 5 for the rate prompt and 25
// for the tip prompt at first. "Later" sets the threshold to the current count plus 5 or plus 25,
// and the other known answers end that prompt for good.
TEST_F(BridgeTest, PromptsFollowTheCountsAndTheAnswers) {
    struct Case {
        const char* name;
        int actions;
        std::map<int, std::string> answers;  // given after the action of that number
        std::map<int, std::string> expected;
    };
    // The order matters at the end: the checks after the loop read what the last case left on
    // disk. In the fourth case both prompts are due at 25. The rate prompt wins, "feedback"
    // settles it, and the tip prompt, still due, comes at 26.
    const Case cases[] = {
        {"unanswered: offered again after the next action", 6, {}, {{5, "ratePrompt"}, {6, "ratePrompt"}}},
        {"later moves the rate prompt five actions on",
         11,
         {{5, "rate:later"}},
         {{5, "ratePrompt"}, {10, "ratePrompt"}, {11, "ratePrompt"}}},
        {"never on the rate prompt: the tip prompt at 25",
         26,
         {{5, "rate:never"}},
         {{5, "ratePrompt"}, {25, "tipPrompt"}, {26, "tipPrompt"}}},
        {"a rate prompt due at 25 goes first; the tip prompt waits",
         26,
         {{5, "rate:later"},
          {10, "rate:later"},
          {15, "rate:later"},
          {20, "rate:later"},
          {25, "rate:feedback"}},
         {{5, "ratePrompt"},
          {10, "ratePrompt"},
          {15, "ratePrompt"},
          {20, "ratePrompt"},
          {25, "ratePrompt"},
          {26, "tipPrompt"}}},
        {"tip answered: no prompt ever again",
         60,
         {{5, "rate:review"}, {25, "tip:tip"}},
         {{5, "ratePrompt"}, {25, "tipPrompt"}}},
        {"tip later moves it 25 on",
         50,
         {{5, "rate:never"}, {25, "tip:later"}},
         {{5, "ratePrompt"}, {25, "tipPrompt"}, {50, "tipPrompt"}}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The old bridge goes first, then its stored preferences, then a new one starts from the
        // defaults. Without the removal, counts and answers would carry over into the next case.
        api.reset();
        fs::remove_all(tmp / "roaming");
        make_api();
        EXPECT_EQ(run_actions(*api, shell, c.actions, c.answers), c.expected);
    }
    // The counts are kept in the preferences file.
    api.reset();
    // The folder is kept this time, so the new bridge has to read the values back from disk.
    make_api();
    // The count went on to 50 although "never" had ended the rate prompt at action 5.
    EXPECT_EQ(api->pref("rate_count"), 50);
    // "Later" at action 25 gave 25 + 25 = 50. The prompt shown at 50 was not answered, so the
    // threshold stayed there.
    EXPECT_EQ(api->pref("tip_next_at"), 50);
    EXPECT_EQ(api->pref("tip_done"), false);
}

TEST_F(BridgeTest, AnswersAreStoredAndOpenTheirPages) {
    // A count of 7 tells the two possible sums apart: counting from now gives 7 + 5 = 12, counting
    // from the old threshold would give 5 + 5 = 10. For the tip it is 7 + 25 = 32 against 50.
    api->store_pref("rate_count", 7);
    api->store_pref("tip_count", 7);
    EXPECT_EQ(api->rate_respond("maybe"), "ok");  // unknown answers change nothing
    EXPECT_EQ(api->pref("rate_done"), false);
    EXPECT_EQ(api->pref("rate_next_at"), 5);
    api->rate_respond("later");
    EXPECT_EQ(api->pref("rate_next_at"), 12);
    api->tip_respond("later");
    EXPECT_EQ(api->pref("tip_next_at"), 32);
    // Neither "later" nor an unknown answer opens a page.
    EXPECT_TRUE(opened.empty());

    api->rate_respond("feedback");
    EXPECT_EQ(api->pref("rate_done"), true);
    // The rate prompt is already settled by "feedback", yet a further answer still opens its page.
    api->rate_respond("review");
    api->tip_respond("tip");
    EXPECT_EQ(api->pref("tip_done"), true);
    EXPECT_EQ(opened, (std::vector<std::string>{report_url(), review_url(), tip_url()}));

    // A browser that cannot start fails the call; the answer is stored all the same.
    browser_works = false;
    // Fresh preferences are needed here: both "done" flags are already true from the answers above
    // and would prove nothing.
    api.reset();
    fs::remove_all(tmp / "roaming");
    make_api();
    EXPECT_ANY_THROW(api->call("rate_respond", Json::array({"review"})));
    EXPECT_EQ(api->pref("rate_done"), true);
    EXPECT_ANY_THROW(api->call("tip_respond", Json::array({"tip"})));
    EXPECT_EQ(api->pref("tip_done"), true);
    // These calls report the failure only by throwing. No notice is pushed, unlike report_issue
    // and its siblings in PagesOpenOrSayWhereToGo.
    EXPECT_TRUE(shell.trace().empty());
}

TEST_F(BridgeTest, ReportAddressCarriesTheEncodedVersionAndSystem) {
    EXPECT_EQ(app::feedback_address("report", "1.4.2", "Windows 10"),
              "https://" + host() + "/report/?app=quietfile&version=1.4.2&os=Windows%2010");
    EXPECT_EQ(app::feedback_address("review", "2.0 beta", "Linux 12"),
              "https://" + host() + "/review/?app=quietfile&version=2.0%20beta&os=Linux%2012");
    // Letters, digits and _ . - ~ / pass unchanged, and the rest is encoded byte by byte, so the
    // two UTF-8 bytes of é become %C3%A9. The last input is built with a length because its
    // leading zero byte would otherwise end the string.
    const std::pair<std::string, std::string> encoded[] = {
        {"Az09_.-~/", "Az09_.-~/"},
        {"a&b=c?d#e%f+g", "a%26b%3Dc%3Fd%23e%25f%2Bg"},
        {"caf\xc3\xa9", "caf%C3%A9"},
        {std::string("\x00\n\x7f", 3), "%00%0A%7F"},
    };
    for (auto& [in, out] : encoded) EXPECT_EQ(app::percent_encode(in), out) << out;

    // _rate_url: "review" gives the review page, any other kind the report page.
    EXPECT_EQ(api->_rate_url("review"), review_url());
    EXPECT_EQ(api->_rate_url("feedback"), report_url());
    EXPECT_TRUE(report_url().starts_with("https://" + host() + "/report/?app=quietfile&version="));
}

TEST(OsLabel, LinuxNamesTheDistributionVersion) {
    // The value may be bare or in either kind of quotes, and a carriage return at its end is
    // dropped. The key counts only at the start of a line: the VERSION_ID inside PRETTY_NAME is
    // ignored.
    const std::pair<const char*, const char*> cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nID=debian\n", "Linux 12"},
        {"ID=ubuntu\nVERSION_ID=22.04\r\n", "Linux 22.04"},
        {"VERSION_ID='39'\n", "Linux 39"},
        {"PRETTY_NAME=\"X VERSION_ID=9\"\nID=arch\n", "Linux unknown"},  // rolling releases have none
        {"VERSION_ID=\n", "Linux unknown"},
        {"", "Linux unknown"},
    };
    for (auto& [text, label] : cases) EXPECT_EQ(app::linux_os_label(text), label) << text;
    // An overlong value is treated like a missing one instead of being cut.
    EXPECT_EQ(app::linux_os_label("VERSION_ID=" + std::string(100, '9')), "Linux unknown");
#ifndef _WIN32
    // Only the start is compared, since the rest depends on the machine running the test.
    EXPECT_TRUE(app::os_label().starts_with("Linux "));
#endif
}

TEST_F(BridgeTest, PagesOpenOrSayWhereToGo) {
    EXPECT_EQ(api->report_issue(), "ok");
    EXPECT_EQ(api->open_review(), "ok");
    EXPECT_EQ(api->open_tip(), "ok");
    EXPECT_EQ(opened, (std::vector<std::string>{report_url(), review_url(), tip_url()}));
    EXPECT_TRUE(shell.trace().empty());

    browser_works = false;
    // These three must not throw when the browser fails. They push a notice with a short address,
    // without the query, that the user can type in.
    api->report_issue();
    api->open_review();
    api->open_tip();
    EXPECT_EQ(shell.trace(),
              (std::vector<std::string>{
                  "showToast error: Couldn't open the report page — visit " + host() + "/report",
                  "showToast error: Couldn't open the review page — visit " + host() + "/review",
                  "showToast error: Couldn't open the tip page — visit " + host()}));
}

TEST_F(BridgeTest, OpenLinkTakesOnlyHttpsAddressesOnTheMakersHosts) {
    // Other schemes, bare paths, an empty string, a leading space and plain http are all refused.
    // In the last two the maker's name is only a decoy: text before an @ is user information, and
    // the end of a host name decides whose it is.
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://ostrel.example/",
                            "/home/user/a.pdf", "mailto:a@b.c", "", " https://ostrel.example/",
                            "http://ostrel.example/", "http://example.org/", "https://example.org/",
                            "https://ostrel.example@evil.example/", "https://ostrel.example.evil.example/"})
        EXPECT_TRUE(api->call("open_link", Json::array({url})).is_null()) << url;
    EXPECT_TRUE(opened.empty());
    // An accepted address reaches the browser unchanged, path and query included, both with and
    // without the www prefix.
    api->open_link("https://ostrel.example/quietfile/windows/");
    api->open_link("https://www.ostrel.example/report?v=1");
    EXPECT_EQ(opened, (std::vector<std::string>{"https://ostrel.example/quietfile/windows/",
                                                "https://www.ostrel.example/report?v=1"}));
    // The browser's failure reaches the page as a failed call.
    browser_works = false;
    EXPECT_ANY_THROW(api->call("open_link", Json::array({"https://ostrel.example/"})));
}

}  // namespace
}  // namespace quietfile::testing
