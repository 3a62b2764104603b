// The MP4 fixture's boxes, read back with a small walker of the test's own.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/selfcheck/selftest.h"
#include "tests/support/support.h"

namespace qe = quietfile::engine;
using quietfile::testing::read_bytes;
using quietfile::testing::TempDir;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Each byte is widened to 32 unsigned bits before its shift, so a high first byte can't reach a
// sign bit. at() makes a read past the end throw instead of returning stray data.
std::uint32_t be32(const Bytes& b, std::size_t at) {
    return std::uint32_t(b.at(at)) << 24 | std::uint32_t(b.at(at + 1)) << 16 |
           std::uint32_t(b.at(at + 2)) << 8 | std::uint32_t(b.at(at + 3));
}

// `offset` counts from the start of the file, not from the parent, and `size` includes the eight
// header bytes. The defaulted comparison lets a whole list of boxes be checked in one expectation.
struct Box {
    std::string type;
    std::size_t offset;
    std::size_t size;
    bool operator==(const Box&) const = default;
};

// GoogleTest picks this up when a comparison fails, printing for example moov@24+171.
std::ostream& operator<<(std::ostream& os, const Box& b) {
    return os << b.type << "@" << b.offset << "+" << b.size;
}

// The boxes laid end to end in [start, end), which they must fill exactly.
std::vector<Box> boxes(const Bytes& b, std::size_t start, std::size_t end) {
    std::vector<Box> out;
    std::size_t at = start;
    while (at < end) {
        // A header is a big-endian size followed by the four type bytes, so the type sits at `at +
        // 4`.
        std::size_t size = be32(b, at);
        EXPECT_GE(size, 8u);
        EXPECT_LE(at + size, end);
        // EXPECT only records a failure and carries on, so the loop has to stop by itself: a size
        // of zero would never advance, and one past `end` would copy from outside the range.
        if (size < 8 || at + size > end) break;
        out.push_back({std::string(b.begin() + at + 4, b.begin() + at + 8), at, size});
        at += size;
    }
    // Also fails after an early break, since `at` then stands short of `end`.
    EXPECT_EQ(at, end);
    return out;
}

// `skip` steps over fields that stand between the header and the first child, such as the four
// bytes at the start of a meta box.
std::vector<Box> children(const Bytes& b, const Box& parent, std::size_t skip = 0) {
    return boxes(b, parent.offset + 8 + skip, parent.offset + parent.size);
}

std::string payload(const Bytes& b, const Box& box) {
    return std::string(b.begin() + box.offset + 8, b.begin() + box.offset + box.size);
}

// Big-endian like be32, so 512 becomes the bytes 00 00 02 00.
std::string be32s(std::initializer_list<std::uint32_t> values) {
    std::string out;
    for (auto v : values)
        for (int shift : {24, 16, 8, 0}) out += char((v >> shift) & 0xFF);
    return out;
}

// Eight bytes, the words 1 and 0, stand before the text in a data box.
std::string data_payload(const std::string& text) { return be32s({1, 0}) + text; }

}  // namespace

TEST(Mp4Fixture, DefaultLayout) {
    TempDir dir;
    auto path = dir / "clip.mp4";
    qe::Bytes media = qe::_make_min_mp4(path);
    Bytes file = read_bytes(path);
    ASSERT_EQ(file.size(), 4299u);

    auto top = boxes(file, 0, file.size());
    // Each box starts where the last one ended: 24 + 171 = 195, and 195 + 4104 = 4299, the file's
    // size.
    ASSERT_EQ(top, (std::vector<Box>{{"ftyp", 0, 24}, {"moov", 24, 171}, {"mdat", 195, 4104}}));
    EXPECT_EQ(payload(file, top[0]), "isom" + be32s({512}) + "isommp41");

    auto moov = children(file, top[1]);
    ASSERT_EQ(moov, (std::vector<Box>{{"mvhd", 32, 108}, {"udta", 140, 55}}));
    // The 108-byte box less its header leaves 100 bytes: six words, 2 + 10 bytes, nine matrix
    // words, 24 zero bytes and a last word. A duration of 3000 at 600 units a second is five
    // seconds.
    std::string mvhd = payload(file, moov[0]);
    std::string expected_mvhd = be32s({0, 3'800'000'000u, 3'800'000'000u, 600, 3000, 0x10000}) +
                                std::string("\x01\x00", 2) + std::string(10, '\0') +
                                be32s({0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000}) +
                                std::string(24, '\0') + be32s({2});
    EXPECT_EQ(mvhd, expected_mvhd);

    auto udta = children(file, moov[1]);
    // The sizes follow from the texts: an 8-byte header, a 4-byte prefix and 18 characters make
    // 30, and with the 5 characters of the maker 17. The prefix opens with the text's length, 0x12
    // being 18.
    ASSERT_EQ(udta, (std::vector<Box>{{"\xA9xyz", 148, 30}, {"\xA9mak", 178, 17}}));
    EXPECT_EQ(payload(file, udta[0]), std::string("\x00\x12\x55\xC4", 4) + "+38.6270-090.1994/");
    EXPECT_EQ(payload(file, udta[1]), std::string("\x00\x05\x55\xC4", 4) + "Apple");

    ASSERT_EQ(media.size(), 4096u);
    // The pattern starts again at every 256th byte. ASSERT stops at the first wrong byte instead
    // of reporting thousands.
    for (std::size_t i = 0; i < media.size(); ++i) ASSERT_EQ(media[i], std::uint8_t(i % 256)) << i;
    // The mdat box starts at 195, so its content starts at 203.
    EXPECT_EQ(qe::Bytes(file.begin() + 203, file.end()), media);
}

