/*
 * Runs check_updates against a local HTTPS server and looks at the record it returns. Each test
 * starts a server of its own, takes its Settings from it and rewrites feed.json between calls, so
 * the cases of a table run one after another against the same address. The tests go from the full
 * record of a good feed, through the choice of the page address, to the short record that stands
 * for any of the listed failures, with redirects at the end.
 */
#include <gtest/gtest.h>

#include "fixture.h"

namespace quietfile::updater {
namespace {

using testing::HttpsServer;
using testing::TempDir;

TEST(CheckUpdates, BuildsTheRecordFromTheFeed) {
    HttpsServer server;
    TempDir t;
    Settings s = server.settings(t.path());
    struct Case {
        const char* feed;
        const char* current;
        bool self_update;
        const char* record;
    };
    // Versions compare by number: as text, 1.0.10 would come before 1.0.9. A missing or empty name
    // becomes "Quietfile", a missing page address becomes the fallback, and unknown keys such as
    // "extra" are dropped. canInstall does not depend on updateAvailable: it needs a download
    // address and a copy that can replace itself, so it is true in the second case although
    // nothing newer is offered.
    const Case cases[] = {
        {R"({"latestVersion": "1.0.10", "downloadUrl": "https://127.0.0.1/Setup.exe", "name": "Quietfile Pro",
             "pageUrl": "https://ostrel.example/new/", "extra": 1})",
         "1.0.9", true,
         R"({"ok":true,"updateAvailable":true,"currentVersion":"1.0.9","latestVersion":"1.0.10","name":"Quietfile Pro",
             "pageUrl":"https://ostrel.example/new/","downloadUrl":"https://127.0.0.1/Setup.exe","canInstall":true})"},
        // Only a release number is an update: "1.0" is not how a release is written.
        {R"({"latestVersion": "1.0", "downloadUrl": "https://127.0.0.1/Setup.exe"})", "1.0.0", true,
         R"({"ok":true,"updateAvailable":false,"currentVersion":"1.0.0","latestVersion":"1.0","name":"Quietfile",
             "pageUrl":"https://ostrel.example/quietfile/windows/","downloadUrl":"https://127.0.0.1/Setup.exe",
             "canInstall":true})"},
        {R"({"downloadUrl": "https://127.0.0.1/Setup.exe", "name": ""})", "1.0", true,
         R"({"ok":true,"updateAvailable":false,"currentVersion":"1.0","latestVersion":"","name":"Quietfile",
             "pageUrl":"https://ostrel.example/quietfile/windows/","downloadUrl":"https://127.0.0.1/Setup.exe",
             "canInstall":true})"},
        {R"({"latestVersion": "2.0.0"})", "1.0.0", true,
         R"({"ok":true,"updateAvailable":true,"currentVersion":"1.0.0","latestVersion":"2.0.0","name":"Quietfile",
             "pageUrl":"https://ostrel.example/quietfile/windows/","downloadUrl":"","canInstall":false})"},
        // A copy that cannot replace itself never offers to install.
        {R"({"latestVersion": "2.0.0", "downloadUrl": "https://127.0.0.1/Setup.exe"})", "1.0.0", false,
         R"({"ok":true,"updateAvailable":true,"currentVersion":"1.0.0","latestVersion":"2.0.0","name":"Quietfile",
             "pageUrl":"https://ostrel.example/quietfile/windows/","downloadUrl":"https://127.0.0.1/Setup.exe",
             "canInstall":false})"},
    };
    for (const auto& c : cases) {
        server.put_file("feed.json", c.feed);
        Json got = check_updates(s, c.current, c.self_update);
        // Parsing the expected text and dumping it again removes the line breaks and indentation
        // of the raw strings, so that only the content is compared.
        EXPECT_EQ(got.dump(), Json::parse(c.record).dump()) << c.feed;
    }
}

