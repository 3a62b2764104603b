#include <gtest/gtest.h>

#include <sys/resource.h>
#include <csignal>
#include <cstring>

#include "engine/engine.h"
#include "engine/formats/mp4/mp4.h"
#include "engine/formats/mp4/mp4_reader.h"
#include "engine/formats/mp4/mp4_scrub.h"
#include "tests/mp4/mp4_fixture.h"
#include "tests/support/clean_to.h"
#include "tests/support/support.h"

namespace qe = quietfile::engine;
using quietfile::testing::clean_to;
namespace fs = std::filesystem;
using mp4test::box;
using mp4test::box64;
using mp4test::Bytes;
using mp4test::cat;
using mp4test::text;
using quietfile::testing::list_dir;
using quietfile::testing::read_bytes;
using quietfile::testing::run_command;
using quietfile::testing::TempDir;
using quietfile::testing::write_bytes;

namespace {

// What freeing the box whose bytes start at `at` must leave: the type "free", the size
// fields kept, every payload byte zero.
void expect_freed(Bytes& expected, std::size_t at) {
    // A fatal assertion in a helper only leaves the helper; the calling test goes on and then
    // fails on its own comparison.
    ASSERT_LE(at + 8, expected.size());
    std::uint32_t size32 = qe::be32_at(expected, at);
    // A 32-bit size of 1 means that the real size is the 64-bit number after the type, which makes
    // the header 16 bytes long instead of 8.
    std::uint64_t size = size32 == 1 ? qe::be64_at(expected, at + 8) : size32;
    std::size_t header = size32 == 1 ? 16 : 8;
    std::memcpy(expected.data() + at + 4, "free", 4);
    std::fill(expected.begin() + std::ptrdiff_t(at + header), expected.begin() + std::ptrdiff_t(at + size),
              0);
}

// Returns the first match, so the bytes searched for must be specific enough to occur once. The
// callers pass whole boxes, header included.
std::size_t offset_of(const Bytes& hay, const Bytes& needle) {
    std::size_t at = mp4test::find(hay, needle);
    EXPECT_NE(at, std::string::npos);
    return at;
}

bool has_group(const qe::InspectResult& r, std::string_view group) {
    for (auto& f : r.fields)
        if (f.group == group) return true;
    return false;
}

}  // namespace

