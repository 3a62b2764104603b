// FLAC files revealed and cleaned, judged by ffmpeg, ffprobe and mutagen.
#include <algorithm>

#include "engine/formats/id3/id3.h"
#include "engine/formats/image/image_fixture.h"
#include "tests/audio/audio_checks.h"

namespace {

// A cover picture that carries the camera's make and the place it was taken.
Bytes cover_with_gps() {
    qe::ExifBuilder exif;
    exif.ascii(qe::ExifBuilder::Dir::Primary, 0x010F, "Canon").gps_position(48.8584, 2.2945);
    return qe::make_jpeg(16, 16, 200, 10, 10, &exif);
}

// A FLAC tone from ffmpeg, tagged by mutagen (comments and a cover), with an APPLICATION block
// and a leading ID3v2 tag added by hand, as some taggers leave them.
fs::path tagged_flac(const TempDir& dir) {
    fs::path raw = dir / "raw.flac", cover = dir / "cover.jpg", song = dir / "song.flac";
    audio_test::ffmpeg("-f lavfi -i sine=frequency=440:duration=2 -ar 44100 -c:a flac", raw);
    write_bytes(cover, cover_with_gps());
    audio_test::mutagen(R"(from mutagen.flac import FLAC, Picture
f = FLAC(sys.argv[1])
f["ARTIST"] = "Test Artist"
f["TITLE"] = "Harbour walk"
f["LOCATION"] = "Harbour Street 4"
p = Picture()
p.type = 3
p.mime = "image/jpeg"
p.desc = "front"
p.data = open(sys.argv[1].replace("raw.flac", "cover.jpg"), "rb").read()
f.add_picture(p)
f.save()
)",
                        raw);
    Bytes flac = read_bytes(raw);
    // After "fLaC" and the 38 bytes of STREAMINFO, which is never the last block here.
    Bytes app = qa::flac_block(2, qe::as_bytes("qfapsettings"), false);
    flac.insert(flac.begin() + 42, app.begin(), app.end());
    Bytes id3 = qe::id3_tag(qe::_text("TPE1", "Id3 Artist"));
    flac.insert(flac.begin(), id3.begin(), id3.end());
    write_bytes(song, flac);
    return song;
}

}  // namespace

TEST(Flac, RevealsTagsPicturesAndBlocksAndCleansToTheSameFrames) {
    SKIP_WITHOUT_AUDIO_TOOLS();
    TempDir dir;
    fs::path song = tagged_flac(dir);
    ASSERT_NE(audio_test::mutagen_left(song), "");

    ASSERT_NO_FATAL_FAILURE(
        audio_test::expect_revealed(song, {{"Identity", "Artist", "Test Artist"},
                                           {"Identity", "Artist", "Id3 Artist"},
                                           {"Location", "Place name", "Harbour Street 4"},
                                           {"Location", "GPS coordinates", "48.8584"},
                                           {"Device", "Camera make", "Canon"},
                                           {"Device", "Encoding software", "Lavf"},  // the vendor string
                                           {"History", "Application data", "qfap"},
                                           {"Other", "Embedded artwork", "present"},
                                           {"Other", "Title", "Harbour walk"}}));
    fs::path copy;
    ASSERT_NO_FATAL_FAILURE(audio_test::expect_cleaned(song, copy));
    Bytes c = read_bytes(copy);
    ASSERT_GE(c.size(), 4u);
    EXPECT_EQ(std::string(c.begin(), c.begin() + 4), "fLaC");
}

TEST(Flac, LocationOnlyTakesTheLocationCommentAndTheGeotaggedCover) {
    SKIP_WITHOUT_AUDIO_TOOLS();
    TempDir dir;
    fs::path song = tagged_flac(dir);
    qe::ScrubOptions opts;
    opts.mode = "gps_only";
    auto s = qe::scrub(song, opts);
    ASSERT_TRUE(s.ok) << s.message;
    fs::path copy = s.out_path;
    std::string left = audio_test::mutagen(R"(from mutagen.flac import FLAC
f = FLAC(sys.argv[1])
print(sorted(k.upper() for k in f.tags.keys()), len(f.pictures))
)",
                                           copy);
    EXPECT_EQ(left, "['ARTIST', 'ENCODER', 'TITLE'] 0");
    auto r = qe::inspect(copy);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_FALSE(
        std::any_of(r.fields.begin(), r.fields.end(), [](auto& f) { return f.group == "Location"; }));
    EXPECT_TRUE(has(r.fields, "Identity", "Artist", "Id3 Artist"));
    EXPECT_TRUE(has(r.fields, "History", "Application data", "qfap"));
    EXPECT_EQ(audio_test::pcm_md5(copy), audio_test::pcm_md5(song));
    EXPECT_EQ(audio_test::probe_errors(copy), "");
}

// Files whose structure does not hold are refused, by the reader and by the cleaner, and no copy
// is left behind.
TEST(Flac, RefusesBrokenStructures) {
    Bytes frames{0xFF, 0xF8, 0x69, 0x08, 0x00, 0x1F, 0x40, 0x12};
    Bytes comments = qa::build_comments({"vendor", {"ARTIST=A"}});
    Bytes good = qa::flac_file({{4, comments}}, frames);
    Bytes bad_magic = good;
    bad_magic[3] = 'X';
    Bytes cut(good.begin(), good.begin() + 50);  // inside the comment block
    Bytes no_info{'f', 'L', 'a', 'C'};
    qe::put(no_info, qa::flac_block(4, comments, true));
    qe::put(no_info, frames);
    Bytes not_frames = qa::flac_file({{4, comments}}, qe::as_bytes("junk after the blocks"));
    Bytes invalid_type = qa::flac_file({{127, comments}}, frames);
    TempDir dir;
    audio_test::expect_refused(dir, ".flac",
                               {{"magic", bad_magic},
                                {"cut", cut},
                                {"no_info", no_info},
                                {"not_frames", not_frames},
                                {"invalid_type", invalid_type}});
    // The good one of the same blocks reads and cleans to STREAMINFO and the frames alone.
    write_bytes(dir / "good.flac", good);
    auto s = qe::scrub(dir / "good.flac");
    ASSERT_TRUE(s.ok) << s.message;
    Bytes expect = qa::flac_file({}, frames);
    EXPECT_EQ(read_bytes(s.out_path), expect);
}

// Taggers that know MP3 append their blocks to FLAC files too: they are revealed and left out.
TEST(Flac, AppendedTagBlocksGo) {
    Bytes frames{0xFF, 0xF8, 0x69, 0x08, 0x00, 0x1F, 0x40, 0x12};
    Bytes file = qa::flac_file({}, frames);
    qe::put(file, qe::ape_tag({{"Artist", qe::Bytes{'A', 'p', 'e'}}}));
    qe::put(file, qe::id3v1_trailer("Old title", "Old artist"));
    TempDir dir;
    write_bytes(dir / "old.flac", file);
    auto r = qe::inspect(dir / "old.flac");
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_TRUE(has(r.fields, "Identity", "Artist", "Ape"));
    EXPECT_TRUE(has(r.fields, "Identity", "Artist", "Old artist"));
    auto s = qe::scrub(dir / "old.flac");
    ASSERT_TRUE(s.ok) << s.message;
    EXPECT_EQ(read_bytes(s.out_path), qa::flac_file({}, frames));
}
