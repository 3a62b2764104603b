/*
 * Tests how version text is read, compared and found on disk, and which defaults the updater
 * starts from. parse_version reduces text to a list of numbers and is_newer orders two versions by
 * such numbers, while read_version picks the text from a list of candidate files. The last tests
 * look at the build itself: an uninstalled copy and its default settings.
 */
#include <gtest/gtest.h>

#include "tests/support/support.h"
#include "updater/updater.h"

namespace quietfile::updater {
namespace {

using testing::TempDir;
using testing::write_text;

// Whatever is not a digit merely separates runs, so "rc4" adds a 4 and leading zeros vanish. Text
// without digits gives a single 0, never an empty list.
TEST(ParseVersion, EveryRunOfDigitsInOrder) {
    struct Case {
        const char* text;
        std::vector<std::uint64_t> numbers;
    };
    const Case cases[] = {
        {"1.0.10", {1, 0, 10}},
        {"2.3 rc4", {2, 3, 4}},
        {"v01.002", {1, 2}},
        {"", {0}},
        {"beta", {0}},
        {"1..2", {1, 2}},
        // A run too long for a number saturates instead of wrapping round to something small.
        {"1.99999999999999999999999", {1, UINT64_MAX}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_version(c.text), c.numbers) << c.text;
}

TEST(IsNewer, ComparesNumbersWithTheShorterPaddedByZeros) {
    struct Case {
        const char* candidate;
        const char* current;
        bool newer;
    };
    const Case cases[] = {
        {"1.0.10", "1.0.9", true}, {"1.0", "1.0.0", false}, {"1.0.0", "1.0", false},
        {"1.2.0.1", "1.2", true},  {"2", "10", false},      {"10", "9.9.9", true},
        {"1.4.2", "1.4.2", false}, {"", "1.0", false},      {"1.0", "", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_newer(c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
}

TEST(ReadVersion, FirstNonEmptyCandidateTrimmedElseOnePointZero) {
    TempDir t;
    fs::create_directories(t / "a");
    fs::create_directories(t / "b");
    fs::create_directories(t / "c" / "VERSION");  // a folder of that name is not a version file
    write_text(t / "a" / "VERSION", " \n\t\n");   // an empty file passes on to the next candidate
    write_text(t / "b" / "VERSION", "  1.4.2\r\n");

    // The missing file, the folder and the blank file are passed over in turn before the fourth
    // candidate answers.
    EXPECT_EQ(read_version(
                  {t / "missing" / "VERSION", t / "c" / "VERSION", t / "a" / "VERSION", t / "b" / "VERSION"}),
              "1.4.2");
    EXPECT_EQ(read_version({t / "missing" / "VERSION", t / "a" / "VERSION"}), "1.0");
    EXPECT_EQ(read_version({}), "1.0");
}

TEST(SelfUpdate, ABuildTreeIsNotAnInstalledCopy) {
    EXPECT_FALSE(is_packaged());
    EXPECT_FALSE(can_self_update());
    EXPECT_FALSE(app_version().empty());
}

TEST(DefaultSettings, AllowOnlyTheMakersHostsOverHttps) {
    Settings s = default_settings();
    EXPECT_EQ(s.feed_url.rfind("https://", 0), 0u);
    EXPECT_NE(s.feed_url.find("/dl/quietfile/windows-latest.json"), std::string::npos);
    EXPECT_NE(s.page_fallback.find("/quietfile/windows/"), std::string::npos);
    EXPECT_TRUE(s.ca_file.empty());
    for (const auto& h : s.allowed_hosts) {
        EXPECT_NE(h, "127.0.0.1");
        EXPECT_NE(h, "localhost");
        // Compares each host with a lower-case copy of itself, so an entry with capitals fails.
        // The cast keeps tolower defined for bytes above 127.
        EXPECT_EQ(h, [&] {
            std::string l = h;
            for (auto& c : l) c = char(std::tolower(static_cast<unsigned char>(c)));
            return l;
        }());
    }
    std::string site(site_host());
    // Ties the allowed hosts to the host set for the build: it and its www form must both be
    // listed.
    EXPECT_NE(std::find(s.allowed_hosts.begin(), s.allowed_hosts.end(), site), s.allowed_hosts.end());
    EXPECT_NE(std::find(s.allowed_hosts.begin(), s.allowed_hosts.end(), "www." + site),
              s.allowed_hosts.end());
    EXPECT_FALSE(s.expected_signer_cn.empty());
}

}  // namespace
}  // namespace quietfile::updater