TEST(Mp4Scrub, EverythingModeBlanksOnlyInsideTheMovieBox) {
    TempDir dir;
    // The default clip (moov before mdat), and a QuickTime layout with the movie box after a
    // 64-bit media-data box.
    Bytes media(300'000);
    // An uneven pattern, so a block that is shifted, repeated or left out of the copy changes
    // bytes and cannot pass unnoticed.
    for (std::size_t i = 0; i < media.size(); ++i) media[i] = std::uint8_t((i * 131) >> 3);
    mp4test::Clip with_artist;
    // Adds one more sensitive finding, so the counts below are checked against two different
    // totals.
    with_artist.artist = "Jane Roe";
    Bytes late_moov = mp4test::clip_moov(with_artist);
    struct Case {
        const char* name;
        Bytes file;
        std::size_t moov_at;
        std::size_t moov_size;
    } cases[] = {
        {"clip.mp4", mp4test::clip_file(), 24, 171},
        {"late.mov", cat({mp4test::ftyp(), box64("mdat", media), late_moov}), 24 + 16 + media.size(),
         late_moov.size()},
    };
    for (auto& c : cases) {
        write_bytes(dir / c.name, c.file);
        auto r = qe::scrub(dir / c.name);
        ASSERT_TRUE(r.ok) << c.name << ": " << r.message;
        EXPECT_EQ(r.size, c.file.size()) << c.name;
        // Cleaning writes a new file; the source must keep its bytes.
        EXPECT_EQ(read_bytes(dir / c.name), c.file) << "source changed: " << c.name;
        Bytes out = read_bytes(r.out_path);
        ASSERT_EQ(out.size(), c.file.size()) << c.name;
        // Compares byte by byte outside the movie box so that a failure names the first offset
        // that differs. In the second case the box starts at 24 + 16 + 300,000 = 300,040, where 16
        // is the long header of the media box.
        for (std::size_t i = 0; i < out.size(); ++i)
            if (i < c.moov_at || i >= c.moov_at + c.moov_size) {
                ASSERT_EQ(out[i], c.file[i]) << c.name << " byte " << i;
            }
        auto after = qe::inspect(r.out_path);
        ASSERT_TRUE(after.ok) << after.message;
        EXPECT_EQ(after.sensitive_count, 0) << c.name;
        EXPECT_FALSE(has_group(after, "Timestamps")) << c.name;
        // A creation date is counted in "before" but not as sensitive: the default clip has three
        // findings, of which two are sensitive.
        EXPECT_EQ(r.sensitive_removed, r.before - 1) << c.name;  // all but the creation date
        EXPECT_EQ(r.after, 0) << c.name;
    }

    // In the default clip: the movie header's two times are zero and nothing else of it
    // changed; the user-data box is a free box of the same size with a zero payload.
    Bytes src = mp4test::clip_file();
    Bytes expected = src;
    // The offset adds up the file type box (24), the movie box header (8), the movie header's own
    // header (8) and its version and flags (4). That gives bytes 44 to 51, two 32-bit times.
    std::fill(expected.begin() + 24 + 8 + 8 + 4, expected.begin() + 24 + 8 + 8 + 12, 0);
    // The movie header is 108 bytes long, so the user data starts at 140. With its 55 bytes it
    // ends at 195, exactly where the movie box ends.
    expect_freed(expected, 24 + 8 + 108);
    EXPECT_EQ(read_bytes(dir / "clip (scrubbed).mp4"), expected);
    EXPECT_EQ(qe::be32_at(expected, 24 + 8 + 8 + 12), 600u);   // time scale
    EXPECT_EQ(qe::be32_at(expected, 24 + 8 + 8 + 16), 3000u);  // duration
    EXPECT_EQ(qe::be32_at(expected, 24 + 8 + 108), 55u);       // the freed box keeps its size
}

TEST(Mp4Scrub, LocationOnlyFreesLocationItemsAndNothingElse) {
    Bytes xyz = mp4test::udta_atom("\xA9xyz", "+38.6270-090.1994/");
    Bytes mak = mp4test::udta_atom("\xA9mak", "Apple");
    Bytes loci = box("loci", Bytes(20, 5));
    // The third key has a capital L, so the match must ignore letter case.
    Bytes keyed = mp4test::mdta_meta({"com.apple.quicktime.location.ISO6709", "com.apple.quicktime.make",
                                      "com.apple.quicktime.Location.Name"},
                                     {{1, "+1+2/"}, {2, "Apple"}, {3, "Home"}});
    Bytes itunes = mp4test::mdir_meta({{"\xA9xyz", "+3+4/"}, {"\xA9nam", "Title"}});
    Bytes mvhd = mp4test::mvhd(3'800'000'000u);
    struct Case {
        const char* name;
        Bytes moov_payload;
        std::vector<Bytes> freed;  // boxes expected to become free boxes
    } cases[] = {
        {"user-data atoms", cat({mvhd, box("udta", cat({xyz, mak, loci}))}), {xyz, loci}},
        {"keyed metadata in user data", cat({mvhd, box("udta", keyed)}), {}},
        {"keyed metadata in the movie box", cat({mvhd, keyed}), {}},
        {"iTunes item list in user data", cat({mvhd, box("udta", cat({mak, itunes}))}), {}},
        {"no location at all", cat({mvhd, box("udta", mak), mp4test::mdir_meta({{"\xA9nam", "T"}})}), {}},
    };
    // The keyed items 1 and 3 ("location" anywhere in the key name) and the iTunes "©xyz" item.
    Bytes item1 = cat({Bytes{0, 0, 0, 29, 0, 0, 0, 1}, mp4test::data_box(1, text("+1+2/"))});
    // The item's type field holds the key index instead of a four-letter code. Its size is 8 for
    // the item header, 16 for the data box before its text and 4 for "Home", which makes 28; the
    // five characters of "+1+2/" make item 1 one byte longer.
    Bytes item3 = cat({Bytes{0, 0, 0, 28, 0, 0, 0, 3}, mp4test::data_box(1, text("Home"))});
    Bytes xyz_item = box("\xA9xyz", mp4test::data_box(1, text("+3+4/")));
    // The same two items are expected whether the metadata box sits in the user data or directly
    // in the movie box.
    cases[1].freed = {item1, item3};
    cases[2].freed = {item1, item3};
    cases[3].freed = {xyz_item};

    for (auto& c : cases) {
        Bytes moov = box("moov", c.moov_payload);
        Bytes expected = moov;
        // A case with an empty list leaves the expected bytes equal to the input, so it also
        // proves that nothing else was touched.
        for (auto& f : c.freed) expect_freed(expected, offset_of(moov, f));
        qe::_scrub_moov(moov, true);
        EXPECT_EQ(moov, expected) << c.name;
    }

    // End to end on the default clip: "©xyz" goes, the make and the creation date stay; on a
    // clip without location the copy is byte-identical.
    TempDir dir;
    qe::ScrubOptions gps;
    // The one mode string that limits cleaning to location.
    gps.mode = "gps_only";
    write_bytes(dir / "a.mp4", mp4test::clip_file());
    auto r = qe::scrub(dir / "a.mp4", gps);
    ASSERT_TRUE(r.ok) << r.message;
    auto after = qe::inspect(r.out_path);
    ASSERT_EQ(after.fields.size(), 2u);
    EXPECT_EQ(after.fields[0].key, "Device make");
    EXPECT_EQ(after.fields[1].key, "Creation date");
    mp4test::Clip no_gps;
    // An empty location leaves the atom out of the clip, and the software entry gives the cleaner
    // something that it must leave alone.
    no_gps.gps.clear();
    no_gps.software = "Lavf";
    Bytes plain = mp4test::clip_file(no_gps);
    write_bytes(dir / "b.mp4", plain);
    r = qe::scrub(dir / "b.mp4", gps);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(read_bytes(r.out_path), plain);
}

TEST(Mp4Scrub, TracksAndMediaHeadersAreCleaned) {
    // The filler bytes differ by role: 0xAB and 0xCD stand where times belong and must become
    // zero, 0x11 and 0x22 stand after them and must survive.
    Bytes tkhd = box("tkhd", cat({Bytes{1, 0, 0, 7}, Bytes(16, 0xAB), Bytes(72, 0x11)}));  // version 1
    Bytes mdhd = box("mdhd", cat({Bytes{0, 0, 0, 0}, Bytes(8, 0xCD), Bytes(12, 0x22)}));
    Bytes trak_udta = box("udta", mp4test::udta_atom("\xA9mod", "iPhone"));
    Bytes mdia_udta = box("udta", mp4test::udta_atom("\xA9swr", "Editor 2"));
    Bytes deep_udta = box("udta", mp4test::udta_atom("\xA9mak", "deep"));
    Bytes trak_meta = mp4test::mdir_meta({{"\xA9nam", "Track"}});
    Bytes moov =
        box("moov", cat({mp4test::mvhd(3'800'000'000u, 1),
                         box("trak", cat({tkhd, trak_udta, trak_meta,
                                          box("mdia", cat({mdhd, mdia_udta, box("minf", deep_udta)}))}))}));
    Bytes expected = moov;
    // Blanks a range of the expected bytes; the sizes and types of the header boxes are kept,
    // unlike those of freed boxes.
    auto zero = [&](std::size_t from, std::size_t n) {
        std::fill(expected.begin() + std::ptrdiff_t(from), expected.begin() + std::ptrdiff_t(from + n), 0);
    };
    // The first 8 skips the movie box header, the second 8 the movie header's own, and 4 its
    // version and flags, so bytes 20 to 35 become zero.
    zero(8 + 8 + 4, 16);                      // mvhd version 1: two 64-bit times
    zero(offset_of(moov, tkhd) + 8 + 4, 16);  // tkhd version 1
    zero(offset_of(moov, mdhd) + 8 + 4, 8);   // mdhd version 0: two 32-bit times
    expect_freed(expected, offset_of(moov, trak_udta));
    expect_freed(expected, offset_of(moov, trak_meta));
    expect_freed(expected, offset_of(moov, mdia_udta));
    // The user data inside "minf" is deeper than the cleaner looks, and stays.
    qe::_scrub_moov(moov, false);
    EXPECT_EQ(moov, expected);
}

TEST(Mp4Scrub, FreedBoxesAndHeaderTimesKeepTheirShape) {
    // A freed box with a 64-bit header keeps size field 1 and its large size; zeros start at
    // byte 16.
    Bytes udta64 = box64("udta", mp4test::udta_atom("\xA9xyz", "+1+2/"));
    // The user-data box is 16 + 17 = 33 bytes long, small enough for its large size to fit in the
    // last byte written below.
    Bytes moov = box("moov", udta64);
    qe::_scrub_moov(moov, false);
    Bytes expected =
        box("moov", cat({Bytes{0, 0, 0, 1}, text("free"), Bytes(4, 0),
                         Bytes{0, 0, 0, std::uint8_t(udta64.size())}, Bytes(udta64.size() - 16, 0)}));
    EXPECT_EQ(moov, expected);

    struct Case {
        const char* name;
        Bytes payload;
        Bytes cleaned;
    } cases[] = {
        {"under 12 bytes: unchanged", Bytes(11, 0xEE), Bytes(11, 0xEE)},
        {"version 0: 8 bytes", cat({Bytes{0, 1, 2, 3}, Bytes(12, 0xEE)}),
         cat({Bytes{0, 1, 2, 3}, Bytes(8, 0), Bytes(4, 0xEE)})},
        {"version 1: 16 bytes", cat({Bytes{1, 1, 2, 3}, Bytes(20, 0xEE)}),
         cat({Bytes{1, 1, 2, 3}, Bytes(16, 0), Bytes(4, 0xEE)})},
        {"version 1, short: to the end", cat({Bytes{1, 0, 0, 0}, Bytes(10, 0xEE)}),
         cat({Bytes{1, 0, 0, 0}, Bytes(10, 0)})},
    };
    for (auto& c : cases) {
        // Three guard bytes before the payload and two after it must keep the value 0x77. The
        // range passed is start and end with the end left out, so it begins at 3. For the short
        // version 1 case the payload has 14 bytes: the times would run from 4 to 20 and are cut
        // off at 14.
        Bytes b = cat({Bytes(3, 0x77), c.payload, Bytes(2, 0x77)});
        qe::_zero_times(b, 3, 3 + c.payload.size());
        EXPECT_EQ(b, cat({Bytes(3, 0x77), c.cleaned, Bytes(2, 0x77)})) << c.name;
    }

    // Freeing never reaches past the buffer, however the offsets are given.
    Bytes small = box("udta", Bytes(4, 9));
    // The buffer is 12 bytes long. An end of 100 lies past it, and a box from 9 to 12 has no room
    // for an 8-byte header; in both cases nothing is written at all, not even the type.
    qe::_free_box(small, 0, 100);
    qe::_free_box(small, 9, 12);
    EXPECT_EQ(small, box("udta", Bytes(4, 9)));
}

TEST(Mp4Scrub, AnyModeButGpsOnlyCleansEverything) {
    TempDir dir;
    write_bytes(dir / "a.mp4", mp4test::clip_file());
    // The comparison is exact, so a misspelt or differently cased mode removes more than was asked
    // and never less.
    for (const char* mode : {"everything", "", "GPS_ONLY", "gps-only", "location"}) {
        qe::ScrubOptions opts;
        opts.mode = mode;
        auto out = dir / "out.mp4";
        // The output file is emptied before each mode, so a result left by the previous pass
        // cannot make this one succeed.
        write_bytes(out, {});
        clean_to(qe::_scrub_mp4, dir / "a.mp4", out, opts);
        auto r = qe::inspect(out);
        ASSERT_TRUE(r.ok) << r.message;
        // No finding of any kind may remain, dates included.
        EXPECT_TRUE(r.fields.empty()) << "mode '" << mode << "' left " << r.fields.size();
    }
}

TEST(Mp4Scrub, FailuresLeaveNoOutputAndAnUntouchedSource) {
    TempDir dir;
    Bytes mp3 = cat({text("ID3"), Bytes{3, 0, 0, 0, 0, 0, 0}, Bytes{0xFF, 0xFB, 0x90, 0x00}, Bytes(100, 0)});
    Bytes no_moov = cat({mp4test::ftyp(), box("mdat", mp4test::mdat_payload())});
    struct Case {
        const char* name;
        Bytes file;
        std::string message;
        bool other_format = false;  // the driver cleans it as the format its content is
    } cases[] = {
        {"song.mp4", mp3, "Quietfile couldn't open this media file.", true},
        {"cut.mp4", no_moov, "Quietfile couldn't find this media file's index."},
    };
    for (auto& c : cases) {
        write_bytes(dir / c.name, c.file);
        auto out = dir / "tmp-out.mp4";
        write_bytes(out, {});
        try {
            clean_to(qe::_scrub_mp4, dir / c.name, out, {});
            ADD_FAILURE() << c.name << ": cleaned";
        } catch (const qe::ScrubError& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.name;
        }
        EXPECT_FALSE(fs::exists(out)) << c.name;
        if (c.other_format) continue;
        // Through the driver the message is the same and no file is written.
        auto r = qe::scrub(dir / c.name);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.message, c.message) << c.name;
        EXPECT_EQ(read_bytes(dir / c.name), c.file) << c.name;
    }
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"cut.mp4", "song.mp4"}));
    // Through the driver the MP3 is cleaned as the audio it is, under its own name.
    auto audio = qe::scrub(dir / "song.mp4");
    ASSERT_TRUE(audio.ok) << audio.message;
    EXPECT_EQ(audio.out_name, "song (scrubbed).mp4");
    fs::remove(audio.out_path);

    // A copy that cannot be made (here: the file-size limit stops it half-way) names the reason.
    Bytes clip = mp4test::clip_file();
    write_bytes(dir / "a.mp4", clip);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = clip.size() / 2;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string message;
    try {
        clean_to(qe::_scrub_mp4, dir / "a.mp4", dir / "out.mp4", {});
    } catch (const qe::ScrubError& e) {
        message = e.what();
    }
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(message, "Quietfile couldn't copy this media file (File too large).");
}

