// AIFF and AIFF-C files revealed and cleaned, judged by ffmpeg, ffprobe and mutagen.
#include "tests/audio/audio_checks.h"

namespace {

// A tone from ffmpeg with its text chunks, an ID3 chunk from mutagen, and comment and
// application chunks added by hand.
fs::path tagged_aiff(const TempDir& dir, const std::string& name, const std::string& codec) {
    fs::path song = dir / name;
    audio_test::ffmpeg("-f lavfi -i sine=frequency=440:duration=1 -c:a " + codec +
                           " -metadata title=\"Harbour walk\" -metadata author=\"Test Author\" "
                           "-metadata copyright=\"2026 Test Owner\" -metadata comment=\"take two\"",
                       song);
    // Runs after ffmpeg because it edits that finished file in place; the artist exists only in
    // the ID3 chunk, so finding "Id3 Artist" later proves that chunk was read.
    audio_test::mutagen(R"(from mutagen.aiff import AIFF
from mutagen.id3 import TPE1
f = AIFF(sys.argv[1])
f.add_tags()
f.tags.add(TPE1(encoding=3, text="Id3 Artist"))
f.save()
)",
                        song);
    Bytes aiff = read_bytes(song);
    // A COMT body, big-endian: one comment (0, 1), a four-byte time of zero, a two-byte marker of
    // zero, then the text length 9, which must match "mic check".
    Bytes comt{0, 1, 0, 0, 0, 0, 0, 0, 0, 9};
    qe::put(comt, "mic check");
    qe::put(aiff, qa::chunk("COMT", comt, false));
    // An APPL body opens with a four-character signature, so "stocsettings" is the signature
    // "stoc", the value the reveal is expected to show, followed by "settings" as its data.
    qe::put(aiff, qa::chunk("APPL", qe::as_bytes("stocsettings"), false));
    // The FORM size at offset 4 leaves out its own eight-byte header. It is set only after both
    // appends, since otherwise the new chunks would lie beyond the form's stated end.
    qe::put32_at(aiff, 4, std::uint32_t(aiff.size() - 8), false);
    write_bytes(song, aiff);
    return song;
}

}  // namespace

TEST(Aiff, TextApplicationAndId3ChunksGoAndTheSoundStays) {
    SKIP_WITHOUT_AUDIO_TOOLS();
    // AIFF with big-endian samples, and AIFF-C with little-endian ones.
    for (auto [name, codec] : {std::pair{"take.aiff", "pcm_s16be"}, std::pair{"take.aifc", "pcm_s16le"}}) {
        SCOPED_TRACE(name);
        TempDir dir;
        fs::path song = tagged_aiff(dir, name, codec);
        Bytes src = read_bytes(song);
        // The form type follows "FORM" and the size, at bytes 8 to 11; checking it ensures that
        // the two codecs really exercise both variants.
        ASSERT_EQ(std::string(src.begin() + 8, src.begin() + 12),
                  codec == std::string("pcm_s16be") ? "AIFF" : "AIFC");
        ASSERT_NO_FATAL_FAILURE(
            audio_test::expect_revealed(song, {{"Identity", "Author", "Test Author"},
                                               {"Identity", "Copyright", "2026 Test Owner"},
                                               {"Identity", "Artist", "Id3 Artist"},
                                               {"Other", "Title", "Harbour walk"},
                                               {"Other", "Comment", "take two"},
                                               {"Other", "Comment", "mic check"},
                                               {"History", "Application data", "stoc"}}));
        fs::path copy;
        ASSERT_NO_FATAL_FAILURE(audio_test::expect_cleaned(song, copy));

        // Nothing here records a place: location-only leaves the file as it is.
        qe::ScrubOptions opts;
        opts.mode = "gps_only";
        // With the first copy gone, the bytes compared below can only come from the location-only
        // run.
        fs::remove(copy);
        auto g = qe::scrub(song, opts);
        ASSERT_TRUE(g.ok) << g.message;
        EXPECT_EQ(read_bytes(g.out_path), src);
    }
}

TEST(Aiff, BrokenFormsAreRefused) {
    TempDir dir;
    Bytes comm(18, 0);
    // The type goes in front of the chunks, and the outer size is taken from the finished body, so
    // each case is broken only in the way its name says.
    auto form = [](std::string_view type, std::initializer_list<Bytes> chunks) {
        Bytes body;
        qe::put(body, type);
        for (const Bytes& c : chunks) qe::put(body, c);
        return qa::chunk("FORM", body, false);
    };
    Bytes long_name = qa::chunk("NAME", qe::as_bytes("x"), false);
    // The chunk holds one byte but now claims 5000, far past the end of the file.
    qe::put32_at(long_name, 4, 5000, false);
    audio_test::expect_refused(dir, ".aiff",
                               {{"not_aiff", form("8SVX", {qa::chunk("COMM", comm, false)})},
                                {"no_comm", form("AIFF", {qa::chunk("SSND", Bytes(8, 0), false)})},
                                {"long_chunk", form("AIFF", {qa::chunk("COMM", comm, false), long_name})}});
}
