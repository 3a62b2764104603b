/*
 * Feeds hand-built MP4 boxes to the reader and compares the findings, flattened to text rows, with
 * exact lists in exact order. The time formatter, the text decoders and the key classifier are
 * called directly with tables of inputs, whole movie boxes go through inspect_moov without a file,
 * and two tests write real files and go through inspect. The tests share no state, so they can run
 * in any order. The rule behind the odd cases is that bad or unknown input yields fewer findings
 * and not an error, except when the movie box itself is cut short.
 */
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/formats/mp4/mp4_reader.h"
#include "tests/mp4/mp4_fixture.h"
#include "tests/support/support.h"

namespace qe = quietfile::engine;
using mp4test::box;
using mp4test::Bytes;
using mp4test::cat;
using mp4test::text;
using quietfile::testing::TempDir;
using quietfile::testing::write_bytes;
using namespace std::string_view_literals;

namespace {

// "Group|Label|value" per finding, in order.
std::vector<std::string> rows(const std::vector<qe::Field>& fields) {
    std::vector<std::string> out;
    for (auto& f : fields) out.push_back(f.group + "|" + f.key + "|" + f.value);
    return out;
}

// Takes only the payload and adds the "moov" header itself, so a case can list the child boxes it
// cares about and skip the file, its type box and its media.
std::vector<std::string> moov_rows(const Bytes& moov_payload) {
    return rows(qe::inspect_moov(box("moov", moov_payload)));
}

using Rows = std::vector<std::string>;

}  // namespace

TEST(Mp4Reader, DefaultClipRevealsLocationMakeAndCreationDate) {
    TempDir dir;
    Bytes file = mp4test::clip_file();
    // Pins the fixture: 24 bytes before the movie box, 171 for the movie box and 4104 after it.
    // The cleaning tests rely on these offsets, so a changed fixture fails here first.
    ASSERT_EQ(file.size(), 4299u);
    // The same bytes under four names, one with an upper-case extension, must give the same rows.
    for (const char* name : {"clip.mp4", "clip.M4A", "clip.mov", "clip.m4v"}) {
        write_bytes(dir / name, file);
        auto r = qe::inspect(dir / name);
        ASSERT_TRUE(r.ok) << name << ": " << r.message;
        EXPECT_EQ(rows(r.fields),
                  (Rows{"Location|GPS location|+38.6270-090.1994/", "Device|Device make|Apple",
                        "Timestamps|Creation date|2024-05-31 11:33:20 UTC"}))
            << name;
        EXPECT_TRUE(r.scrubbable);
    }
}

