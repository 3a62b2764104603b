/*
 * Pins down how version text is parsed, ordered and read from files, and what a copy run from the
 * build tree reports about itself. The parsing and ordering tests walk tables of literal cases and
 * print the inputs on failure, so the failing row can be found. The file lookup works in its own
 * temporary folder, while the last two tests read the build's real version and settings.
 */
#include <gtest/gtest.h>

#include "tests/support/support.h"
#include "updater/updater.h"

namespace quietfile::updater {
namespace {

using testing::TempDir;
using testing::write_text;

// The table sets the limit for a part between 999999999, which parses, and 1000000000, which does
// not. Longer digit runs must give nullopt instead of overflowing.
TEST(ParseVersion, OnlyReleaseNumbersAsTheProjectWritesThem) {
    struct Case {
        const char* text;
        std::optional<Version> version;
    };
    const Case cases[] = {
        {"1.0.10", Version{1, 0, 10}},
        {"0.0.0", Version{0, 0, 0}},
        {"999999999.0.1", Version{999999999, 0, 1}},
        {"1.2.0-rc1", std::nullopt},
        {"1.2.0+build7", std::nullopt},
        {"1.2", std::nullopt},
        {"1.2.0.0", std::nullopt},
        {"v1.2.0", std::nullopt},
        {" 1.2.0", std::nullopt},
        {"1.02.0", std::nullopt},
        {"1..2", std::nullopt},
        {"1.2.", std::nullopt},
        {"", std::nullopt},
        {"1.99999999999999999999999.0", std::nullopt},
        {"1000000000.0.0", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_version(c.text), c.version) << c.text;
}

// Parts compare as numbers from the left, so 1.10.0 beats 1.9.9 although it sorts lower as text.
// When neither side parses, as with 1.0 against 0.9, the answer is false.
TEST(IsNewer, AnythingButAReleaseNumberIsOrderedBelow) {
    struct Case {
        const char* candidate;
        const char* current;
        bool newer;
    };
    const Case cases[] = {
        {"1.0.10", "1.0.9", true},
        {"1.4.2", "1.4.2", false},
        {"1.10.0", "1.9.9", true},
        {"2.0.0", "10.0.0", false},
        // Suffixes and long numbers once counted as newer; none is a release.
        {"1.2.0-rc1", "1.2.0", false},
        {"1.2.0+build7", "1.2.0", false},
        {"1.2.0.1", "1.2.0", false},
        {"99999999999999999999999", "1.0.0", false},
        {"", "1.0.0", false},
        // A current version that is no release number is older than every release.
        {"1.0.0", "1.0", true},
        {"1.0.0", "1.0.0-dev", true},
        {"1.0", "0.9", false},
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

    EXPECT_EQ(read_version(
                  {t / "missing" / "VERSION", t / "c" / "VERSION", t / "a" / "VERSION", t / "b" / "VERSION"}),
              "1.4.2");
    // The fallback has only two parts, so by the table above any release counts as newer than it.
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
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(s.feed_url.rfind("https://", 0), 0u);
    EXPECT_NE(s.feed_url.find("/dl/quietfile/windows-latest.json"), std::string::npos);
    EXPECT_NE(s.page_fallback.find("/quietfile/windows/"), std::string::npos);
    EXPECT_TRUE(s.ca_file.empty());
    for (const auto& h : s.allowed_hosts) {
        EXPECT_NE(h, "127.0.0.1");
        EXPECT_NE(h, "localhost");
        // The URL check lowers the address's host but compares list entries as they stand, so an
        // entry with a capital could never match.
        EXPECT_EQ(h, [&] {
            std::string l = h;
            for (auto& c : l) c = char(std::tolower(static_cast<unsigned char>(c)));
            return l;
        }());
    }
    std::string site(site_host());
    // Hosts are matched whole, so the www name needs its own entry.
    EXPECT_NE(std::find(s.allowed_hosts.begin(), s.allowed_hosts.end(), site), s.allowed_hosts.end());
    EXPECT_NE(std::find(s.allowed_hosts.begin(), s.allowed_hosts.end(), "www." + site),
              s.allowed_hosts.end());
    EXPECT_FALSE(s.expected_signer_cn.empty());
}

}  // namespace
}  // namespace quietfile::updater
