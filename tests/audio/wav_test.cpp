// WAV files, RIFF and RF64, revealed and cleaned, judged by ffmpeg, ffprobe and mutagen.
#include <algorithm>

#include "tests/audio/audio_checks.h"

namespace {

// Holds a place name and coordinates next to a project and a note, so the location-only test can
// tell whether the chunk was edited or dropped whole.
constexpr std::string_view IXML =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><BWFXML><PROJECT>Harbour doc</PROJECT>"
    "<NOTE>wind from the west</NOTE><LOCATION><LOCATION_NAME>Pier 4</LOCATION_NAME>"
    "<LOCATION_GPS>51.5007, -0.1246</LOCATION_GPS></LOCATION></BWFXML>";
// Carries a creator and no place, so location-only cleaning has nothing to take from it.
constexpr std::string_view XMP =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:creator><rdf:Seq><rdf:li>Sam Editor"
    "</rdf:li></rdf:Seq></dc:creator></rdf:Description></rdf:RDF></x:xmpmeta>";

// A tone from ffmpeg with its INFO list and a bext chunk, an ID3 chunk from mutagen, and iXML
// and XMP chunks added by hand (mutagen and the hand stop at RIFF: RF64 keeps ffmpeg's chunks).
fs::path tagged_wav(const TempDir& dir, const std::string& extra_args = "") {
    fs::path song = dir / "take.wav";
    // The originator and coding history entries end up in the bext chunk, which ffmpeg writes only
    // because of -write_bext 1. The fixed arguments end in a space so that extra_args can follow
    // directly.
    audio_test::ffmpeg(
        "-f lavfi -i sine=frequency=440:duration=1 -ar 48000 -c:a pcm_s24le -write_bext 1 "
        "-metadata artist=\"Test Artist\" -metadata originator=\"F6 recorder\" "
        "-metadata originator_reference=\"F6-0042\" -metadata coding_history=\"A=PCM,F=48000\" " +
            extra_args,
        song);
    Bytes made = read_bytes(song);
    // The second letter tells the two forms apart: RIFF goes on, while RF64 returns here without
    // the ID3, iXML and XMP chunks, so a test on RF64 can only expect findings from INFO and bext.
    if (made[0] != 'R' || made[1] != 'I') return song;
    // The artist differs from the one in the INFO list, and Pier 7 from the Pier 4 of the iXML
    // chunk, so a finding shows which chunk it was read from.
    audio_test::mutagen(R"(from mutagen.wave import WAVE
from mutagen.id3 import TPE1, TXXX
f = WAVE(sys.argv[1])
f.add_tags()
f.tags.add(TPE1(encoding=3, text="Id3 Artist"))
f.tags.add(TXXX(encoding=3, desc="LOCATION", text="Pier 7"))
f.save()
)",
                        song);
    Bytes wav = read_bytes(song);
    qe::put(wav, qa::chunk("iXML", qe::as_bytes(IXML), true));
    // _PMX is the chunk name under which WAV files carry XMP.
    qe::put(wav, qa::chunk("_PMX", qe::as_bytes(XMP), true));
    // The two chunks were appended behind the end the form declared, so its size at byte 4 has to
    // be raised to take them in. It leaves out the eight bytes of the form's own name and size,
    // and is set last because it depends on the final length.
    qe::put32_at(wav, 4, std::uint32_t(wav.size() - 8), true);
    write_bytes(song, wav);
    return song;
}

}  // namespace

TEST(Wav, RevealsInfoBroadcastAndTagChunksAndCleansToTheSameSamples) {
    SKIP_WITHOUT_AUDIO_TOOLS();
    TempDir dir;
    fs::path song = tagged_wav(dir);
    // Makes sure that ffprobe sees tags in the source; otherwise the empty result asked of the
    // copy would prove nothing.
    ASSERT_NE(audio_test::probe_tags(song), "");

    // The expected values come from all five carriers: the INFO list, bext, ID3, iXML and XMP. A
    // reader that skips one of them fails on its line.
    ASSERT_NO_FATAL_FAILURE(audio_test::expect_revealed(song, {{"Identity", "Artist", "Test Artist"},
                                                               {"Identity", "Artist", "Id3 Artist"},
                                                               {"Device", "Encoding software", "Lavf"},
                                                               {"Device", "Originator", "F6 recorder"},
                                                               {"Device", "Originator reference", "F6-0042"},
                                                               {"History", "Coding history", "A=PCM,F=48000"},
                                                               {"Location", "GPS coordinates", "51.5007"},
                                                               {"Location", "Place name", "Pier 4"},
                                                               {"Other", "Comment", "wind from the west"},
                                                               {"Identity", "XMP creator", "Sam Editor"}}));
    fs::path copy;
    ASSERT_NO_FATAL_FAILURE(audio_test::expect_cleaned(song, copy));
}