TEST(Mp4Reader, ContainerTimes) {
    // Container times count seconds from 1904 and Unix times from 1970; this constant is the
    // distance, 2,082,844,800. So 3,800,000,000 becomes Unix time 1,717,155,200, which is
    // 2024-05-31 11:33:20 UTC.
    const std::uint64_t unix0 = qe::MP4_EPOCH_TO_UNIX;
    struct Case {
        std::uint64_t seconds;
        const char* text;
    } cases[] = {
        {0, ""},
        {3'800'000'000ull, "2024-05-31 11:33:20 UTC"},
        {unix0 + 31'535'999, ""},  // 1970-12-31 23:59:59
        {unix0 + 31'536'000, "1971-01-01 00:00:00 UTC"},
        {unix0 + 951'782'400, "2000-02-29 00:00:00 UTC"},
        {unix0 + 253'402'300'799ull, "9999-12-31 23:59:59 UTC"},
        {unix0 + 253'402'300'800ull, ""},
        {UINT64_MAX, ""},
    };
    // The accepted range is 1971-01-01 through the last second of 9999, both ends included, and an
    // empty string means "no date". The largest 64-bit value checks that the arithmetic does not
    // wrap round into a believable date, and 2000-02-29 checks the leap day of a century year.
    for (auto& c : cases) EXPECT_EQ(qe::_mp4_time(c.seconds), c.text) << c.seconds;

    // The header's version chooses the width; a header too short to hold the times is skipped.
    EXPECT_EQ(moov_rows(mp4test::mvhd(3'800'000'000ull + 86400, 1)),
              Rows{"Timestamps|Creation date|2024-06-01 11:33:20 UTC"});
    EXPECT_EQ(moov_rows(mp4test::mvhd(1'000'000'000ull, 0)), Rows{});  // 1935
    Bytes short_mvhd = mp4test::mvhd(3'800'000'000ull);
    // Leaves 19 payload bytes after the 8-byte box header. The next line rewrites the size field
    // to 27 to match, so the box is well formed and merely short. One byte is enough because the
    // box was 108 bytes long and the upper three size bytes are already zero.
    short_mvhd.resize(8 + 19);
    short_mvhd[3] = 8 + 19;
    EXPECT_EQ(moov_rows(short_mvhd), Rows{});
}

TEST(Mp4Reader, UserDataTextForms) {
    // A text run is a 16-bit length, a 16-bit language code and then the text; one atom may hold
    // several runs back to back.
    Bytes two_runs = cat({qe::mp4_udta_text("first"), qe::mp4_udta_text("second")});
    Bytes nested = mp4test::data_box(1, text("Canon"));
    struct Case {
        const char* name;
        Bytes payload;
        std::vector<std::string> texts;
    } cases[] = {
        {"text runs", two_runs, {"first", "second"}},
        {"run cut short keeps the runs before",
         cat({qe::mp4_udta_text("ok"), Bytes{0, 9, 0, 0, 'x'}}),
         {"ok"}},
        {"nested data box", nested, {"Canon"}},
        {"nested data box, empty", mp4test::data_box(1, text("\0\0"sv)), {}},
        {"bare text", text("\0 Pixel 7 \0"sv), {"Pixel 7"}},
        {"bare text with a line break", text("\0\0line\nbreak"sv), {}},
        {"bare text with a tab", text("\0\0a\tb"sv), {}},
        {"bare text, invalid UTF-8 is replaced", text("\0\0ab\xFF"sv), {"ab\xEF\xBF\xBD"}},
        {"nothing", Bytes{}, {}},
    };
    // The payload does not say which form it uses, so the reader has to work it out. In the "Pixel
    // 7" case the first two bytes, read as a run length, would claim 32 bytes of an 11-byte
    // payload, so the text is taken as bare. Bare text holding a control character such as a tab
    // is dropped whole.
    for (auto& c : cases) EXPECT_EQ(qe::_udta_texts(c.payload), c.texts) << c.name;
}

TEST(Mp4Reader, DataBoxValues) {
    // Builds big-endian UTF-16 without a byte order mark, since the type number in the data box
    // already names the encoding.
    auto utf16 = [](std::u16string_view s) {
        Bytes b;
        for (char16_t c : s) qe::put_be16(b, std::uint16_t(c));
        return b;
    };
    struct Case {
        const char* name;
        Bytes payload;
        std::string value;
    } cases[] = {
        {"UTF-8, NULs and spaces stripped", mp4test::data_box(1, text("\0 Title \0"sv)), "Title"},
        {"UTF-16", mp4test::data_box(2, utf16(u"Ürün")), "Ürün"},
        {"type byte above 24 bits ignored", mp4test::data_box(0x05000001, text("x")), "x"},
        {"integer, one byte", mp4test::data_box(21, Bytes{7}), "7"},
        {"integer, eight bytes", mp4test::data_box(22, Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
         "18446744073709551615"},
        {"nine-byte integer skipped for the next box",
         cat({mp4test::data_box(21, Bytes(9, 1)), mp4test::data_box(1, text("next"))}), "next"},
        {"empty text stops the search", cat({mp4test::data_box(1, {}), mp4test::data_box(1, text("later"))}),
         ""},
        {"other types and boxes skipped",
         cat({box("name", text("nope")), mp4test::data_box(13, text("jpeg")), box("data", Bytes(7, 0)),
              mp4test::data_box(1, text("yes"))}),
         "yes"},
        {"no data box", box("mean", text("com.apple.iTunes")), ""},
    };
    // The first usable data box decides the value. A box is passed over when its type is not
    // handled, when an integer is wider than eight bytes, or when 7 bytes cannot hold the 8 that
    // come before the value. An empty text box does count as an answer, so "later" is never
    // reached. For the type, 0x05000001 masked to 24 bits is 1, plain UTF-8.
    for (auto& c : cases) EXPECT_EQ(qe::_ilst_data_text(c.payload), c.value) << c.name;
}

TEST(Mp4Reader, KeyedMetadata) {
    struct Case {
        const char* key;
        const char* group;  // "" when not shown
        const char* label;
    } cases[] = {
        {"com.apple.quicktime.location.ISO6709", "Location", "GPS location"},
        {"com.apple.quicktime.location.accuracy.horizontal", "Location", "GPS location"},
        {"com.apple.quicktime.LOCATION.name", "Location", "GPS location"},
        {"com.apple.quicktime.make", "Device", "Device make"},
        {"com.apple.quicktime.Model", "Device", "Device model"},
        {"com.apple.quicktime.software", "Device", "Software"},
        {"com.apple.quicktime.creationdate", "Timestamps", "Creation date"},
        {"com.apple.quicktime.author", "Identity", "Author / artist"},
        {"com.apple.quicktime.artist", "Identity", "Author / artist"},
        {"com.apple.quicktime.copyright", "Identity", "Copyright"},
        {"com.apple.quicktime.title", "Other", "Title"},
        {"com.apple.quicktime.description", "Other", "Description"},
        {"title", "", ""},
        {"com.apple.quicktime.make.note", "", ""},
        {"", "", ""},
    };
    for (auto& c : cases) {
        // An unknown key gives no result, which is compared as a bare "|" and so matches the rows
        // with empty group and label. "location" counts anywhere in the key and in any letter
        // case, while "make" followed by ".note" is not a make.
        auto got = qe::_classify_mdta(c.key);
        EXPECT_EQ(got ? std::string(got->group) + "|" + std::string(got->label) : "|",
                  std::string(c.group) + "|" + c.label)
            << c.key;
    }

    // Items are found by their key index; unknown indices, unshown keys and empty values give
    // nothing.
    Bytes meta = mp4test::mdta_meta(
        {"com.apple.quicktime.location.ISO6709", "com.apple.quicktime.make", "com.apple.quicktime.comment",
         "com.apple.quicktime.model"},
        {{1, "+48.8577+002.2950/"}, {2, "Apple"}, {3, "hello"}, {4, "  "}, {9, "orphan"}, {0, "zero"}});
    // Key indices start at 1, so 0 points at nothing and 9 lies beyond the four keys. Item 3 names
    // a key that is not shown, and item 4 is empty once its spaces are stripped.
    EXPECT_EQ(moov_rows(meta),
              (Rows{"Location|GPS location|+48.8577+002.2950/", "Device|Device make|Apple"}));
    // The same box inside the user data is read too.
    EXPECT_EQ(moov_rows(box("udta", meta)),
              (Rows{"Location|GPS location|+48.8577+002.2950/", "Device|Device make|Apple"}));
}

TEST(Mp4Reader, ItemListsUserDataAndTracks) {
    Bytes ilst = mp4test::mdir_meta(
        {{"\xA9nam", "Holiday"}, {"aART", "Jane Roe"}, {"\xA9too", "Lavf"}, {"tmpo", "120"}});
    EXPECT_EQ(moov_rows(box("udta", ilst)),
              (Rows{"Other|Title|Holiday", "Identity|Author / artist|Jane Roe", "Device|Software|Lavf"}));
    // A metadata box without a handler is read as an item list of codes as well.
    Bytes no_hdlr = box("meta", cat({Bytes(4, 0), box("ilst", box("\xA9"
                                                                  "day",
                                                                  mp4test::data_box(1, text("2024"))))}));
    // The code above is written as two literals because in "\xA9day" the letters d and a would be
    // read as more hex digits. The same goes for the "ART" atoms.
    EXPECT_EQ(moov_rows(no_hdlr), Rows{"Timestamps|Creation date|2024"});

    // "loci" gives the fixed text whatever it holds; every run of a text atom is a finding;
    // unknown atoms are ignored.
    Bytes udta = box("udta", cat({box("loci", Bytes(3, 0)),
                                  box("\xA9"
                                      "ART",
                                      cat({qe::mp4_udta_text("A"), qe::mp4_udta_text("B")})),
                                  mp4test::udta_atom("\xA9zzz", "ignored")}));
    // The "loci" payload is only 3 bytes, too few to parse, which shows that its presence alone
    // makes the finding.
    EXPECT_EQ(moov_rows(udta), (Rows{"Location|GPS location|location data present (3GPP loci)",
                                     "Identity|Author / artist|A", "Identity|Author / artist|B"}));

    // A track's first direct user-data box is read; one inside its media box is not.
    Bytes trak =
        box("trak", cat({box("tkhd", Bytes(84, 0)), box("udta", mp4test::udta_atom("\xA9mod", "iPhone 15")),
                         box("mdia", box("udta", mp4test::udta_atom("\xA9mak", "hidden")))}));
    // The zeroed track header adds no date row. The user data in the media box is not shown here,
    // yet the cleaner does free it.
    EXPECT_EQ(moov_rows(trak), Rows{"Device|Device model|iPhone 15"});
}

TEST(Mp4Reader, MalformedBoxKeepsWhatCameBefore) {
    // The second atom claims more bytes than its parent holds: the user-data walk stops there,
    // the movie box's own walk goes on.
    Bytes broken;
    // The atom claims 200 bytes but only 17 follow: 8 of header, 4 of run header and 5 of text.
    qe::put_be32(broken, 200);
    qe::put(broken, "\xA9mak");
    qe::put(broken, qe::mp4_udta_text("Apple"));
    Bytes udta = box("udta", cat({mp4test::udta_atom("\xA9xyz", "+1+2/"), broken}));
    Bytes payload = cat({udta, mp4test::mvhd(3'800'000'000u)});
    // The location came before the bad atom and is kept, "Apple" inside it is not, and the movie
    // header after the user data is still read.
    EXPECT_EQ(moov_rows(payload),
              (Rows{"Location|GPS location|+1+2/", "Timestamps|Creation date|2024-05-31 11:33:20 UTC"}));

    // Loaded bytes that no longer hold the whole movie box cannot be parsed.
    Bytes moov = box("moov", payload);
    moov.resize(moov.size() - 10);
    // A plain try block is used so that the message can be compared as well as the exception type;
    // the size field still claims the ten bytes that were cut.
    try {
        qe::inspect_moov(moov);
        ADD_FAILURE() << "cut movie box parsed";
    } catch (const qe::Unreadable& e) {
        EXPECT_EQ(std::string(e.what()), "Quietfile couldn't parse this media file.");
    }

    TempDir dir;
    Bytes file = cat({mp4test::ftyp(), box("moov", cat({udta, box("mvhd", Bytes(4, 0))})), box("mdat")});
    write_bytes(dir / "a.mp4", file);
    // The same rules through a real file: a movie header of 4 bytes gives no date but does not
    // make the file unreadable.
    auto r = qe::inspect(dir / "a.mp4");
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(rows(r.fields), Rows{"Location|GPS location|+1+2/"});
}
