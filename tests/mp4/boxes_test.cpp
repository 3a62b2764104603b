/*
 * Checks how the MP4 reader walks boxes, finds and loads the movie box, and reads the handler and
 * keys of a metadata box. Inputs are built in memory from fixture pieces, with raw_header
 * supplying sizes that need not match what follows. Walking and metadata tests pass those buffers
 * straight to the reader. Movie box tests write them to a temporary file first, made sparse where
 * the sizes are large, and two of these also run inspect to see what the driver makes of the same
 * file.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "engine/core/findings.h"
#include "engine/formats/mp4/mp4_boxes.h"
#include "engine/io/fileio.h"
#include "tests/mp4/mp4_fixture.h"
#include "tests/support/support.h"

namespace qe = quietfile::engine;
using mp4test::box;
using mp4test::box64;
using mp4test::Bytes;
using mp4test::cat;
using quietfile::testing::TempDir;
using quietfile::testing::write_bytes;

namespace {

// "type@header-start:payload-start-payload-end" for each box, joined by spaces.
std::string walk(const Bytes& b, std::size_t start = 0, std::size_t end = SIZE_MAX) {
    std::string out;
    // The default end of SIZE_MAX becomes the buffer's size here, so a plain walk(b) covers
    // everything.
    for (auto& s : qe::_boxes(b, start, std::min(end, b.size())))
        out += (out.empty() ? "" : " ") + qe::fourcc_text(s.type) + "@" + std::to_string(s.bs) + ":" +
               std::to_string(s.ps) + "-" + std::to_string(s.pe);
    return out;
}

// The size is written as given, with no link to the bytes that follow. That lets a test declare 0
// (runs to the end), 1 (a 64-bit size follows), or a length that is too small or too large.
Bytes raw_header(std::uint32_t size, std::string_view type) {
    Bytes b;
    qe::put_be32(b, size);
    qe::put(b, type);
    return b;
}

// Writes `head` and then extends the file without writing data (a sparse file), so tests can
// have boxes far larger than the memory they use.
void write_sparse(const std::filesystem::path& p, const Bytes& head, std::uint64_t total) {
    write_bytes(p, head);
    // A failed assertion returns from this helper only, so the calling test would carry on with a
    // short file.
    ASSERT_EQ(::truncate(p.c_str(), off_t(total)), 0);
}

}  // namespace

// Each bad box ends the walk while the boxes before it are still reported. In "runs past the end",
// free takes bytes 0 to 8, then skip declares 40 with only 16 bytes left, so just free is listed.
// A 64-bit size must be at least 16, the length of its own header, which is why 15 is refused.
TEST(Mp4Boxes, WalkStopsQuietlyAtMalformedBoxes) {
    Bytes two = cat({box("free", Bytes(4, 1)), box("skip")});
    Bytes big = cat({box64("mdat", Bytes(3, 7)), box("free")});
    Bytes to_end = cat({box("ftyp"), raw_header(0, "mdat"), Bytes(5, 9)});
    struct Case {
        const char* name;
        Bytes data;
        std::string expect;
    } cases[] = {
        {"plain boxes", two, "free@0:8-12 skip@12:20-20"},
        {"64-bit size", big, "mdat@0:16-19 free@19:27-27"},
        {"size 0 runs to the end", to_end, "ftyp@0:8-8 mdat@8:16-21"},
        {"size below header", cat({box("free"), raw_header(4, "skip"), Bytes(8, 0)}), "free@0:8-8"},
        {"runs past the end", cat({box("free"), raw_header(40, "skip"), Bytes(8, 0)}), "free@0:8-8"},
        {"size 1 without a large size", cat({box("free"), raw_header(1, "mdat"), Bytes(4, 0)}), "free@0:8-8"},
        {"64-bit size below its header", cat({raw_header(1, "mdat"), Bytes{0, 0, 0, 0, 0, 0, 0, 15}}), ""},
        {"trailing bytes ignored", cat({box("free"), Bytes(7, 0xFF)}), "free@0:8-8"},
        {"64-bit size past the end",
         cat({raw_header(1, "mdat"), Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, Bytes(8, 0)}),
         ""},
    };
    for (auto& c : cases) EXPECT_EQ(walk(c.data), c.expect) << c.name;

    // Sub-ranges: the range's end bounds a size-0 box, and an empty or inverted range has nothing.
    Bytes nested = box("udta", cat({box("\xA9xyz", Bytes(2, 0)), raw_header(0, "meta"), Bytes(4, 0)}));
    // Starting at 8 steps inside udta. The first child is 8 + 2 bytes and ends at 18, and the
    // size-0 meta then runs from 18 to the range's end at 30.
    EXPECT_EQ(walk(nested, 8, nested.size()), "\xA9xyz@8:16-18 meta@18:26-30");
    EXPECT_EQ(walk(nested, 20, 10), "");
    // Called directly because walk() cuts the end down to the buffer itself and would hide this
    // case.
    EXPECT_EQ(qe::_boxes(nested, 0, 1000).size(), 1u);  // an end past the buffer is clamped

    auto found = qe::_find_box(two, 0, two.size(), qe::fourcc("skip"));
    ASSERT_TRUE(found);
    // bs is where the header starts: free takes 8 + 4 bytes, so skip begins at 12.
    EXPECT_EQ(found->bs, 12u);
    EXPECT_FALSE(qe::_find_box(two, 0, two.size(), qe::fourcc("moov")));
}

TEST(Mp4Boxes, FindMoovWalksTopLevelHeadersOnly) {
    TempDir dir;
    Bytes moov = box("moov", mp4test::mvhd(3'800'000'000u));
    // One fragment is 32 + 108 = 140 bytes, so after a 24-byte ftyp and two of them the movie box
    // is expected at 304.
    Bytes fragment = cat({box("moof", Bytes(24, 0)), box("mdat", Bytes(100, 3))});
    struct Case {
        const char* name;
        Bytes file;
        std::uint64_t offset;  // 0 with size 0: not found
        std::uint64_t size;
    } cases[] = {
        {"moov first", cat({moov, box("mdat")}), 0, moov.size()},
        {"after fragments", cat({mp4test::ftyp(), fragment, fragment, moov}), 24 + 2 * fragment.size(),
         moov.size()},
        {"after a 64-bit mdat", cat({mp4test::ftyp(), box64("mdat", Bytes(50, 1)), moov}), 24 + 66,
         moov.size()},
        {"final box of size 0", cat({mp4test::ftyp(), raw_header(0, "moov"), Bytes(10, 0)}), 24, 18},
        {"cut off inside moov", cat({mp4test::ftyp(), Bytes(moov.begin(), moov.end() - 1)}), 0, 0},
        {"none", cat({mp4test::ftyp(), box("mdat", Bytes(9, 0))}), 0, 0},
    };
    for (auto& c : cases) {
        auto p = dir / "f.mp4";
        write_bytes(p, c.file);
        qe::InputFile in(p);
        auto loc = qe::_mp4_find_moov(in);
        // No result is compared as offset 0 and size 0. A movie box at the very start also has
        // offset 0, so only the size check below tells the two apart.
        EXPECT_EQ(loc ? loc->offset : 0, c.offset) << c.name;
        EXPECT_EQ(loc ? loc->size : 0, c.size) << c.name;
    }
}

TEST(Mp4Boxes, MoovBeyondFourGigabytesIsFoundAndRead) {
    // A 64-bit mdat of 5 GiB (sparse on disk) followed by the movie box.
    TempDir dir;
    // Too large for a 32-bit size field, so the header has to use size 1 and the 64-bit form. The
    // value counts the 16-byte header, which puts the next box at exactly 24 + mdat_size.
    const std::uint64_t mdat_size = 5ull << 30;
    Bytes head = cat({mp4test::ftyp(), raw_header(1, "mdat")});
    qe::put_be64(head, mdat_size);
    auto p = dir / "big.mov";
    write_sparse(p, head, 24 + mdat_size);
    Bytes moov = mp4test::clip_moov({});
    {
        // Opened without O_TRUNC so the sparse length stays. The write then starts at the current
        // end of the file and extends it by the movie box.
        int fd = ::open(p.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, moov.data(), moov.size(), off_t(24 + mdat_size)), ssize_t(moov.size()));
        ::close(fd);
    }
    // The result is the whole box, its 8-byte header included.
    EXPECT_EQ(qe::_read_moov(p), moov);
    auto r = qe::inspect(p);
    ASSERT_TRUE(r.ok) << r.message;
    // The default clip carries a place, a make and a creation time; its empty members add no
    // atoms.
    EXPECT_EQ(r.fields.size(), 3u);
}

TEST(Mp4Boxes, ReadMoovRefusals) {
    TempDir dir;
    Bytes mp3 = cat({mp4test::text("ID3"), Bytes{3, 0, 0, 0, 0, 0, 10}, Bytes(20, 0)});
    Bytes ftyp = mp4test::ftyp();
    Bytes cut = mp4test::clip_file();
    // The movie box of the default clip is 171 bytes and starts at 24, so 100 of its bytes remain.
    cut.resize(24 + 100);  // ends inside the movie box
    struct Case {
        const char* name;
        Bytes file;
        std::string message;
        bool other_format = false;  // the driver reads it as the format its content is
    } cases[] = {
        {"11 bytes", Bytes(ftyp.begin(), ftyp.begin() + 11), "Quietfile couldn't open this media file."},
        {"an MP3 file", mp3, "Quietfile couldn't open this media file.", true},
        {"unknown first box", cat({box("junk", Bytes(8, 0)), mp4test::clip_moov({})}),
         "Quietfile couldn't open this media file."},
        {"no movie box", cat({mp4test::ftyp(), box("mdat", mp4test::mdat_payload())}),
         "Quietfile couldn't find this media file's index."},
        {"cut off inside the movie box", cut, "Quietfile couldn't find this media file's index."},
    };
    for (auto& c : cases) {
        auto p = dir / "x.mp4";
        write_bytes(p, c.file);
        try {
            qe::_read_moov(p);
            // Reached only when the call returns instead of throwing.
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const qe::Unreadable& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.name;
        }
        // The driver hands the same message on, unless the content is another format it reads.
        auto r = qe::inspect(p);
        // The name says .mp4 but the content is MP3, so _read_moov refuses it while inspect
        // succeeds and reports the mismatch as its last field. The refusal checks below don't
        // apply to it.
        if (c.other_format) {
            EXPECT_TRUE(r.ok) << c.name;
            EXPECT_EQ(r.category, "av") << c.name;
            EXPECT_EQ(r.fields.back().value, "The file is a compressed audio file (MP3 or AAC) named .mp4")
                << c.name;
            continue;
        }
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.message, c.message) << c.name;
    }
    try {
        qe::_read_moov(dir / "missing.mp4");
        ADD_FAILURE() << "missing file accepted";
    } catch (const qe::Unreadable& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Quietfile couldn't read this media file (No such file or directory).");
    }
}

TEST(Mp4Boxes, MoovSizeLimitIsInclusive) {
    TempDir dir;
    // The last accepted size and the first refused one, so a change from "greater than" to "at
    // least" in the limit fails here.
    for (std::uint64_t size : {qe::MAX_MOOV_BYTES, qe::MAX_MOOV_BYTES + 1}) {
        auto p = dir / "huge.mp4";
        // The file is extended to hold the full declared box. Otherwise it would be refused as cut
        // off, with a different message, before the limit was tested.
        write_sparse(p, cat({mp4test::ftyp(), raw_header(std::uint32_t(size), "moov")}), 24 + size);
        if (size == qe::MAX_MOOV_BYTES) {
            EXPECT_EQ(qe::_read_moov(p).size(), qe::MAX_MOOV_BYTES);
        } else {
            try {
                qe::_read_moov(p);
                ADD_FAILURE() << "oversized movie box loaded";
            } catch (const qe::Unreadable& e) {
                EXPECT_EQ(std::string(e.what()), "This media file's index is too large to read.");
            }
        }
    }
}

TEST(Mp4Boxes, MetaFormsHandlerAndKeys) {
    // ISO form (version and flags first) and QuickTime form (children at once) find the same
    // handler and children.
    Bytes iso = mp4test::mdta_meta({"a.make", "b"}, {});
    // Drops the 8-byte box header and the 4 bytes of version and flags, then wraps the same
    // children again.
    Bytes qt = box("meta", Bytes(iso.begin() + 12, iso.end()));
    for (const Bytes* m : {&iso, &qt}) {
        std::size_t ps = 8, pe = m->size();
        // Children start at 12 when version and flags come first, and at 8 when they don't.
        EXPECT_EQ(qe::_meta_children(*m, ps, pe), m == &iso ? 12u : 8u);
        EXPECT_EQ(qe::_meta_handler(*m, ps, pe), "mdta");
        EXPECT_EQ(qe::_mdta_keys(*m, ps, pe), (std::vector<std::string>{"a.make", "b"}));
    }

    // A too-short hdlr is passed over for the next; a second keys box renumbers from 1 and
    // overwrites; an entry size below 8 ends its table.
    Bytes short_hdlr = box("hdlr", Bytes(11, 0));
    // The handler type sits at payload bytes 8 to 11, so a payload needs at least 12 bytes. The
    // 11-byte hdlr above falls one short.
    Bytes hdlr(8, 0);
    qe::put(hdlr, "mdir");
    hdlr.insert(hdlr.end(), 4, 0);
    // The entry count in the first 8 bytes stays 0, yet the names are expected back, so the reader
    // has to follow the entry sizes and not the count. An entry's size includes its own 8 bytes:
    // "one" is stored as 11.
    auto keys_box = [](std::vector<std::string> names, bool bad_tail) {
        Bytes k(8, 0);
        for (auto& n : names) {
            qe::put_be32(k, std::uint32_t(8 + n.size()));
            qe::put(k, "mdta");
            qe::put(k, n);
        }
        // This entry claims 4 bytes, less than its own size and namespace fields, so "x" must not
        // turn up as a key.
        if (bad_tail) qe::put(k, Bytes{0, 0, 0, 4, 'm', 'd', 't', 'a', 'x'});
        return box("keys", k);
    };
    Bytes meta = box("meta", cat({Bytes(4, 0), short_hdlr, box("hdlr", hdlr),
                                  keys_box({"one", "two", "three"}, false), keys_box({"uno"}, true)}));
    EXPECT_EQ(qe::_meta_handler(meta, 8, meta.size()), "mdir");
    // The first table gives 1 one, 2 two, 3 three. The second holds only key 1, so "uno" replaces
    // "one" and the other two stay.
    EXPECT_EQ(qe::_mdta_keys(meta, 8, meta.size()), (std::vector<std::string>{"uno", "two", "three"}));
    // A payload shorter than the version field has no children.
    Bytes tiny = box("meta", Bytes(2, 0));
    EXPECT_EQ(qe::_meta_handler(tiny, 8, tiny.size()), "");
    EXPECT_TRUE(qe::_mdta_keys(tiny, 8, tiny.size()).empty());
}