TEST(Wav, Rf64StaysRf64WithItsSizesRight) {
    SKIP_WITHOUT_AUDIO_TOOLS();
    TempDir dir;
    fs::path song = tagged_wav(dir, "-rf64 always");
    Bytes src = read_bytes(song);
    // Confirms that the option took effect, since a plain RIFF source would leave the RF64 path
    // untested.
    ASSERT_EQ(std::string(src.begin(), src.begin() + 4), "RF64");
    auto r = qe::inspect(song);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_TRUE(has(r.fields, "Device", "Originator", "F6 recorder"));

    auto s = qe::scrub(song);
    ASSERT_TRUE(s.ok) << s.message;
    // For the size check further down: the form header takes 12 bytes and the name and size of
    // ds64 another 8, so the body of ds64 starts at byte 20 with the 64-bit form size, low half
    // first.
    Bytes copy = read_bytes(s.out_path);
    EXPECT_EQ(std::string(copy.begin(), copy.begin() + 4), "RF64");
    // The form's size in ds64 counts everything after its first eight bytes.
    EXPECT_EQ(qe::le32_at(copy, 20) | (std::uint64_t(qe::le32_at(copy, 24)) << 32), copy.size() - 8);
    EXPECT_EQ(audio_test::probe_tags(s.out_path), "");
    EXPECT_EQ(audio_test::probe_errors(s.out_path), "");
    EXPECT_EQ(audio_test::pcm_md5(s.out_path), audio_test::pcm_md5(song));
}

TEST(Wav, LocationOnlyTakesTheRecordersPlaceAndKeepsTheRest) {
    SKIP_WITHOUT_AUDIO_TOOLS();
    TempDir dir;
    fs::path song = tagged_wav(dir);
    auto before = qe::inspect(song);
    ASSERT_TRUE(before.ok) << before.message;
    // Shows that the ID3 LOCATION frame is read as a place to begin with, so its absence from the
    // copy means that it was removed.
    EXPECT_TRUE(has(before.fields, "Location", "Place name", "Pier 7"));
    qe::ScrubOptions opts;
    opts.mode = "gps_only";
    auto s = qe::scrub(song, opts);
    ASSERT_TRUE(s.ok) << s.message;
    auto r = qe::inspect(s.out_path);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_FALSE(
        std::any_of(r.fields.begin(), r.fields.end(), [](auto& f) { return f.group == "Location"; }));
    // The note sits in the same iXML chunk as the place and the coordinates, so finding it shows
    // that only the location was cut out of that chunk.
    EXPECT_TRUE(has(r.fields, "Other", "Comment", "wind from the west"));
    EXPECT_TRUE(has(r.fields, "Device", "Originator", "F6 recorder"));
    // Likewise for the ID3 tag: the LOCATION frame goes and the artist frame beside it stays.
    EXPECT_TRUE(has(r.fields, "Identity", "Artist", "Id3 Artist"));
    EXPECT_TRUE(has(r.fields, "Identity", "XMP creator", "Sam Editor"));
    EXPECT_EQ(audio_test::pcm_md5(s.out_path), audio_test::pcm_md5(song));
    EXPECT_EQ(audio_test::probe_errors(s.out_path), "");
}

TEST(Wav, BrokenFormsAreRefusedAndACutRecordingKeepsWhatItHas) {
    TempDir dir;
    // The same fmt body serves the refused forms and the cut recording that is accepted at the
    // end, so it cannot be the cause of a refusal.
    Bytes fmt(16, 0);
    fmt[0] = 1, fmt[2] = 1, fmt[4] = 0x40, fmt[5] = 0x1F, fmt[14] = 16;
    // Wraps the chunks in a form whose size fits them, so a broken case is wrong only in its
    // chunks.
    auto riff = [](std::initializer_list<Bytes> chunks) {
        Bytes body{'W', 'A', 'V', 'E'};
        for (const Bytes& c : chunks) qe::put(body, c);
        return qa::chunk("RIFF", body, true);
    };
    Bytes data = qa::chunk("data", Bytes{1, 2, 3, 4}, true);
    Bytes info = qa::chunk("LIST", qe::as_bytes("INFO"), true);
    // The chunk holds four bytes and will claim 4000. In its case it follows valid fmt and data
    // chunks, so the refusal rests on this size alone.
    Bytes long_info = info;
    qe::put32_at(long_info, 4, 4000, true);  // past the end, and not the data chunk
    // (A RIFF form of another known kind, such as AVI, is read as that kind whatever its name.)
    audio_test::expect_refused(dir, ".wav",
                               {{"no_wave", qa::chunk("RIFF", qe::as_bytes("QXYZfmt "), true)},
                                {"no_data", riff({qa::chunk("fmt ", fmt, true)})},
                                {"no_fmt", riff({data})},
                                {"long_chunk", riff({qa::chunk("fmt ", fmt, true), data, long_info})}});
    // A data chunk whose size runs past the end, as a recorder that lost power leaves it: the
    // samples that are there are kept, under the size they have.
    Bytes cut = riff({qa::chunk("fmt ", fmt, true), info, data});
    // The data chunk comes last and holds four samples bytes behind its four-byte size field, so
    // that field starts eight bytes before the end of the file.
    qe::put32_at(cut, cut.size() - 8, 1000000, true);
    // Written only after expect_refused has finished, because that check wants the folder empty
    // after each of its files.
    write_bytes(dir / "cut.wav", cut);
    auto s = qe::scrub(dir / "cut.wav");
    ASSERT_TRUE(s.ok) << s.message;
    // The data chunk is expected with its real size of 4 instead of 1000000, and without the LIST
    // chunk that stood before it: a cut recording is repaired and cleaned in one go.
    EXPECT_EQ(read_bytes(s.out_path), riff({qa::chunk("fmt ", fmt, true), data}));
}

