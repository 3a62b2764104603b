// The EBML walk on files built here byte by byte: the shapes ffmpeg does not write (unknown sizes
// followed by more metadata, CRC-32 inside nested masters, hostile sizes and depths).
#include <gtest/gtest.h>

#include <zlib.h>

#include "engine/formats/matroska/matroska.h"

namespace qe = quietfile::engine;
namespace mk = quietfile::engine::matroska;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Writes the id big-endian and drops its leading zero bytes, so an id takes as many bytes as its
// value needs: 0xA3 gives one byte, 0x465C gives 46 5C. The length marker is already part of the
// id value, so none is added here.
Bytes id_bytes(std::uint32_t id) {
    Bytes b;
    for (int shift = 24; shift >= 0; shift -= 8)
        if ((id >> shift) || !b.empty()) b.push_back(std::uint8_t(id >> shift));
    return b;
}

// Builds a whole element: id, size, payload. The size field is either one byte or eight, so a
// header grows by seven bytes once the payload reaches 127. Tests that add a fixed header length
// to an offset depend on their payloads staying below that.
Bytes el(std::uint32_t id, const Bytes& payload) {
    Bytes b = id_bytes(id);
    // 127 is excluded because 0x80 | 127 is 0xFF, which EBML reserves for an unknown size. A
    // 5-byte payload is written as 85.
    if (payload.size() < 127) {
        b.push_back(std::uint8_t(0x80 | payload.size()));
    } else {
        b.push_back(0x01);
        // Seven big-endian bytes follow the 0x01 marker, so 300 becomes 01 00 00 00 00 00 01 2C.
        // The widening to 64 bits keeps the shift by 48 defined where size_t has 32 bits.
        for (int i = 6; i >= 0; --i) b.push_back(std::uint8_t(std::uint64_t(payload.size()) >> (8 * i)));
    }
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

Bytes el(std::uint32_t id, const std::string& text) { return el(id, Bytes(text.begin(), text.end())); }

// An element of unknown size: its header, then its children.
Bytes open_el(std::uint32_t id, const Bytes& children) {
    Bytes b = id_bytes(id);
    // An eight-byte size with all 56 value bits set means "unknown". Nothing in the bytes marks
    // where the children stop, so a reader must tell from what follows.
    b.insert(b.end(), {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    b.insert(b.end(), children.begin(), children.end());
    return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A master whose first child is a CRC-32 over the others, computed with zlib.
Bytes with_crc(std::uint32_t id, const Bytes& children) {
    // The checksum covers the siblings only, not the CRC-32 element itself, and is stored low byte
    // first, unlike the big-endian ids and sizes.
    uLong crc = crc32(0L, children.data(), uInt(children.size()));
    Bytes c = {std::uint8_t(crc), std::uint8_t(crc >> 8), std::uint8_t(crc >> 16), std::uint8_t(crc >> 24)};
    return el(id, cat({el(mk::ID_CRC32, c), children}));
}

// A nested tag goes after the name and the string, inside the same SimpleTag; the empty default
// adds no bytes.
Bytes simple(const std::string& name, const std::string& value, const Bytes& nested = {}) {
    return el(mk::ID_SIMPLE_TAG, cat({el(mk::ID_TAG_NAME, name), el(mk::ID_TAG_STRING, value), nested}));
}

const Bytes HEADER = el(mk::ID_EBML, el(mk::ID_DOCTYPE, std::string("matroska")));

mk::Plan analyse(const Bytes& file, mk::Mode mode) { return mk::analyse(mk::MemorySource(file), mode); }

// Plans on the untouched input and applies the plan to a copy, so a test can compare both and
// reuse offsets found in the original.
Bytes cleaned(const Bytes& file, mk::Mode mode) {
    Bytes copy = file;
    mk::apply(analyse(file, mode), copy);
    return copy;
}

// Gives the offset of the first match, or hay.size() when there is none; the attachment test uses
// that value to show that an element is gone.
std::size_t find(const Bytes& hay, const Bytes& needle) {
    return std::size_t(std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) - hay.begin());
}

// Takes the offset of the master's first child and the offset just past its last. The CRC-32 must
// come first; its six bytes (id, size 0x84, four of checksum) are skipped before the rest is
// summed. The range must therefore hold at least six bytes.
bool crc_holds(const Bytes& file, std::size_t master_data, std::size_t master_end) {
    if (file[master_data] != mk::ID_CRC32 || file[master_data + 1] != 0x84) return false;
    std::uint32_t stored = file[master_data + 2] | file[master_data + 3] << 8 | file[master_data + 4] << 16 |
                           std::uint32_t(file[master_data + 5]) << 24;
    return stored == crc32(0L, file.data() + master_data + 6, uInt(master_end - master_data - 6));
}

}  // namespace

TEST(MatroskaWalk, VoidElementsTakeExactlyTheLengthTheyReplace) {
    // 2 is the smallest element possible, one id byte and one size byte. A total of 128 is the
    // last that fits a one-byte size, with 126 bytes of payload; at 129 that size would be 127,
    // which reads as unknown, so a longer size field is needed.
    for (std::uint64_t total : {2u, 3u, 9u, 127u, 128u, 129u, 130u, 70'000u}) {
        Bytes b = mk::void_header(total);
        b.resize(std::size_t(total), 0);
        auto e = mk::read_header(mk::MemorySource(b), 0, b.size());
        ASSERT_TRUE(e) << total;
        EXPECT_EQ(e->id, mk::ID_VOID) << total;
        EXPECT_FALSE(e->unknown_size) << total;
        EXPECT_EQ(e->end, total) << total;
    }
}

TEST(MatroskaWalk, TagsAfterALiveClusterAreFoundAndVoidedWithoutTouchingTheBlocks) {
    // The block's data holds the Tags id and a tag's text: block contents are never parsed.
    Bytes block =
        el(0xA3, cat({Bytes{0x81, 0x00, 0x00, 0x80}, id_bytes(mk::ID_TAGS), Bytes{'J', 'a', 'n', 'e'}}));
    Bytes cluster = open_el(mk::ID_CLUSTER, cat({el(0xE7, Bytes{0x00}), block, block}));
    Bytes tags = with_crc(
        mk::ID_TAGS,
        el(mk::ID_TAG, cat({simple("ARTIST", "Jane Roe"), simple("RECORDING_LOCATION", "+38.6-090.1/")})));
    Bytes file = cat({HEADER, open_el(mk::ID_SEGMENT, cat({cluster, tags}))});

    auto found = analyse(file, mk::Mode::reveal).fields;
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].group, "Identity");
    EXPECT_EQ(found[1].group, "Location");

    Bytes clean = cleaned(file, mk::Mode::everything);
    ASSERT_EQ(clean.size(), file.size());
    // Searching for the complete element skips the bare Tags id inside the blocks. The offset also
    // holds in the clean copy, because cleaning keeps the size.
    std::size_t at = find(file, tags);
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + std::ptrdiff_t(at), clean.begin()))
        << "cluster changed";
    auto v = mk::read_header(mk::MemorySource(clean), at, clean.size());
    ASSERT_TRUE(v);
    EXPECT_EQ(v->id, mk::ID_VOID);
    EXPECT_EQ(v->end, clean.size());
    // A Void header alone would still leave the old text readable in the payload, so the bytes
    // themselves must be zero.
    EXPECT_TRUE(
        std::all_of(clean.begin() + std::ptrdiff_t(v->data), clean.end(), [](auto b) { return b == 0; }));
    EXPECT_TRUE(analyse(clean, mk::Mode::reveal).fields.empty());
}