TEST(CheckUpdates, TheDownloadPageStaysOnTheMakersHosts) {
    HttpsServer server;
    TempDir t;
    Settings s = server.settings(t.path());
    const std::string fallback = s.page_fallback;
    struct Case {
        const char* page;
        std::string shown;
    };
    // The host is compared as a whole and the scheme must be https. The allowed name in the path,
    // or at the front of a longer host name, does not count, and neither does an address without a
    // scheme.
    const Case cases[] = {
        {"https://ostrel.example/new/", "https://ostrel.example/new/"},  // the fallback page's host
        {"https://127.0.0.1/get/", "https://127.0.0.1/get/"},            // an update host
        {"https://evil.example/ostrel.example/", fallback},
        {"https://ostrel.example.evil.example/", fallback},
        {"http://ostrel.example/new/", fallback},
        {"javascript:alert(1)", fallback},
        {"//evil.example/", fallback},
    };
    for (const auto& c : cases) {
        server.put_file("feed.json", Json{{"latestVersion", "2.0.0"}, {"pageUrl", c.page}}.dump());
        EXPECT_EQ(check_updates(s, "1.0.0", true).value("pageUrl", ""), c.shown) << c.page;
    }
}

TEST(CheckUpdates, AnyFailureGivesTheShortRecord) {
    HttpsServer server;
    TempDir t;
    Settings s = server.settings(t.path());
    // The short record has no version and no reason, only the page where the user can go instead.
    // It is the same text for each failure below.
    const std::string failed = R"({"ok":false,"pageUrl":"https://ostrel.example/quietfile/windows/"})";
    struct Case {
        const char* what;
        std::string url;
        const char* body;
    };
    // A null body leaves feed.json alone, because those addresses fail before its content could
    // matter. The byte \xff cannot occur in UTF-8, so that case fails although the rest looks like
    // JSON.
    const Case cases[] = {
        {"HTTP error status", server.url("/status/503"), nullptr},
        {"not found", server.url("/file/missing.json"), nullptr},
        {"not JSON", server.url("/file/feed.json"), "<html>maintenance</html>"},
        {"not an object", server.url("/file/feed.json"), R"(["1.2.0"])"},
        {"not UTF-8", server.url("/file/feed.json"), "{\"latestVersion\": \"1.2\xff\"}"},
        {"too long", server.url("/bytes/2000000"), nullptr},
        {"no server", "https://127.0.0.1:1/feed.json", nullptr},
        {"plain http", "http://127.0.0.1:" + std::to_string(server.port()) + "/file/feed.json", nullptr},
    };
    for (const auto& c : cases) {
        if (c.body) server.put_file("feed.json", c.body);
        // Each case changes a copy, so that its address does not carry over into `s`, which the
        // checks after the loop still use.
        Settings cs = s;
        cs.feed_url = c.url;
        EXPECT_EQ(check_updates(cs, "1.0", true).dump(), failed) << c.what;
    }
    // Certificates are checked: without the test's trust list the server is a stranger.
    server.put_file("feed.json", R"({"latestVersion": "2.0"})");
    // The feed written just before is accepted further down, so here only the missing certificate
    // can cause the failure.
    Settings system_trust = s;
    system_trust.ca_file.clear();
    EXPECT_EQ(check_updates(system_trust, "1.0", true).dump(), failed);
    // Ordinary redirects of the feed are followed, as far as they stay on the allowed hosts: the
    // server's certificate is good for "localhost" too, but that host is not one of them.
    Settings moved = s;
    // This redirect leads to the same feed on the same host and succeeds, which shows that the
    // refusals below come from where the redirect points and not from redirecting as such.
    moved.feed_url = server.url("/redirect?to=/file/feed.json");
    EXPECT_EQ(check_updates(moved, "1.0", true).value("ok", false), true);
    struct Redirect {
        const char* what;
        std::string to;
    };
    // The endings "?away" and "?plain" mark these targets in the server's log. The first request
    // of each case begins with "/redirect?", so the last loop, which looks for paths that begin
    // with "/file/feed.json?", finds only redirects that were followed.
    const Redirect redirects[] = {
        {"another host", "https://localhost:" + std::to_string(server.port()) + "/file/feed.json?away"},
        {"plain http", "http://127.0.0.1:" + std::to_string(server.port()) + "/file/feed.json?plain"},
    };
    for (const auto& r : redirects) {
        Settings away = s;
        away.feed_url = server.url("/redirect?to=" + r.to);
        EXPECT_EQ(check_updates(away, "1.0", true).dump(), failed) << r.what;
    }
    // Nothing was asked of the other places.
    for (const auto& seen : server.requests()) EXPECT_NE(seen.rfind("/file/feed.json?", 0), 0u) << seen;
}

}  // namespace
}  // namespace quietfile::updater
