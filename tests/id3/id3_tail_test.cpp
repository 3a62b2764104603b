// The tag blocks outside the leading ID3v2 tag (APEv2, Lyrics3, ID3v1), extended ID3v2 headers
// and legacy text, on whole files built here: what the reader reveals, what the clean copy keeps.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/engine.h"
#include "engine/formats/id3/id3.h"
#include "tests/support/support.h"

namespace qe = quietfile::engine;
namespace fs = std::filesystem;
using namespace std::string_literals;
using qe::Bytes;
using quietfile::testing::read_bytes;
using quietfile::testing::TempDir;
using quietfile::testing::write_bytes;

namespace {

Bytes b(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// MPEG frame headers over noise, so the audio is no run of zeros a wrong cut could hide in.
Bytes audio(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = (i % 417 == 0) ? 0xFF : (i % 417 == 1) ? 0xFB : std::uint8_t(rng());
    return out;
}

struct Row {
    std::string group, key, value;
    bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Row& r) {
    return os << "{" << r.group << ", " << r.key << ", " << r.value << "}";
}

std::vector<Row> rows(const qe::InspectResult& r) {
    std::vector<Row> out;
    for (auto& f : r.fields) out.push_back({f.group, f.key, f.value});
    return out;
}

bool contains(const Bytes& hay, std::string_view needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

const Bytes COVER = cat({b("front.jpg\0"s), audio(3000, 9)});

qe::ApeEntry text_item(std::string key, std::string_view value) { return {std::move(key), b(value)}; }

// Version 1 has no binary items: "Blob" is left out there.
Bytes ape(bool header, std::uint32_t version = 2000) {
    std::vector<qe::ApeEntry> items = {text_item("Artist", "Ape Artist"),
                                       text_item("Album Artist", "Ape Band"),
                                       text_item("COMPOSER", "Ape Composer"),
                                       text_item("Conductor", "Ape Conductor"),
                                       text_item("Publisher", "Ape Label"),
                                       text_item("Copyright", "Ape Rights"),
                                       text_item("Title", "Ape Title"),
                                       text_item("Album", "Ape Album"),
                                       text_item("Genre", "Ape Genre"),
                                       text_item("Comment", "Ape Comment"),
                                       text_item("REPLAYGAIN_TRACK_GAIN", "-6.54 dB"),
                                       text_item("Catalog", "Ape Catalog"),
                                       {"Cover Art (Front)", COVER, 2}};
    if (version == 2000) items.push_back({"Blob", b("\1\2\3"), 2});
    return qe::ape_tag(items, header, version);
}

const std::vector<Row> APE_ROWS = {
    {"Identity", "Artist", "Ape Artist"},
    {"Identity", "Album artist", "Ape Band"},
    {"Identity", "Composer", "Ape Composer"},
    {"Identity", "Conductor", "Ape Conductor"},
    {"Identity", "Publisher", "Ape Label"},
    {"Identity", "Copyright", "Ape Rights"},
    {"History", "APEv2 tag", "present"},
    {"Other", "Title", "Ape Title"},
    {"Other", "Album", "Ape Album"},
    {"Other", "Genre", "Ape Genre"},
    {"Other", "Comment", "Ape Comment"},
    {"Other", "Volume normalisation (ReplayGain)", "REPLAYGAIN_TRACK_GAIN: -6.54 dB"},
    {"Other", "APEv2 item", "Catalog: Ape Catalog"},
    {"Other", "Embedded artwork", "present"},
    {"Other", "APEv2 binary item", "Blob"},
};

Bytes lyrics() {
    return qe::lyrics3v2_block({{"EAR", "Lyr Artist"},
                                {"AUT", "Lyr Author"},
                                {"ETT", "Lyr Title"},
                                {"EAL", "Lyr Album"},
                                {"INF", "Lyr Info"},
                                {"LYR", "[00:01]Lyr words"},
                                {"IMG", "cover.jpg||"}});
}

const std::vector<Row> LYRICS_ROWS = {
    {"Identity", "Artist", "Lyr Artist"},    {"Identity", "Author", "Lyr Author"},
    {"History", "Lyrics3 tag", "present"},   {"Other", "Title", "Lyr Title"},
    {"Other", "Album", "Lyr Album"},         {"Other", "Information", "Lyr Info"},
    {"Other", "Lyrics", "[00:01]Lyr words"}, {"Other", "Lyrics3 field", "IMG: cover.jpg||"},
};

// Lyrics3 v1 has no fields besides its words.
const std::vector<Row> LYRICS1_ROWS = {{"History", "Lyrics3 tag", "present"},
                                       {"Other", "Lyrics", "Lyr v1 words"}};

Bytes v1() { return qe::id3v1_trailer("V1 Title", "V1 Artist", "V1 Album", "1999", "V1 Comment", 3, 13); }

const std::vector<Row> V1_ROWS = {
    {"Identity", "Artist", "V1 Artist"}, {"History", "ID3v1 tag", "legacy tag present"},
    {"Timestamps", "Year", "1999"},      {"Other", "Title", "V1 Title"},
    {"Other", "Album", "V1 Album"},      {"Other", "Comment", "V1 Comment"},
    {"Other", "Genre", "(13)"},
};

// The planted texts that must not survive in a clean copy.
constexpr std::string_view PLANTED[] = {"Ape ", "Lyr ", "V1 ", "APETAGEX", "LYRICS", "TAG", "ID3"};

}  // namespace

// Each layout: the file around a fixed piece of audio, the rows its blocks must reveal, and the
// clean copy, which must be exactly the audio with no planted text left.
TEST(Id3Tail, BlocksInEveryOrderAreRevealedAndRemoved) {
    const Bytes a = audio(20000, 1);
    const Bytes id3 = qe::id3_tag(qe::_text("TPE1", "Lead Artist"));
    const Row lead = {"Identity", "Artist", "Lead Artist"};
    auto with = [](std::initializer_list<const std::vector<Row>*> sets) {
        std::vector<Row> out;
        for (auto* s : sets) out.insert(out.end(), s->begin(), s->end());
        return out;
    };
    struct Case {
        const char* what;
        Bytes file;
        std::vector<Row> want;
        std::string name = "song.mp3";
    } cases[] = {
        {"APE with header, Lyrics3, ID3v1", cat({id3, a, ape(true), lyrics(), v1()}),
         with({&APE_ROWS, &LYRICS_ROWS, &V1_ROWS})},
        {"Lyrics3, APE without header, ID3v1", cat({a, lyrics(), ape(false), v1()}),
         with({&APE_ROWS, &LYRICS_ROWS, &V1_ROWS}), "song.aac"},
        {"APE with header at the very end", cat({id3, a, ape(true)}), APE_ROWS},
        {"APE without header at the very end", cat({a, ape(false)}), APE_ROWS},
        {"APE version 1 at the end", cat({a, ape(false, 1000)}), {APE_ROWS.begin(), APE_ROWS.end() - 1}},
        {"Lyrics3 at the very end", cat({a, lyrics()}), LYRICS_ROWS},
        {"APE with header before the audio", cat({id3, ape(true), a, v1()}), with({&APE_ROWS, &V1_ROWS})},
        {"Lyrics3 v1 before ID3v1", cat({a, qe::lyrics3v1_block("Lyr v1 words"), v1()}),
         with({&LYRICS1_ROWS, &V1_ROWS})},
        {"an ID3v1 trailer inside the stack", cat({a, v1(), ape(false)}), with({&APE_ROWS, &V1_ROWS})},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_bytes(dir / c.name, c.file);
        auto r = qe::inspect(dir / c.name);
        ASSERT_TRUE(r.ok) << r.message;
        std::vector<Row> got = rows(r);
        std::vector<Row> want = c.want;
        if (contains(c.file, "Lead Artist")) want.push_back(lead);
        for (const Row& w : want) EXPECT_NE(std::find(got.begin(), got.end(), w), got.end()) << w;
        // Nothing else: every row comes from a planted value.
        for (const Row& g : got) EXPECT_NE(std::find(want.begin(), want.end(), g), want.end()) << g;

        auto s = qe::scrub(dir / c.name);
        ASSERT_TRUE(s.ok) << s.message;
        Bytes clean = read_bytes(s.out_path);
        EXPECT_TRUE(clean == a) << clean.size() << " bytes instead of " << a.size();
        for (auto p : PLANTED) EXPECT_FALSE(contains(clean, p)) << p;
        EXPECT_TRUE(qe::inspect(s.out_path).fields.empty());
        EXPECT_TRUE(read_bytes(dir / c.name) == c.file);
    }
}

// A block whose size claims more than is there, or whose structure does not confirm it, is
// left alone with everything before it; the blocks after it still go, and no audio is lost.
TEST(Id3Tail, DoubtfulBlocksAreKept) {
    const Bytes a = audio(5000, 2);
    auto patched = [](Bytes bytes, std::size_t at, std::string_view with) {
        std::copy(with.begin(), with.end(), bytes.begin() + std::ptrdiff_t(at));
        return bytes;
    };
    auto le32 = [](std::uint32_t v) {
        return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
    };
    const Bytes good_ape = ape(false);
    const std::size_t foot = good_ape.size() - qe::APE_HEADER_LEN;
    const Bytes good_lyrics = lyrics();
    const std::size_t lsize = good_lyrics.size() - qe::LYRICS2_END_LEN;
    const Bytes ape_start = ape(true);
    struct Case {
        const char* what;
        Bytes kept;  // the bytes after the audio that the clean copy keeps
        Bytes removed;
    } cases[] = {
        {"APE size larger than the file", patched(good_ape, foot + 12, le32(0x7FFFFFF0)), v1()},
        {"APE size reaching into the audio",
         patched(good_ape, foot + 12, le32(std::uint32_t(good_ape.size() + 100))), v1()},
        {"APE item count too high", patched(good_ape, foot + 16, le32(15)), v1()},
        {"APE item count huge", patched(good_ape, foot + 16, le32(0xFFFFFFFF)), v1()},
        {"APE item size past the footer", patched(good_ape, 0, le32(0x10000000)), v1()},
        {"APE claims a header that is not there", patched(good_ape, foot + 23, "\x80"), v1()},
        {"APE unknown version", patched(good_ape, foot + 8, le32(3000)), {}},
        {"Lyrics3 size larger than the file", patched(good_lyrics, lsize, "999999"), v1()},
        {"Lyrics3 size off by one", patched(good_lyrics, lsize, "000" + std::to_string(lsize - 1)), v1()},
        {"Lyrics3 size not digits", patched(good_lyrics, lsize, "00x100"), v1()},
        {"Lyrics3 v1 without its start", cat({b("LYRICSBEGAN la"), b("LYRICSEND")}), v1()},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_bytes(dir / "a.mp3", cat({a, c.kept, c.removed}));
        auto r = qe::inspect(dir / "a.mp3");
        ASSERT_TRUE(r.ok) << r.message;
        auto s = qe::scrub(dir / "a.mp3");
        ASSERT_TRUE(s.ok) << s.message;
        EXPECT_TRUE(read_bytes(s.out_path) == cat({a, c.kept}));
    }

    // A header before the audio that claims more than the file is no tag: the file stays whole.
    Bytes start_big = patched(ape_start, 12, le32(0x7FFFFFF0));
    Bytes start_short = patched(ape_start, 12, le32(std::uint32_t(ape_start.size() - 64)));
    for (const Bytes& head : {start_big, start_short}) {
        TempDir dir;
        write_bytes(dir / "a.mp3", cat({head, a}));
        auto s = qe::scrub(dir / "a.mp3");
        ASSERT_TRUE(s.ok) << s.message;
        EXPECT_TRUE(read_bytes(s.out_path) == cat({head, a}));
    }
}

TEST(Id3Tail, LayoutOnBytes) {
    // Nothing but blocks: no audio is left, and each piece is accounted for in order.
    Bytes blocks = cat({ape(true), lyrics(), v1()});
    qe::SpanSource src(blocks);
    auto layout = qe::_id3_layout(src);
    ASSERT_EQ(layout.blocks.size(), 3u);
    EXPECT_EQ(layout.blocks[0].kind, qe::TagKind::Ape);
    EXPECT_EQ(layout.blocks[1].kind, qe::TagKind::Lyrics3v2);
    EXPECT_EQ(layout.blocks[2].kind, qe::TagKind::Id3v1);
    EXPECT_EQ(layout.blocks[0].start, 0u);
    EXPECT_EQ(layout.blocks[0].end, layout.audio_start);
    EXPECT_EQ(layout.blocks[0].end, layout.blocks[1].start);
    EXPECT_EQ(layout.blocks[2].end, blocks.size());
    EXPECT_LE(layout.audio_end, layout.audio_start);

    // More stacked blocks than the walk takes: the rest count as audio.
    Bytes many = audio(100, 3);
    for (std::size_t i = 0; i < qe::metadata::MAX_TAIL_BLOCKS + 4; ++i) many = cat({many, ape(false)});
    qe::SpanSource msrc(many);
    auto ml = qe::_id3_layout(msrc);
    EXPECT_EQ(ml.blocks.size(), qe::metadata::MAX_TAIL_BLOCKS);
    EXPECT_EQ(ml.audio_end, 100 + 4 * ape(false).size());

    // Lyrics3 fields: a malformed one ends the walk, the ones before stay.
    Bytes l = cat({b("LYRICSBEGIN"), b("EAR00003abc"), b("ETT0000"), b("x")});
    auto fields = qe::_lyrics3_fields(l);
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0].id, "EAR");
    EXPECT_TRUE(qe::_lyrics3_fields(b("LYRICSBEGIN"
                                      "EAR99999abc"))
                    .empty());
    EXPECT_TRUE(qe::_lyrics3_fields(b("LYRICSBEGAN")).empty());
}