// Real files from ffmpeg: the cleaned copy decodes to exactly the same frames and samples.
TEST(Mp4Scrub, FfmpegDecodesTheSameStreams) {
    if (run_command("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    // One second of generated video and tone, so no sample file is needed. The string ends in a
    // space because each case appends its own options directly.
    const std::string src =
        "-f lavfi -i testsrc=duration=1:size=64x48:rate=10 -f lavfi -i sine=frequency=440:duration=1 "
        "-c:v libx264 -preset ultrafast -c:a aac -metadata title='Beach day' -metadata artist='Jane Roe' "
        "-metadata location='+38.6270-090.1994/' -metadata creation_time=2024-05-31T11:33:20Z ";
    struct Case {
        const char* name;
        const char* extra;
        const char* mode;
    } cases[] = {
        {"itunes.mp4", "", "everything"},
        {"keyed.mov", "-metadata com.apple.quicktime.make=Apple -movflags use_metadata_tags", "everything"},
        {"keyed-gps.mov", "-metadata com.apple.quicktime.make=Apple -movflags use_metadata_tags", "gps_only"},
        {"audio.m4a", "-vn", "everything"},
    };
    // Lists a checksum for each decoded frame of every stream and drops the comment lines. The
    // exit status of the pipe is that of grep, which is not zero when no line is left, so it also
    // reports a file that gave no frames.
    auto frames = [&](const fs::path& p) {
        std::string out;
        int rc = run_command("ffmpeg -hide_banner -loglevel error -i '" + p.string() +
                                 "' -map 0 -f framemd5 - 2>/dev/null | grep -v '^#'",
                             &out);
        EXPECT_EQ(rc, 0) << p;
        return out;
    };
    for (auto& c : cases) {
        auto path = dir / c.name;
        std::string cmd =
            "ffmpeg -hide_banner -loglevel error -y " + src + c.extra + " '" + path.string() + "'";
        ASSERT_EQ(run_command(cmd + " >/dev/null 2>&1"), 0) << cmd;
        auto before = qe::inspect(path);
        ASSERT_TRUE(before.ok) << before.message;
        // Makes sure that there was a location to remove; otherwise the check after cleaning would
        // pass for nothing.
        ASSERT_TRUE(has_group(before, "Location")) << c.name;

        qe::ScrubOptions opts;
        opts.mode = c.mode;
        auto r = qe::scrub(path, opts);
        ASSERT_TRUE(r.ok) << c.name << ": " << r.message;
        EXPECT_EQ(r.size, fs::file_size(path)) << c.name;
        auto after = qe::inspect(r.out_path);
        ASSERT_TRUE(after.ok) << after.message;
        EXPECT_FALSE(has_group(after, "Location")) << c.name;
        if (std::string(c.mode) == "gps_only")
            EXPECT_TRUE(has_group(after, "Device")) << c.name;  // the make stays
        else
            EXPECT_EQ(after.sensitive_count, 0) << c.name;

        std::string a = frames(path), b = frames(r.out_path);
        // Two empty lists would compare as equal, so emptiness is ruled out first.
        EXPECT_FALSE(a.empty()) << c.name;
        EXPECT_EQ(a, b) << c.name;
    }
}

TEST(Mp4Scrub, HostileShapesStayBounded) {
    // 100,000 tracks nested in one another: the cleaner stops following them at its depth
    // limit instead of running out of stack, and cleans what lies within it.
    Bytes inner = box("udta", mp4test::udta_atom("\xA9xyz", "+1+2/"));
    std::size_t levels = 100'000;
    Bytes moov;
    qe::put_be32(moov, std::uint32_t(8 + levels * 8 + inner.size()));
    qe::put(moov, "moov");
    for (std::size_t i = levels; i > 0; --i) {
        qe::put_be32(moov, std::uint32_t(8 * i + inner.size()));
        qe::put(moov, "trak");
    }
    qe::put(moov, inner);
    Bytes before = moov;
    qe::_scrub_moov(moov, false);
    EXPECT_EQ(moov, before);
    Bytes shallow = box("moov", box("trak", box("mdia", inner)));
    qe::_scrub_moov(shallow, false);
    EXPECT_EQ(mp4test::find(shallow, inner), std::string::npos);

    // A user-data atom of 20,000 one-byte text runs yields at most the findings cap.
    Bytes runs;
    for (int i = 0; i < 20'000; ++i) qe::put(runs, qe::mp4_udta_text("a"));
    auto fields = qe::inspect_moov(box("moov", box("udta", box("\xA9"
                                                               "ART",
                                                               runs))));
    EXPECT_EQ(fields.size(), qe::MAX_MP4_FINDINGS);
}