TEST(MatroskaWalk, TagNamesAreShownUnderTheirLabels) {
    struct Case {
        std::string name, shown;  // shown: "group/label=value", empty when the tag is not shown
    } cases[] = {
        {"ARTIST", "Identity/Artist=v"},
        {"artist", "Identity/Artist=v"},
        {"COMPOSITION_LOCATION", "Location/GPS location=v"},
        {"location", "Location/GPS location=v"},
        {"ENCODER", "Device/Encoding software=v"},
        {"_STATISTICS_WRITING_APP", "Device/Software=v"},
        {"DATE_RECORDED", "Timestamps/Recorded=v"},
        {"HANDLER_NAME", "Other/Tag=HANDLER_NAME: v"},
        {"DURATION", ""},
        {"NUMBER_OF_FRAMES", ""},
    };
    for (auto& c : cases) {
        Bytes file = cat({HEADER, el(mk::ID_SEGMENT, el(mk::ID_TAGS, el(mk::ID_TAG, simple(c.name, "v"))))});
        auto found = analyse(file, mk::Mode::reveal).fields;
        // Only the first finding is compared, which is why the count is checked separately below.
        std::string shown = found.empty() ? "" : found[0].group + "/" + found[0].key + "=" + found[0].value;
        EXPECT_EQ(shown, c.shown) << c.name;
        EXPECT_LE(found.size(), 1u) << c.name;
    }
}