// A tag in front of the frames: skipped by its size in either version's convention; one that
// does not fit ends the walk with nothing read.
TEST(Id3Tail, ExtendedHeaderIsSkipped) {
    Bytes artist4 = qe::_text("TPE1", "Ext Artist", 4);
    Bytes title4 = qe::_text("TIT2", "Ext Title", 4);
    Bytes artist3 = qe::_text("TPE1", "Ext Artist", 3);
    // Version 4: syncsafe size counting itself, one flag byte count, flags (here "tag is an update").
    Bytes ext4 = b("\0\0\0\x06\x01\x40"s);
    // Version 3: size without itself (6), flags, padding size.
    Bytes ext3 = b("\0\0\0\x06\0\0\0\0\0\0"s);
    // Version 3 with a CRC: size 10.
    Bytes ext3_crc = b("\0\0\0\x0a\x80\0\0\0\0\0\x12\x34\x56\x78"s);
    struct Case {
        const char* what;
        Bytes tag;
        std::vector<std::string> ids;
    } cases[] = {
        {"v2.4", qe::id3_tag(cat({ext4, artist4, title4}), 4, 0x40), {"TPE1", "TIT2"}},
        {"v2.4 with a size written the v2.3 way",
         qe::id3_tag(cat({b("\0\0\0\x06\x01\x40\0\0\0\0"s), artist4}), 4, 0x40),
         {"TPE1"}},
        {"v2.3", qe::id3_tag(cat({ext3, artist3, Bytes(30, 0)}), 3, 0x40), {"TPE1"}},
        {"v2.3 with CRC", qe::id3_tag(cat({ext3_crc, artist3}), 3, 0x40), {"TPE1"}},
        {"v2.4 size past the tag", qe::id3_tag(cat({b("\0\0\x7f\x7f\x01\x40"s), artist4}), 4, 0x40), {}},
        {"v2.3 size past the tag", qe::id3_tag(cat({b("\0\1\0\0\0\0\0\0\0\0"s), artist3}), 3, 0x40), {}},
        {"cut after the size", cat({b("ID3\4\0\x40\0\0\0\3"s), b("\0\0\0")}), {}},
        {"v2.2 compression bit", qe::id3_tag(qe::_text("TP1", "Ext", 2), 2, 0x40), {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> ids;
        for (auto& f : qe::_id3_frames(c.tag)) ids.push_back(f.id);
        EXPECT_EQ(ids, c.ids);
    }

    // On a whole file: the frames are revealed, and the clean copy is the audio.
    TempDir dir;
    Bytes a = audio(3000, 4);
    write_bytes(dir / "x.mp3", cat({cases[0].tag, a}));
    auto r = qe::inspect(dir / "x.mp3");
    EXPECT_EQ(rows(r),
              (std::vector<Row>{{"Identity", "Artist", "Ext Artist"}, {"Other", "Title", "Ext Title"}}));
    auto s = qe::scrub(dir / "x.mp3");
    ASSERT_TRUE(s.ok) << s.message;
    EXPECT_TRUE(read_bytes(s.out_path) == a);
}

// ID3v1 and ID3v2 text in encoding 0 is Latin-1: every byte is its own character.
TEST(Id3Tail, LegacyTextIsLatin1) {
    TempDir dir;
    Bytes a = audio(2000, 5);
    struct Case {
        const char* what;
        Bytes file;
        std::vector<Row> want;
    } cases[] = {
        {"ID3v1 only",
         cat({a, qe::id3v1_trailer("Caf\xe9 \xa9", "Bj\xf6rk \xff", "\xc0lbum", "2001", "na\xefve")}),
         {{"Identity", "Artist", "Bj\xc3\xb6rk \xc3\xbf"},
          {"History", "ID3v1 tag", "legacy tag present"},
          {"Timestamps", "Year", "2001"},
          {"Other", "Title", "Caf\xc3\xa9 \xc2\xa9"},
          {"Other", "Album", "\xc3\x80lbum"},
          {"Other", "Comment", "na\xc3\xafve"}}},
        {"ID3v2 encoding 0",
         cat({qe::id3_tag(
                  cat({qe::id3_frame("TPE1", b("\0M\xfcller\0"s)), qe::id3_frame("TALB", b("\0\xc3\xa9"s))})),
              a}),
         // Bytes that happen to form UTF-8 are still two Latin-1 characters.
         {{"Identity", "Artist", "M\xc3\xbcller"}, {"Other", "Album", "\xc3\x83\xc2\xa9"}}},
        {"enhanced ID3v1 continues the fields",
         cat({a, b("TAG+"), b(std::string(30, 'e') + std::string(30, '\0')), Bytes(60, 0), Bytes(60, 0),
              Bytes(227 - 184, 0), qe::id3v1_trailer(std::string(30, 't'), "A")}),
         {{"Identity", "Artist", "A"},
          {"History", "ID3v1 tag", "legacy tag present"},
          {"Other", "Title", std::string(30, 't') + std::string(30, 'e')}}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_bytes(dir / "l.mp3", c.file);
        auto r = qe::inspect(dir / "l.mp3");
        EXPECT_EQ(rows(r), c.want);
        for (auto& f : r.fields) EXPECT_EQ(f.value.find("\xef\xbf\xbd"), std::string::npos) << f.value;
        auto s = qe::scrub(dir / "l.mp3");
        ASSERT_TRUE(s.ok) << s.message;
        EXPECT_TRUE(read_bytes(s.out_path) == a);
        fs::remove(s.out_path);
    }
}

// Tags written by another project's writer (mutagen: ID3v2.3 in Latin-1, an APEv2 tag with a
// header and a binary cover before the ID3v1 trailer it also writes) on audio made by ffmpeg.
TEST(Id3Mutagen, TagsOfAnotherWriter) {
    if (quietfile::testing::run_command("ffmpeg -hide_banner -version >/dev/null 2>&1") != 0 ||
        quietfile::testing::run_command("/usr/bin/python3 -c 'import mutagen' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg or python3-mutagen not installed";
    TempDir dir;
    fs::path raw = dir / "raw.mp3", song = dir / "song.mp3";
    std::string cmd =
        "ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=1 -c:a libmp3lame -b:a 64k "
        "-id3v2_version 0 -write_id3v1 0 -write_xing 0 '" +
        raw.string() + "'";
    ASSERT_EQ(quietfile::testing::run_command(cmd), 0) << cmd;
    fs::copy_file(raw, song);
    write_bytes(dir / "tag.py", b(R"PY(import sys
from mutagen.id3 import ID3, TPE1, TIT2
from mutagen.apev2 import APEv2, APEValue, BINARY
path = sys.argv[1]
t = ID3()
t.add(TPE1(encoding=0, text="Bj\u00f6rk Example"))
t.add(TIT2(encoding=0, text="Caf\u00e9"))
t.save(path, v1=2, v2_version=3)
a = APEv2()
a["Artist"] = "Ape Person"
a["Conductor"] = "Ape Conductor"
a["REPLAYGAIN_TRACK_GAIN"] = "-3.20 dB"
a["Cover Art (Front)"] = APEValue(b"c.jpg\0" + bytes(range(256)) * 8, BINARY)
a.save(path)
)PY"));
    cmd = "/usr/bin/python3 '" + (dir / "tag.py").string() + "' '" + song.string() + "'";
    ASSERT_EQ(quietfile::testing::run_command(cmd), 0) << cmd;

    auto r = qe::inspect(song);
    ASSERT_TRUE(r.ok) << r.message;
    std::vector<Row> got = rows(r);
    for (const Row& w :
         std::vector<Row>{{"Identity", "Artist", "Bj\xc3\xb6rk Example"},
                          {"Identity", "Artist", "Ape Person"},
                          {"Identity", "Conductor", "Ape Conductor"},
                          {"History", "APEv2 tag", "present"},
                          {"History", "ID3v1 tag", "legacy tag present"},
                          {"Other", "Title", "Caf\xc3\xa9"},
                          {"Other", "Volume normalisation (ReplayGain)", "REPLAYGAIN_TRACK_GAIN: -3.20 dB"},
                          {"Other", "Embedded artwork", "present"}})
        EXPECT_NE(std::find(got.begin(), got.end(), w), got.end()) << w;

    auto s = qe::scrub(song);
    ASSERT_TRUE(s.ok) << s.message;
    EXPECT_TRUE(read_bytes(s.out_path) == read_bytes(raw));
    EXPECT_TRUE(qe::inspect(s.out_path).fields.empty());
}