// Chunks that broadcast and radio software write, built here: cart names the artist and the
// program, axml is shown by its presence, and a recorder's position in the bext description is
// the one part of bext that location-only takes.
TEST(Wav, CartAxmlAndAPositionInBext) {
    Bytes fmt(16, 0);
    fmt[0] = 1, fmt[2] = 1, fmt[4] = 0x40, fmt[5] = 0x1F, fmt[14] = 16;
    // Zero-filled, so each text written below is followed by NUL bytes up to the next field. The
    // name at 488, for instance, has 64 bytes before the version at 552.
    Bytes cart(616, 0);
    // Copies the characters without a terminator and without checking the length, so a text must
    // be shorter than its field.
    auto text = [&](std::size_t at, std::string_view s) { std::copy(s.begin(), s.end(), cart.begin() + at); };
    text(0, "0101");
    text(4, "Morning news");
    text(68, "Radio Host");
    // The program's name and its version are separate fields, which the reader is expected to join
    // into the single value "PlayoutPro 7.2".
    text(488, "PlayoutPro");
    text(552, "7.2");
    Bytes data = qa::chunk("data", Bytes{1, 2, 3, 4}, true);
    Bytes body{'W', 'A', 'V', 'E'};
    qe::put(body, qa::chunk("fmt ", fmt, true));
    // The first argument is the description that holds the position and the second is the
    // originator; the test looks for both again after each kind of reading.
    qe::put(body, qa::chunk("bext", qa::bext_body("GPS 51.5007N 0.1246W", "Recorder", "", "", "", ""), true));
    qe::put(body, qa::chunk("cart", cart, true));
    qe::put(body, qa::chunk("axml", qe::as_bytes("<ebuCoreMain/>"), true));
    qe::put(body, data);
    TempDir dir;
    write_bytes(dir / "news.wav", qa::chunk("RIFF", body, true));

    auto r = qe::inspect(dir / "news.wav");
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_TRUE(has(r.fields, "Identity", "Artist", "Radio Host"));
    EXPECT_TRUE(has(r.fields, "Device", "Encoding software", "PlayoutPro 7.2"));
    EXPECT_TRUE(has(r.fields, "Device", "Broadcast chunk", "axml"));
    EXPECT_TRUE(has(r.fields, "Other", "Title", "Morning news"));
    EXPECT_TRUE(has(r.fields, "Location", "GPS data", "GPS 51.5007N"));

    auto s = qe::scrub(dir / "news.wav");
    ASSERT_TRUE(s.ok) << s.message;
    // The expected file is built from the same fmt and data chunks, so the comparison covers their
    // order, their bytes and the form's new size, and shows that bext, cart and axml are gone.
    Bytes clean{'W', 'A', 'V', 'E'};
    qe::put(clean, qa::chunk("fmt ", fmt, true));
    qe::put(clean, data);
    EXPECT_EQ(read_bytes(s.out_path), qa::chunk("RIFF", clean, true));

    qe::ScrubOptions opts;
    opts.mode = "gps_only";
    // Takes away the first copy, so the location-only run starts with just the source in the
    // folder.
    fs::remove(s.out_path);
    auto g = qe::scrub(dir / "news.wav", opts);
    ASSERT_TRUE(g.ok) << g.message;
    auto left = qe::inspect(g.out_path);
    ASSERT_TRUE(left.ok) << left.message;
    // Searches for the bare "GPS" rather than the full position, so a description that was only
    // partly cleared would still be caught.
    EXPECT_FALSE(has(left.fields, "Location", "GPS data", "GPS"));
    // The originator is stored in the same bext chunk as the position, so this shows that the
    // chunk was kept and only its description changed.
    EXPECT_TRUE(has(left.fields, "Device", "Originator", "Recorder"));
    EXPECT_TRUE(has(left.fields, "Identity", "Artist", "Radio Host"));
}