TEST(MatroskaWalk, ALiveSegmentEndsWhereTheNextDocumentBegins) {
    // Two recordings joined: the first segment has no size, so the second document's own tags
    // are reached only when the first segment is taken to end at the second EBML header.
    Bytes first = open_el(mk::ID_SEGMENT, el(mk::ID_TAGS, el(mk::ID_TAG, simple("ARTIST", "Jane Roe"))));
    Bytes second = open_el(mk::ID_SEGMENT, el(mk::ID_TAGS, el(mk::ID_TAG, simple("COMMENT", "second"))));
    Bytes file = cat({HEADER, first, HEADER, second});
    auto found = analyse(file, mk::Mode::reveal).fields;
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[1].value, "second");
    EXPECT_TRUE(analyse(cleaned(file, mk::Mode::everything), mk::Mode::reveal).fields.empty());
}

TEST(MatroskaWalk, LocationOnlyModeKeepsEveryCrcOfTheMastersItChanged) {
    Bytes tag = with_crc(mk::ID_TAG, cat({simple("TITLE", "Trip", simple("RECORDING_LOCATION", "+1+2/")),
                                          simple("ARTIST", "Jane Roe")}));
    // This CRC-32 covers the inner Tag together with the Tag's own checksum, so after a change the
    // inner one has to be corrected before the outer one.
    Bytes tags = with_crc(mk::ID_TAGS, tag);
    Bytes info = with_crc(mk::ID_INFO, cat({el(mk::ID_TITLE, std::string("Trip")),
                                            el(mk::ID_MUXING_APP, std::string("muxer 1.0")),
                                            el(mk::ID_PREV_FILENAME, std::string("holiday-part1.mkv"))}));
    Bytes file = cat({HEADER, el(mk::ID_SEGMENT, cat({info, tags}))});

    Bytes clean = cleaned(file, mk::Mode::location);
    ASSERT_EQ(clean.size(), file.size());
    std::size_t tags_at = find(file, tags), tag_at = find(file, tag);
    // The offsets skip the headers: four id bytes and one size byte for Tags, two and one for Tag.
    // The Tags payload is 88 bytes here, so the one-byte size holds.
    EXPECT_TRUE(crc_holds(clean, tags_at + 5, tags_at + tags.size()));
    EXPECT_TRUE(crc_holds(clean, tag_at + 3, tag_at + tag.size()));
    std::size_t info_at = find(file, info);
    EXPECT_TRUE(std::equal(info.begin(), info.end(), clean.begin() + std::ptrdiff_t(info_at)))
        << "info changed";

    auto left = analyse(clean, mk::Mode::reveal).fields;
    std::vector<std::string> keys;
    for (auto& f : left) keys.push_back(f.group + "/" + f.key + "=" + f.value);
    // Title appears twice, once from Info and once from the tag: the outer TITLE survives although
    // the location nested in it was removed.
    EXPECT_EQ(keys, (std::vector<std::string>{"Other/Title=Trip", "Device/Encoding software=muxer 1.0",
                                              "Other/Original file name=holiday-part1.mkv",
                                              "Other/Title=Trip", "Identity/Artist=Jane Roe"}));

    // Everything mode: the info's texts go and its CRC-32 is right again.
    Bytes all = cleaned(file, mk::Mode::everything);
    EXPECT_TRUE(crc_holds(all, info_at + 5, info_at + info.size()));
    EXPECT_TRUE(analyse(all, mk::Mode::reveal).fields.empty());
}

