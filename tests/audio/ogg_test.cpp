// Ogg Vorbis and Opus files revealed and cleaned, judged by ffmpeg, ffprobe, mutagen and a page
// walk of their own.
#include <algorithm>
#include <random>

#include "engine/formats/image/image_fixture.h"
#include "tests/audio/audio_checks.h"

namespace {

// The pages as python reads them: how many checksums are wrong, how many sequence numbers do not
// follow the one before, and the granule positions of the pages that carry audio.
std::string pages(const fs::path& file) {
    return audio_test::mutagen(R"(import struct
def crc(page):
    c = 0
    for b in page:
        c ^= b << 24
        for _ in range(8):
            c = ((c << 1) ^ 0x04C11DB7) & 0xFFFFFFFF if c & 0x80000000 else (c << 1) & 0xFFFFFFFF
    return c
data = open(sys.argv[1], "rb").read()
pos, bad, gaps, last, granules = 0, 0, 0, None, []
while pos < len(data):
    assert data[pos:pos + 4] == b"OggS"
    n = data[pos + 26]
    body = sum(data[pos + 27:pos + 27 + n])
    page = bytearray(data[pos:pos + 27 + n + body])
    gran, serial, seq, stored = struct.unpack("<qIII", page[6:26])
    page[22:26] = b"\0\0\0\0"
    bad += crc(bytes(page)) != stored
    gaps += last is not None and seq != last + 1
    last = seq
    if gran > 0:
        granules.append(gran)
    pos += len(page)
print("bad", bad, "gaps", gaps, "granules", granules)
)",
                               file);
}

// A picture of 100 KB: the comment packet that holds it spans two pages and more.
Bytes large_cover() {
    qe::ExifBuilder exif;
    exif.gps_position(48.8584, 2.2945);
    std::mt19937 rng(7);
    Bytes note(50000);
    for (auto& c : note) c = std::uint8_t('a' + rng() % 26);
    return qe::make_jpeg(16, 16, 10, 200, 10, &exif, 90, {{0xFE, note}, {0xFE, note}});
}

fs::path tagged(const TempDir& dir, const std::string& name, const std::string& codec) {
    fs::path song = dir / name, cover = dir / "cover.bin";
    audio_test::ffmpeg("-f lavfi -i sine=frequency=440:duration=3 -ar 48000 -c:a " + codec +
                           " -metadata artist=\"Test Artist\"",
                       song);
    write_bytes(cover, large_cover());
    audio_test::mutagen(R"(import base64, os
from mutagen.flac import Picture
f = mutagen.File(sys.argv[1])
f["LOCATION"] = "Harbour Street 4"
f["TITLE"] = "Harbour walk"
p = Picture()
p.type = 3
p.mime = "image/jpeg"
p.data = open(os.path.join(os.path.dirname(sys.argv[1]), "cover.bin"), "rb").read()
f["METADATA_BLOCK_PICTURE"] = base64.b64encode(p.write()).decode()
f.save()
)",
                        song);
    return song;
}

}  // namespace

TEST(Ogg, VorbisCommentsGoAndThePagesAreLaidOutAgain) {
    SKIP_WITHOUT_AUDIO_TOOLS();
    TempDir dir;
    fs::path song = tagged(dir, "walk.ogg", "libvorbis");
    ASSERT_NO_FATAL_FAILURE(
        audio_test::expect_revealed(song, {{"Identity", "Artist", "Test Artist"},
                                           {"Location", "Place name", "Harbour Street 4"},
                                           {"Location", "GPS coordinates", "48.8584"},
                                           {"Device", "Encoding software", "Lavf"},  // the vendor string
                                           {"Other", "Embedded artwork", "present"}}));
    fs::path copy;
    ASSERT_NO_FATAL_FAILURE(audio_test::expect_cleaned(song, copy));
    EXPECT_LT(fs::file_size(copy), fs::file_size(song) - 100000);
    // Fewer header pages: the audio pages are numbered on from them, with their granules kept.
    std::string before = pages(song), after = pages(copy);
    ASSERT_EQ(before.substr(0, 13), "bad 0 gaps 0 ");
    EXPECT_EQ(after, before);
}

