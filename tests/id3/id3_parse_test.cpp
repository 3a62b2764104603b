// The ID3 building blocks on hand-made bytes: sizes, text encodings, comment frames, the walk.
#include <gtest/gtest.h>

#include <string>

#include "engine/formats/id3/id3.h"

namespace qe = quietfile::engine;
using namespace std::string_literals;
using qe::Bytes;

namespace {

Bytes b(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<std::string> ids(const std::vector<qe::Id3Frame>& frames) {
    std::vector<std::string> out;
    for (auto& f : frames) out.push_back(f.id);
    return out;
}

}  // namespace

TEST(Id3Header, SyncsafeAndTagLength) {
    EXPECT_EQ(qe::_syncsafe(b("\x00\x00\x01\x00"s)), 128u);
    EXPECT_EQ(qe::_syncsafe(b("\x7f\x7f\x7f\x7f")), (1u << 28) - 1);
    EXPECT_EQ(qe::_syncsafe(b("\xff\x80\x80\x81")), 0x0FE00001u);  // the high bits are ignored
    EXPECT_EQ(qe::syncsafe_bytes(98), b("\x00\x00\x00\x62"s));
    EXPECT_EQ(qe::_syncsafe(qe::syncsafe_bytes(0x0ABCDEF)), 0x0ABCDEFu);

    struct Case {
        std::string bytes;
        std::uint64_t len;
    } cases[] = {
        {"ID3\x03\x00\x00\x00\x00\x01\x00"s, 10 + 128},
        {"ID3\x04\x00\x10\x00\x00\x00\x05"s, 10 + 5 + 10},  // footer
        {"ID3\x02\x00\xef\x00\x00\x00\x05"s, 10 + 5},       // other flag bits don't count
        {"ID3\xff\x00\x00\x00\x00\x00\x05"s, 0},            // version 0xFF: no tag
        {"ID3\x03\x00\x00\x00\x00\x00"s, 0},                // fewer than 10 bytes
        {"id3\x03\x00\x00\x00\x00\x00\x05"s, 0},
        {"TAG\x03\x00\x00\x00\x00\x00\x05"s, 0},
    };
    for (auto& c : cases) EXPECT_EQ(qe::_id3_tag_len(b(c.bytes)), c.len) << c.bytes.size();
}

TEST(Id3Decode, EncodingsNulsAndWhiteSpace) {
    struct Case {
        int encoding;
        std::string raw;
        std::string text;
    } cases[] = {
        {0, "caf\xe9\0"s, "caf\xc3\xa9"},
        {1,
         "\xff\xfe"
         "A\0b\0\0\0"s,
         "Ab"},                          // BOM, little-endian
        {1, "\xfe\xff\0A\0b"s, "Ab"},    // BOM, big-endian
        {1, "A\0\xe9\0"s, "A\xc3\xa9"},  // no BOM: little-endian
        {2, "\0A\0\xe9"s, "A\xc3\xa9"},
        {3,
         "Gr\xc3\xbc\xc3\x9f"
         "e\0"s,
         "Gr\xc3\xbc\xc3\x9f"
         "e"},
        {9, "plain"s, "plain"},  // unknown encodings read as UTF-8
        {3,
         "ab\xff"
         "c"s,
         "ab\xef\xbf\xbd"
         "c"},                              // invalid sequence
        {0, "  Rock\0Pop\0"s, "Rock Pop"},  // several values, one text
        {1,
         "\xff\xfe"
         "A\0"s
         "\x00"s,
         "A\xef\xbf\xbd"},  // odd byte count
        {3, ""s, ""},
    };
    for (auto& c : cases)
        EXPECT_EQ(qe::_id3_decode(std::uint8_t(c.encoding), b(c.raw)), c.text)
            << c.encoding << " " << c.raw.size();
}

TEST(Id3Comment, DescriptionEndsAtTheTerminatorOfItsEncoding) {
    struct Case {
        const char* what;
        std::string data;
        std::string text;
    } cases[] = {
        {"latin-1",
         "\0eng"
         "desc\0"
         "hello"s,
         "hello"},
        {"utf-8, empty description", "\3eng\0hush\0"s, "hush"},
        // UTF-16LE, description "d": 'd' 00 then the terminator 00 00. A search for the first
        // 00 00 anywhere would split after 'd' and start the text on the wrong byte.
        {"utf-16 one-letter description",
         "\1eng"
         "\xff\xfe"
         "d\0"
         "\0\0"
         "\xff\xfe"
         "h\0i\0"s,
         "hi"},
        {"utf-16 no BOM",
         "\1eng"
         "d\0\0\0"
         "h\0i\0"s,
         "hi"},
        {"utf-16be",
         "\2eng"
         "\0d\0\0"
         "\0h\0i"s,
         "hi"},
        {"utf-16be empty description",
         "\2eng"
         "\0\0"
         "\0o\0k"s,
         "ok"},
        {"no terminator: the rest is the text",
         "\3eng"
         "only"s,
         "only"},
        {"utf-16 no terminator",
         "\1eng"
         "h\0i\0"s,
         "hi"},
        {"too short", "\3eng"s, ""},
        {"just one byte of text", "\0engx"s, "x"},
    };
    for (auto& c : cases) EXPECT_EQ(qe::_id3_read_comm(b(c.data)), c.text) << c.what;
}

TEST(Id3Frames, HeaderFormsOfEachVersion) {
    // Version 2.2: 3-byte identifiers and 24-bit sizes.
    Bytes v22 = qe::id3_tag(cat({qe::_text("TP1", "Ann", 2), qe::_text("TT2", "Song", 2)}), 2);
    auto f = qe::_id3_frames(v22);
    ASSERT_EQ(ids(f), (std::vector<std::string>{"TP1", "TT2"}));
    EXPECT_EQ(f[1].data.size(), 6u);

    // The same four size bytes, 00 00 01 00, are 256 in version 3 and 128 (syncsafe) in version 4.
    Bytes frame_body(256, 'x');
    frame_body[0] = 0;
    Bytes plain = cat({b("TXXX\x00\x00\x01\x00\x00\x00"s), frame_body});
    auto v3 = qe::_id3_frames(qe::id3_tag(cat({plain, qe::_text("TPE1", "A")}), 3));
    ASSERT_EQ(ids(v3), (std::vector<std::string>{"TXXX", "TPE1"}));
    EXPECT_EQ(v3[0].data.size(), 256u);
    Bytes syncsafe = cat({b("TXXX\x00\x00\x01\x00\x00\x00"s), Bytes(128, 'x'), qe::_text("TPE1", "A", 4)});
    auto v4 = qe::_id3_frames(qe::id3_tag(syncsafe, 4));
    ASSERT_EQ(ids(v4), (std::vector<std::string>{"TXXX", "TPE1"}));
    EXPECT_EQ(v4[0].data.size(), 128u);

    // Versions past 4 read as 4; versions below 2 read as 3.
    EXPECT_EQ(ids(qe::_id3_frames(qe::id3_tag(syncsafe, 7))).size(), 2u);
    EXPECT_EQ(qe::_id3_frames(qe::id3_tag(plain, 1)).size(), 1u);
}

TEST(Id3Frames, MalformedInputEndsTheWalk) {
    Bytes artist = qe::_text("TPE1", "A");
    Bytes title = qe::_text("TIT2", "T");
    struct Case {
        const char* what;
        Bytes tag;
        std::vector<std::string> ids;
    } cases[] = {
        {"padding", qe::id3_tag(cat({artist, Bytes(64, 0), title})), {"TPE1"}},
        {"garbage identifier", qe::id3_tag(cat({artist, b("T-E1\0\0\0\1\0\0x"s), title})), {"TPE1"}},
        {"identifier with NULs around letters",
         qe::id3_tag(cat({b("\0PE1\0\0\0\1\0\0x"s), title})),
         {"\0PE1"s, "TIT2"}},
        // An extended header whose size runs past the tag ends the walk before any frame.
        {"extended header larger than the tag",
         qe::id3_tag(cat({b("\0\0\x7f\0\0\0\0\0\0\0"s), artist}), 3, 0x40),
         {}},
        {"extended header too small", qe::id3_tag(cat({b("\0\0\0\2\0\0"s), artist}), 4, 0x40), {}},
        {"size 0", qe::id3_tag(cat({artist, b("TIT2\0\0\0\0\0\0"s), title})), {"TPE1"}},
        {"frame past the body", qe::id3_tag(cat({artist, b("TIT2\0\0\1\0\0\0abc"s)})), {"TPE1"}},
        {"fewer than 10 bytes left", qe::id3_tag(cat({artist, b("TIT2\0\0"s)})), {"TPE1"}},
        {"frames after the tag size are not read", cat({qe::id3_tag(artist), title}), {"TPE1"}},
        {"no tag", cat({b("RIFF"), artist}), {}},
    };
    for (auto& c : cases) EXPECT_EQ(ids(qe::_id3_frames(c.tag)), c.ids) << c.what;

    // Version 2.2 reports a frame cut at the end of the body and stops after it.
    Bytes cut = qe::id3_tag(cat({qe::_text("TP1", "A", 2), b("TT2\0\1\0abc"s)}), 2);
    auto f = qe::_id3_frames(cut);
    ASSERT_EQ(ids(f), (std::vector<std::string>{"TP1", "TT2"}));
    EXPECT_EQ(qe::Bytes(f[1].data.begin(), f[1].data.end()), b("abc"));
    // A tag size larger than the bytes given: the walk uses what is there.
    Bytes short_tag = qe::id3_tag(cat({artist, title}));
    short_tag[8] = 0x7F;
    EXPECT_EQ(ids(qe::_id3_frames(short_tag)), (std::vector<std::string>{"TPE1", "TIT2"}));
}

TEST(Id3Frames, FrameCountIsCapped) {
    // Tens of thousands of 6-byte frames fit in the probe; the walk stops at its limit.
    Bytes frames;
    for (int i = 0; i < 20000; ++i) {
        Bytes fr = qe::id3_frame("TT2", {}, 2);
        frames.insert(frames.end(), fr.begin(), fr.end());
    }
    EXPECT_EQ(qe::_id3_frames(qe::id3_tag(frames, 2)).size(), qe::metadata::MAX_ID3_FRAMES);
}