TEST(MatroskaWalk, AttachmentsLoseEverythingButTheirFonts) {
    auto file_el = [](const std::string& name, const std::string& type) {
        return el(mk::ID_ATTACHED_FILE, cat({el(mk::ID_FILE_NAME, name), el(mk::ID_FILE_MEDIA_TYPE, type),
                                             el(0x465C, std::string("data"))}));
    };
    Bytes cover = file_el("cover.jpg", "image/jpeg"), font = file_el("sub.ttf", "font/ttf");
    Bytes with_font = cat({HEADER, el(mk::ID_SEGMENT, with_crc(mk::ID_ATTACHMENTS, cat({cover, font})))});
    auto found = analyse(with_font, mk::Mode::reveal).fields;
    // Only the cover is reported; the font, being kept, is not a finding.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].value, "cover.jpg (image/jpeg)");

    Bytes clean = cleaned(with_font, mk::Mode::everything);
    EXPECT_EQ(find(clean, cover), clean.size());
    EXPECT_LT(find(clean, font), clean.size());
    std::size_t at = HEADER.size() + 5;  // the Attachments element inside the segment's 5-byte header
    EXPECT_TRUE(crc_holds(clean, at + 5, clean.size()));
    // No attachment counts as a location, so this mode must return the file byte for byte.
    EXPECT_EQ(cleaned(with_font, mk::Mode::location), with_font);

    // Without a font the Attachments element itself goes, since it may not be empty.
    Bytes without = cat({HEADER, el(mk::ID_SEGMENT, el(mk::ID_ATTACHMENTS, cover))});
    auto v = mk::read_header(mk::MemorySource(cleaned(without, mk::Mode::everything)), HEADER.size() + 5,
                             without.size());
    ASSERT_TRUE(v);
    EXPECT_EQ(v->id, mk::ID_VOID);
}

TEST(MatroskaWalk, HostileShapesEndTheWalkAndKeepWhatCameBefore) {
    Bytes title = el(mk::ID_INFO, el(mk::ID_TITLE, std::string("Kept")));
    // An element claiming more bytes than its parent holds, one 2,000 SimpleTags deep, and a
    // track list without a size (only clusters may go without one) before tags it would run into
    // and a stray track entry it would swallow once the tags were removed.
    Bytes overlong = {0x12, 0x54, 0xC3, 0x67, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF};
    Bytes deep = simple("ARTIST", "x");
    // Wraps from the inside out, so the ARTIST tag ends up beneath 2,000 further SimpleTags.
    for (int i = 0; i < 2000; ++i) deep = el(mk::ID_SIMPLE_TAG, deep);
    Bytes open_tracks =
        cat({open_el(mk::ID_TRACKS, el(mk::ID_TRACK_ENTRY, el(mk::ID_TRACK_NAME, std::string("N")))),
             el(mk::ID_TAGS, el(mk::ID_TAG, simple("ARTIST", "x"))),
             el(mk::ID_TRACK_ENTRY, el(mk::ID_TRACK_NAME, std::string("stray")))});
    for (const Bytes& bad : {overlong, el(mk::ID_TAGS, el(mk::ID_TAG, deep)), open_tracks}) {
        // The title comes first so that there is something to keep when the walk stops. The
        // overlong element claims 0xFFFF, or 65,535, bytes and the file ends right after its
        // header.
        Bytes file = cat({HEADER, open_el(mk::ID_SEGMENT, cat({title, bad}))});
        auto found = analyse(file, mk::Mode::reveal).fields;
        ASSERT_FALSE(found.empty());
        EXPECT_EQ(found[0].value, "Kept");
        Bytes clean = cleaned(file, mk::Mode::everything);
        EXPECT_EQ(clean.size(), file.size());
        // The second walk runs on the changed bytes, so it would also show a name that became
        // reachable only through the cleaning.
        EXPECT_TRUE(analyse(clean, mk::Mode::reveal).fields.empty());
    }
}

TEST(MatroskaWalk, OnlyMatroskaAndWebmDocumentsAreTaken) {
    struct Case {
        Bytes head;
        bool taken;
    } cases[] = {
        {HEADER, true},
        {el(mk::ID_EBML, el(mk::ID_DOCTYPE, std::string("webm"))), true},
        {el(mk::ID_EBML, el(mk::ID_DOCTYPE, std::string("other"))), false},
        {Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '}, false},
        {Bytes{0x1A, 0x45}, false},
    };
    for (auto& c : cases) {
        // Sniffing sees the head alone, including one cut off after two bytes, and must answer
        // without a segment.
        EXPECT_EQ(mk::sniff(c.head), c.taken);
        // An empty segment is enough for an accepted document: having no metadata is not an error,
        // while a refused head must throw instead of giving an empty plan.
        Bytes file = cat({c.head, el(mk::ID_SEGMENT, Bytes{})});
        if (c.taken)
            EXPECT_NO_THROW(analyse(file, mk::Mode::reveal));
        else
            EXPECT_THROW(analyse(file, mk::Mode::reveal), qe::Unreadable);
    }
}
