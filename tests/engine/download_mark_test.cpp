/*
 * Checks how the mark a browser or Windows leaves on a downloaded file turns into report fields.
 * Raw bytes pass through decode_zone_text, which bounds their length, and the text then goes to
 * zone_fields_from_text, which finds the zone and the addresses. The first tests work on strings
 * alone and run on every system. The last one is chosen by platform and puts real marks on files,
 * in an alternate data stream on Windows and in extended attributes elsewhere, then reads them
 * back through _zone_identifier_fields.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/xattr.h>
#endif
#include <cerrno>
#include <cstring>

#include "engine/engine.h"
#include "engine/formats/pdf/pdf.h"
#include "engine/io/path_text.h"
#include "engine/mark/download_mark.h"
#include "tests/support/support.h"

namespace qe = quietfile::engine;
using quietfile::testing::TempDir;
using quietfile::testing::write_text;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Reduces the fields to key and value so that a table can list them, and checks on the way what
// holds for each field here: the group "History" and the sensitive flag. The order is kept, so the
// comparisons cover it too.
Pairs pairs(const std::vector<qe::Field>& fields) {
    Pairs out;
    for (auto& f : fields) {
        EXPECT_EQ(f.group, "History");
        EXPECT_TRUE(f.sensitive);
        out.emplace_back(f.key, f.value);
    }
    return out;
}

const char* NET = "Downloaded from the internet";

}  // namespace

// In these cases zones 3, 4 and 7 give a "yes" finding, while -1, 0 and 2 give only a neutral
// origin mark. Case, blanks around "=", a plus sign and leading zeros make no difference: "+03" is
// zone 3. An "about:internet" address is dropped, and a referrer equal to the download address is
// not listed twice.
TEST(DownloadMark, ZoneIdentifierText) {
    struct Case {
        const char* text;
        Pairs expected;
    } cases[] = {
        {"", {}},
        {"[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=https://example.com/a.jpg\r\n",
         {{NET, "yes — Windows marked this file (Internet zone)"},
          {"Downloaded from", "https://example.com/a.jpg"}}},
        {"[ZoneTransfer]\nzoneid = 4\n", {{NET, "yes — Windows marked this file (Restricted sites zone)"}}},
        {"ZoneId=0", {{NET, "Windows origin mark: Local machine"}}},
        {"ZoneId=2", {{NET, "Windows origin mark: Trusted sites"}}},
        {"ZoneId=-1", {{NET, "Windows origin mark: zone -1"}}},
        {"ZoneId=+03", {{NET, "yes — Windows marked this file (Internet zone)"}}},
        {"ZoneId=7", {{NET, "yes — Windows marked this file (zone 7)"}}},
        {"ZONEID\t=\t3  \r\n", {{NET, "yes — Windows marked this file (Internet zone)"}}},
        // Not a number: no zone finding, the addresses still count.
        {"ZoneId=three\nReferrerUrl=https://site/page\nHostUrl=https://site/f.zip\n",
         {{"Downloaded from", "https://site/f.zip"}, {"Download referrer", "https://site/page"}}},
        {"ZoneId=3.5\n", {}},
        {"ZoneIdentity=3\nZoneId =\n", {}},
        {"ZoneId=3\nHostUrl=ABOUT:internet\nReferrerUrl=https://site/page\n",
         {{NET, "yes — Windows marked this file (Internet zone)"},
          {"Download referrer", "https://site/page"}}},
        {"HostUrl=https://h/x\nReferrerUrl=https://h/x\n", {{"Downloaded from", "https://h/x"}}},
        // The first matching line wins.
        {"HostUrl=https://first\nHostUrl=https://second\n", {{"Downloaded from", "https://first"}}},
    };
    // The download address comes before the referrer even when the text has them the other way
    // round, as in the "ZoneId=three" case.
    for (auto& c : cases) EXPECT_EQ(pairs(qe::zone_fields_from_text(c.text)), c.expected) << c.text;
}

// A missing key and an empty value both give an empty string, so a caller can't tell them apart.
// The key must start its line and be followed by "=", with blanks allowed between; the value runs
// from the first "=", so "a=b" stays whole.
TEST(DownloadMark, ValueOfAKey) {
    struct Case {
        const char* text;
        const char* key;
        const char* value;
    } cases[] = {
        {"[ZoneTransfer]\r\nHostUrl = https://h/a b.jpg \t\r\n", "HostUrl", "https://h/a b.jpg"},
        {"hosturl=x", "HostUrl", "x"},
        {"HostUrl=\r\n", "HostUrl", ""},
        {"HostUrl:x\nHostUrlX=y\n", "HostUrl", ""},
        {" HostUrl=x", "HostUrl", ""},
        {"ReferrerUrl=a=b", "ReferrerUrl", "a=b"},
    };
    for (auto& c : cases) EXPECT_EQ(qe::_val(c.text, c.key), c.value) << c.text;
}

// In the first case 65,535 letters and the line break use up the limit, so the zone line starts
// just past it. In the second, 65,526 letters, the break and the 8 characters of "ZoneId=3" come
// to 65,535 and fit.
TEST(DownloadMark, OnlyTheFirst65536CharactersAreRead) {
    struct Case {
        std::string raw;
        bool seen;
    } cases[] = {
        {std::string(65536 - 1, 'x') + "\nZoneId=3\n", false},
        {std::string(65536 - 10, 'x') + "\nZoneId=3\n", true},
        // Characters, not bytes: 40,000 two-byte letters are well inside the limit.
        {[] {
             // This makes 80,000 bytes but only 40,000 characters, so a limit counted in bytes
             // would cut off the zone line.
             std::string s;
             for (int i = 0; i < 40000; ++i) s += "\xC3\xA9";
             return s + "\nZoneId=3\n";
         }(),
         true},
    };
    for (auto& c : cases) {
        auto text = qe::decode_zone_text(qe::as_bytes(c.raw));
        // One field is the zone finding alone, as no case has an address.
        EXPECT_EQ(qe::zone_fields_from_text(text).size(), c.seen ? 1u : 0u) << c.raw.size();
    }
    // Undecodable bytes become U+FFFD and do not hide the lines after them.
    EXPECT_EQ(qe::zone_fields_from_text(qe::decode_zone_text(qe::as_bytes("\xFF\xFE\nZoneId=3"))).size(), 1u);
}

#ifdef _WIN32
// The mark is the file's "Zone.Identifier" alternate data stream: inspect reports it, and a clean
// copy is a new file that carries none.
TEST(DownloadMark, WindowsAlternateDataStream) {
    TempDir dir;
    auto plain = dir / "plain.pdf";
    auto marked = dir / "marked.pdf";
    qe::_make_min_pdf(plain);
    qe::_make_min_pdf(marked);
    auto stream_of = [](const std::filesystem::path& p) {
        // The stream's name is the file's path with a suffix; joining wide strings avoids any
        // conversion of the path.
        return std::filesystem::path(p.wstring() + L":Zone.Identifier");
    };
    write_text(stream_of(marked), "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=https://example.com/a.pdf\r\n");

    EXPECT_TRUE(qe::_zone_identifier_fields(plain).empty());
    // A file that isn't there gives no fields rather than an error.
    EXPECT_TRUE(qe::_zone_identifier_fields(dir / "missing.pdf").empty());
    EXPECT_EQ(pairs(qe::_zone_identifier_fields(marked)),
              (Pairs{{NET, "yes — Windows marked this file (Internet zone)"},
                     {"Downloaded from", "https://example.com/a.pdf"}}));

    auto seen = qe::inspect(marked);
    ASSERT_TRUE(seen.ok) << seen.message;
    bool reported = false;
    // Other fields may be reported for the PDF as well, so it is enough that one of them has the
    // key.
    for (auto& f : seen.fields) reported |= f.key == NET;
    EXPECT_TRUE(reported);

    auto r = qe::scrub(marked);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_TRUE(qe::_zone_identifier_fields(quietfile::engine::path_from_utf8(r.out_path)).empty());
    EXPECT_FALSE(qe::_zone_identifier_fields(marked).empty());  // the source keeps its own
}
#else
TEST(DownloadMark, LinuxExtendedAttributes) {
    TempDir dir;
    auto plain = dir / "plain.jpg";
    auto marked = dir / "marked.jpg";
    auto browser = dir / "browser.jpg";
    // The content is no real JPEG and needn't be: only the attributes are read in this test.
    for (auto& p : {plain, marked, browser}) write_text(p, "data");
    auto set = [](const std::filesystem::path& p, const char* name, const std::string& v) {
        // Flags of 0 create the attribute or replace an existing one; the second round of values
        // for the browser file depends on the replacing.
        return ::setxattr(p.c_str(), name, v.data(), v.size(), 0) == 0;
    };
    // The first attribute set doubles as a probe, since some file systems take no user attributes.
    // Once it succeeds, later failures are real ones and are asserted.
    if (!set(marked, "user.Zone.Identifier",
             "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=https://example.com/a.jpg\r\n"))
        GTEST_SKIP() << "the file system refuses user extended attributes: " << std::strerror(errno);
    ASSERT_TRUE(set(browser, "user.xdg.origin.url", "https://cdn.example/p.jpg\n"));
    ASSERT_TRUE(set(browser, "user.xdg.referrer.url", "https://example.com/gallery"));

    EXPECT_TRUE(qe::_zone_identifier_fields(plain).empty());
    EXPECT_TRUE(qe::_zone_identifier_fields(dir / "missing.jpg").empty());
    EXPECT_EQ(pairs(qe::_zone_identifier_fields(marked)),
              (Pairs{{NET, "yes — Windows marked this file (Internet zone)"},
                     {"Downloaded from", "https://example.com/a.jpg"}}));
    // These attributes hold addresses but no zone, so there is no finding about the internet zone.
    // The line break stored after the first address is trimmed.
    EXPECT_EQ(pairs(qe::_zone_identifier_fields(browser)),
              (Pairs{{"Downloaded from", "https://cdn.example/p.jpg"},
                     {"Download referrer", "https://example.com/gallery"}}));

    // Both addresses are replaced, because one real address left in place would still give a
    // field.
    ASSERT_TRUE(set(browser, "user.xdg.origin.url", "about:internet"));
    ASSERT_TRUE(set(browser, "user.xdg.referrer.url", "about:internet"));
    EXPECT_TRUE(qe::_zone_identifier_fields(browser).empty());
}
#endif