TEST(Ogg, OpusLocationOnlyKeepsTheOtherComments) {
    SKIP_WITHOUT_AUDIO_TOOLS();
    TempDir dir;
    fs::path song = tagged(dir, "memo.opus", "libopus");
    auto r = qe::inspect(song);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_TRUE(has(r.fields, "Location", "Place name", "Harbour Street 4"));

    qe::ScrubOptions opts;
    opts.mode = "gps_only";
    auto s = qe::scrub(song, opts);
    ASSERT_TRUE(s.ok) << s.message;
    fs::path copy = s.out_path;
    std::string left = audio_test::mutagen(R"(f = mutagen.File(sys.argv[1])
print(sorted(k.upper() for k in f.tags.keys()), bool(f.tags.vendor))
)",
                                           copy);
    // The cover goes too: its EXIF holds where it was taken.
    EXPECT_EQ(left, "['ARTIST', 'ENCODER', 'TITLE'] True");
    EXPECT_EQ(audio_test::pcm_md5(copy), audio_test::pcm_md5(song));
    EXPECT_EQ(audio_test::probe_errors(copy), "");
    EXPECT_EQ(pages(copy), pages(song));

    // Everything mode on Opus too.
    auto all = qe::scrub(song);
    ASSERT_TRUE(all.ok) << all.message;
    EXPECT_EQ(audio_test::mutagen_left(all.out_path), "");
    EXPECT_EQ(audio_test::pcm_md5(all.out_path), audio_test::pcm_md5(song));
    EXPECT_EQ(pages(all.out_path), pages(song));
}

// Pages built here: a chained file of two streams has both comment headers cleaned; streams
// that share pages, other codecs and broken headers are refused.
TEST(Ogg, ChainedStreamsAndBrokenOnes) {
    TempDir dir;
    Bytes head{'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 1, 0x38, 1, 0x80, 0xBB, 0, 0, 0, 0, 0};
    auto tags = [](std::string artist) {
        Bytes t{'O', 'p', 'u', 's', 'T', 'a', 'g', 's'};
        qe::put(t, qa::build_comments({"enc", {"ARTIST=" + artist}}));
        return t;
    };
    auto link = [&](std::uint32_t serial, const std::string& artist, Bytes& audio) {
        Bytes out = qa::ogg_page(serial, 0, 0, 0x02, {head});
        qe::put(out, qa::ogg_page(serial, 1, 0, 0, {tags(artist)}));
        audio = qa::ogg_page(serial, 2, 960, 0x04, {Bytes{0xFC, 0xFF, 0xFE}});
        qe::put(out, audio);
        return out;
    };
    Bytes a1, a2;
    Bytes chained = link(1, "First", a1);
    qe::put(chained, link(2, "Second", a2));
    write_bytes(dir / "chain.opus", chained);
    auto r = qe::inspect(dir / "chain.opus");
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_TRUE(has(r.fields, "Identity", "Artist", "First"));
    EXPECT_TRUE(has(r.fields, "Identity", "Artist", "Second"));
    auto s = qe::scrub(dir / "chain.opus");
    ASSERT_TRUE(s.ok) << s.message;
    EXPECT_TRUE(qe::inspect(s.out_path).fields.empty());
    Bytes copy = read_bytes(s.out_path);
    EXPECT_NE(std::search(copy.begin(), copy.end(), a1.begin(), a1.end()), copy.end());
    EXPECT_NE(std::search(copy.begin(), copy.end(), a2.begin(), a2.end()), copy.end());
    fs::remove(s.out_path);
    fs::remove(dir / "chain.opus");

    // Two streams whose first pages come together, as a video with its sound has them.
    Bytes muxed = qa::ogg_page(1, 0, 0, 0x02, {head});
    qe::put(muxed, qa::ogg_page(2, 0, 0, 0x02, {head}));
    qe::put(muxed, qa::ogg_page(1, 1, 0, 0, {tags("A")}));
    Bytes speex = qa::ogg_page(1, 0, 0, 0x02, {qe::Bytes{'S', 'p', 'e', 'e', 'x', ' ', ' ', ' '}});
    Bytes no_tags = qa::ogg_page(1, 0, 0, 0x02, {head});
    Bytes bad_sig = no_tags;
    qe::put(bad_sig, qa::ogg_page(1, 1, 0, 0,
                                  {Bytes{'O', 'p', 'u', 's', 'X', 'X', 'X', 'X', 0, 0, 0, 0, 0, 0, 0, 0}}));
    audio_test::expect_refused(dir, ".ogg",
                               {{"muxed", muxed},
                                {"speex", speex},
                                {"no_tags", no_tags},
                                {"bad_sig", bad_sig},
                                {"not_ogg", Bytes(40, 'x')}});
}