TEST(Mp4Fixture, UserDataTextsInOrderAndOnlyWhenGiven) {
    TempDir dir;
    auto path = dir / "clip.mp4";
    // The empty location must leave no box behind, so the maker comes first here rather than
    // second.
    qe::_make_min_mp4(path, "", "Canon", "Editor 9", "Dana", "", std::nullopt, 7);
    Bytes file = read_bytes(path);
    auto top = boxes(file, 0, file.size());
    auto moov = children(file, top.at(1));
    // Twelve is the 8-byte header plus the word that comes before the creation time.
    EXPECT_EQ(be32(file, moov.at(0).offset + 12), 7u);  // creation time
    auto udta = children(file, moov.at(1));
    ASSERT_EQ(udta.size(), 3u);
    EXPECT_EQ(udta[0].type, "\xA9mak");
    EXPECT_EQ(udta[1].type, "\xA9swr");
    // The literal is split because A is a hexadecimal digit and would be read as part of the \xA9
    // escape.
    EXPECT_EQ(udta[2].type,
              "\xA9"
              "ART");
    EXPECT_EQ(payload(file, udta[2]), std::string("\x00\x04\x55\xC4", 4) + "Dana");

    // With nothing to say there is no user-data box at all.
    qe::_make_min_mp4(path, "", "");
    file = read_bytes(path);
    top = boxes(file, 0, file.size());
    // 116 is moov's own header plus the 108-byte mvhd, with nothing after it.
    ASSERT_EQ(top.at(1), (Box{"moov", 24, 116}));
    EXPECT_EQ(children(file, top[1]), (std::vector<Box>{{"mvhd", 32, 108}}));
}

TEST(Mp4Fixture, KeyedLocationMetadata) {
    TempDir dir;
    auto path = dir / "clip.mp4";
    // The keyed form wins over iTunes tags given beside it.
    qe::_make_min_mp4(path, "", "", "", "", "+48.8577+002.2950/",
                      std::vector<std::pair<std::string, std::string>>{{"\xA9nam", "ignored"}});
    Bytes file = read_bytes(path);
    auto top = boxes(file, 0, file.size());
    auto udta = children(file, children(file, top.at(1)).at(1));
    ASSERT_EQ(udta.size(), 1u);
    ASSERT_EQ(udta[0].type, "meta");
    EXPECT_EQ(be32(file, udta[0].offset + 8), 0u);  // version and flags
    // The children start after the four bytes just checked; without the skip, those zeros would be
    // read as a box size.
    auto meta = children(file, udta[0], 4);
    ASSERT_EQ(meta.size(), 3u);
    EXPECT_EQ(meta[0].type, "hdlr");
    EXPECT_EQ(payload(file, meta[0]), std::string(8, '\0') + "mdta" + std::string(12, '\0'));
    EXPECT_EQ(meta[1].type, "keys");
    // One entry of 44 bytes: its 4-byte size, the 4 bytes of mdta and a 36-character name.
    EXPECT_EQ(payload(file, meta[1]), be32s({0, 1, 44}) + "mdta" + "com.apple.quicktime.location.ISO6709");
    EXPECT_EQ(meta[2].type, "ilst");
    auto items = children(file, meta[2]);
    ASSERT_EQ(items.size(), 1u);
    // The item's type is the number 1, the position of its key in the keys box counting from one,
    // rather than readable text.
    EXPECT_EQ(items[0].type, std::string("\0\0\0\1", 4));
    auto data = children(file, items[0]);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0].type, "data");
    EXPECT_EQ(payload(file, data[0]), data_payload("+48.8577+002.2950/"));
}

TEST(Mp4Fixture, ItunesTagsInOrder) {
    TempDir dir;
    auto path = dir / "clip.m4a";
    qe::_make_min_mp4(path, "", "", "", "", "",
                      std::vector<std::pair<std::string, std::string>>{{"\xA9nam", "Memo"},
                                                                       {"\xA9"
                                                                        "ART",
                                                                        "Dana"}});
    Bytes file = read_bytes(path);
    auto top = boxes(file, 0, file.size());
    auto udta = children(file, children(file, top.at(1)).at(1));
    ASSERT_EQ(udta.size(), 1u);
    auto meta = children(file, udta.at(0), 4);
    // One box fewer than in the keyed form: items named by their own tags need no keys box.
    ASSERT_EQ(meta.size(), 2u);
    EXPECT_EQ(payload(file, meta[0]), std::string(8, '\0') + "mdirappl" + std::string(8, '\0'));
    auto items = children(file, meta[1]);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].type, "\xA9nam");
    EXPECT_EQ(items[1].type,
              "\xA9"
              "ART");
    EXPECT_EQ(payload(file, children(file, items[1]).at(0)), data_payload("Dana"));

    // A box type takes exactly four bytes, and this tag without its \xA9 has three.
    EXPECT_THROW(qe::_make_min_mp4(path, "", "", "", "", "",
                                   std::vector<std::pair<std::string, std::string>>{{"nam", "x"}}),
                 std::invalid_argument);
}
