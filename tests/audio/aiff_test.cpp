// AIFF and AIFF-C files revealed and cleaned, judged by ffmpeg, ffprobe and mutagen.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/engine.h"
#include "engine/formats/audio/audio.h"
#include "tests/audio/tools.h"
#include "tests/support/support.h"

namespace qe = quietfile::engine;
namespace qa = quietfile::engine::audio;
namespace fs = std::filesystem;
using audio_test::has;
using qe::Bytes;
using quietfile::testing::read_bytes;
using quietfile::testing::TempDir;
using quietfile::testing::write_bytes;

namespace {

// A tone from ffmpeg with its text chunks, an ID3 chunk from mutagen, and comment and
// application chunks added by hand.
fs::path tagged_aiff(const TempDir& dir, const std::string& name, const std::string& codec) {
    fs::path song = dir / name;
    audio_test::ffmpeg("-f lavfi -i sine=frequency=440:duration=1 -c:a " + codec +
                           " -metadata title=\"Harbour walk\" -metadata author=\"Test Author\" "
                           "-metadata copyright=\"2026 Test Owner\" -metadata comment=\"take two\"",
                       song);
    audio_test::mutagen(R"(from mutagen.aiff import AIFF
from mutagen.id3 import TPE1
f = AIFF(sys.argv[1])
f.add_tags()
f.tags.add(TPE1(encoding=3, text="Id3 Artist"))
f.save()
)",
                        song);
    Bytes aiff = read_bytes(song);
    Bytes comt{0, 1, 0, 0, 0, 0, 0, 0, 0, 9};
    qe::put(comt, "mic check");
    qe::put(aiff, qa::chunk("COMT", comt, false));
    qe::put(aiff, qa::chunk("APPL", qe::as_bytes("stocsettings"), false));
    qe::put32_at(aiff, 4, std::uint32_t(aiff.size() - 8), false);
    write_bytes(song, aiff);
    return song;
}

}  // namespace

TEST(Aiff, TextApplicationAndId3ChunksGoAndTheSoundStays) {
    if (!audio_test::have_tools()) GTEST_SKIP() << "ffmpeg, ffprobe or python3-mutagen not installed";
    // AIFF with big-endian samples, and AIFF-C with little-endian ones.
    for (auto [name, codec] : {std::pair{"take.aiff", "pcm_s16be"}, std::pair{"take.aifc", "pcm_s16le"}}) {
        SCOPED_TRACE(name);
        TempDir dir;
        fs::path song = tagged_aiff(dir, name, codec);
        Bytes src = read_bytes(song);
        ASSERT_EQ(std::string(src.begin() + 8, src.begin() + 12),
                  codec == std::string("pcm_s16be") ? "AIFF" : "AIFC");
        auto r = qe::inspect(song);
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_TRUE(has(r.fields, "Identity", "Author", "Test Author"));
        EXPECT_TRUE(has(r.fields, "Identity", "Copyright", "2026 Test Owner"));
        EXPECT_TRUE(has(r.fields, "Identity", "Artist", "Id3 Artist"));
        EXPECT_TRUE(has(r.fields, "Other", "Title", "Harbour walk"));
        EXPECT_TRUE(has(r.fields, "Other", "Comment", "take two"));
        EXPECT_TRUE(has(r.fields, "Other", "Comment", "mic check"));
        EXPECT_TRUE(has(r.fields, "History", "Application data", "stoc"));

        auto s = qe::scrub(song);
        ASSERT_TRUE(s.ok) << s.message;
        EXPECT_EQ(s.after, 0);
        EXPECT_EQ(audio_test::probe_tags(s.out_path), "");
        EXPECT_EQ(audio_test::mutagen_left(s.out_path), "");
        EXPECT_EQ(audio_test::probe_errors(s.out_path), "");
        std::string md5 = audio_test::pcm_md5(song);
        ASSERT_NE(md5, "");
        EXPECT_EQ(audio_test::pcm_md5(s.out_path), md5);
        EXPECT_EQ(audio_test::frame_md5(s.out_path), audio_test::frame_md5(song));

        // Nothing here records a place: location-only leaves the file as it is.
        qe::ScrubOptions opts;
        opts.mode = "gps_only";
        fs::remove(s.out_path);
        auto g = qe::scrub(song, opts);
        ASSERT_TRUE(g.ok) << g.message;
        EXPECT_EQ(read_bytes(g.out_path), src);
    }
}

TEST(Aiff, BrokenFormsAreRefused) {
    TempDir dir;
    Bytes comm(18, 0);
    auto form = [](std::string_view type, std::initializer_list<Bytes> chunks) {
        Bytes body;
        qe::put(body, type);
        for (const Bytes& c : chunks) qe::put(body, c);
        return qa::chunk("FORM", body, false);
    };
    Bytes long_name = qa::chunk("NAME", qe::as_bytes("x"), false);
    qe::put32_at(long_name, 4, 5000, false);
    struct Case {
        const char* name;
        Bytes data;
    };
    for (const Case& c : {Case{"not_aiff", form("8SVX", {qa::chunk("COMM", comm, false)})},
                          Case{"no_comm", form("AIFF", {qa::chunk("SSND", Bytes(8, 0), false)})},
                          Case{"long_chunk", form("AIFF", {qa::chunk("COMM", comm, false), long_name})}}) {
        SCOPED_TRACE(c.name);
        fs::path p = dir / (std::string(c.name) + ".aiff");
        write_bytes(p, c.data);
        auto r = qe::inspect(p);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, "This audio file is damaged or isn't what its name says.");
        EXPECT_FALSE(qe::scrub(p).ok);
        fs::remove(p);
        EXPECT_TRUE(fs::is_empty(dir.path()));
    }
}
