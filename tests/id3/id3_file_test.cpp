// The ID3 reader and cleaner on whole files, through the inspection and scrub drivers.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <csignal>

#include <random>
#include <string>

#include "engine/engine.h"
#include "engine/formats/id3/id3.h"
#include "tests/support/clean_to.h"
#include "tests/support/support.h"

namespace qe = quietfile::engine;
using quietfile::testing::clean_to;
namespace fs = std::filesystem;
using namespace std::string_literals;
using qe::Bytes;
using quietfile::testing::read_bytes;
using quietfile::testing::run_command;
using quietfile::testing::TempDir;
using quietfile::testing::write_bytes;

namespace {

// Bytes are taken from a string_view, so a body holding NUL bytes needs a literal with the s
// suffix. A plain literal would be cut at its first NUL.
Bytes b(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// An MPEG audio frame header and silence, as the self-check writes it.
Bytes min_audio() {
    // The length counts in later tests: a clean copy of this audio alone has 421 bytes, and a
    // trailer after it makes 549.
    Bytes a(421, 0);
    a[0] = 0xFF;
    a[1] = 0xFB;
    a[2] = 0x90;
    return a;
}

Bytes noise(std::size_t n, unsigned seed) {
    // A fixed seed gives the same bytes on every run, so a failure repeats. Callers pass different
    // seeds to get blocks that differ from each other.
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& c : out) c = std::uint8_t(rng());
    return out;
}

// The body is the raw content of the frame, so for text frames the caller writes the encoding byte
// and any NUL separators itself.
Bytes frame(std::string_view id, std::string_view body, int version = 3) {
    return qe::id3_frame(id, qe::as_bytes(body), version);
}

// The default comparison covers all four members, so a row with the right text but a wrong
// sensitive flag still fails.
struct Row {
    std::string group, key, value;
    bool sensitive;
    bool operator==(const Row&) const = default;
};

// Lets gtest print a row as text when a comparison fails. It is found through the namespace of
// Row, so both must stay in the same one.
std::ostream& operator<<(std::ostream& os, const Row& r) {
    return os << "{" << r.group << ", " << r.key << ", " << r.value << ", " << r.sensitive << "}";
}

// Keeps the order of the inspection result, so the tests that compare rows fix the order of the
// fields as well as their content.
std::vector<Row> rows(const qe::InspectResult& r) {
    std::vector<Row> out;
    for (auto& f : r.fields) out.push_back({f.group, f.key, f.value, f.sensitive});
    return out;
}

// Writes the data under the given name, replacing what an earlier call put there, and leaves the
// file in place so that the caller can scrub it next. It uses EXPECT because ASSERT cannot be used
// in a function that returns a value.
qe::InspectResult inspect_bytes(const TempDir& dir, const Bytes& data, const std::string& name = "a.mp3") {
    write_bytes(dir / name, data);
    auto r = qe::inspect(dir / name);
    EXPECT_TRUE(r.ok) << r.message;
    return r;
}

bool have_ffmpeg() { return run_command("ffmpeg -hide_banner -version >/dev/null 2>&1") == 0; }

// Decodes a file to 16-bit PCM with ffmpeg.
Bytes decode_pcm(const fs::path& in, const fs::path& pcm) {
    // The output is raw samples without a container header, so comparing two such files compares
    // nothing but sound. The -y option lets ffmpeg overwrite an existing file instead of asking.
    std::string cmd =
        "ffmpeg -v error -y -i '" + in.string() + "' -f s16le -c:a pcm_s16le '" + pcm.string() + "'";
    EXPECT_EQ(run_command(cmd), 0) << cmd;
    return read_bytes(pcm);
}

}  // namespace

TEST(Id3File, SelfCheckLayoutRevealsAndCleansToTheAudio) {
    TempDir dir;
    Bytes frames = cat({qe::_text("TPE1", "Artist"), qe::_text("TSSE", "Encoder"), qe::_text("TIT2", "Memo"),
                        qe::_comm("hush"), qe::_priv("WM/Provider", b("\1\2\3"))});
    Bytes tag = qe::id3_tag(frames);
    Bytes audio = min_audio();
    Bytes file = cat({tag, audio});
    // These sizes pin the byte layout of the builders: 98 bytes of frames and a 10-byte header
    // make 108, and 421 bytes of audio make 529.
    ASSERT_EQ(frames.size(), 98u);
    ASSERT_EQ(tag.size(), 108u);
    ASSERT_EQ(file.size(), 529u);
    // The size in the header leaves out the header itself. It is stored seven bits to a byte, and
    // 98 is below 128, so it fits in the last byte as 0x62.
    EXPECT_EQ(Bytes(tag.begin(), tag.begin() + 10), b("ID3\x03\x00\x00\x00\x00\x00\x62"s));

    auto r = inspect_bytes(dir, file, "voice.mp3");
    // Rows come out by group and not in file order: the private frame is written last but is
    // listed before the title and the comment.
    EXPECT_EQ(rows(r), (std::vector<Row>{{"Identity", "Artist", "Artist", true},
                                         {"Device", "Encoding software", "Encoder", true},
                                         {"History", "Private frame", "owner: WM/Provider", true},
                                         {"Other", "Title", "Memo", false},
                                         {"Other", "Comment", "hush", false}}));

    auto s = qe::scrub(dir / "voice.mp3");
    ASSERT_TRUE(s.ok) << s.message;
    EXPECT_EQ(read_bytes(s.out_path), audio);
    // Scrubbing writes a separate copy, and the source must stay as it was.
    EXPECT_EQ(read_bytes(dir / "voice.mp3"), file);
    // The count before is the five rows above. Three of them carry the sensitive flag, which gives
    // the last number.
    EXPECT_EQ(s.before, 5);
    EXPECT_EQ(s.after, 0);
    EXPECT_EQ(s.sensitive_removed, 3);
}

// Some literals here are split after an escape because the next character would be read as part of
// it: "\02019" would mean the byte 0x10 followed by "19", and "\xfed" would take the d as a hex
// digit.
TEST(Id3File, RevealsFramesOfEachVersion) {
    TempDir dir;
    // ID3v2.2: three-letter identifiers, Latin-1 text, a comment with a Latin-1 description.
    Bytes v22 = cat({qe::id3_tag(cat({frame("TP1", "\0Ren\xe9\0"s, 2), frame("TT2", "\0Intro"s, 2),
                                      frame("TYE",
                                            "\0"
                                            "2019"s,
                                            2),
                                      frame("TCO", "\0(13)"s, 2),
                                      frame("COM",
                                            "\0eng"
                                            "note\0"
                                            "Bonjour"s,
                                            2),
                                      frame("PIC", "\0JPG\3\0jpegdata"s, 2), frame("TXX", "\0x\0y"s, 2)}),
                                 2),
                     min_audio()});
    // The Latin-1 byte 0xE9 comes out as the two UTF-8 bytes C3 A9. The comment shows its text
    // without the language or the description "note", the picture shows only that it is present,
    // and the TXX frame gives no row.
    EXPECT_EQ(rows(inspect_bytes(dir, v22)),
              (std::vector<Row>{{"Identity", "Artist", "Ren\xc3\xa9", true},
                                {"Timestamps", "Year", "2019", false},
                                {"Other", "Title", "Intro", false},
                                {"Other", "Genre", "(13)", false},
                                {"Other", "Comment", "Bonjour", false},
                                {"Other", "Embedded artwork", "present", false}}));

    // ID3v2.4: syncsafe sizes, UTF-16 with and without a byte-order mark, UTF-16BE, several
    // values in one frame; empty texts and unlisted frames are not shown.
    Bytes v24 = cat(
        {qe::id3_tag(cat({frame("TPE1", "\1\xff\xfeZ\0o\0\xeb\0\0\0"s, 4),
                          frame("TCOM", "\1B\0a\0c\0h\0"s, 4),  // no BOM: little-endian
                          frame("TPUB", "\2\0L\0a\0b\0e\0l"s, 4), frame("TENC", "\3\0"s, 4),  // empty text
                          frame("TCON", "\3Rock\0Pop\0"s, 4),
                          frame("TDRC",
                                "\3"
                                "2024-05-01"s,
                                4),
                          frame("TDAT",
                                "\0"
                                "0105"s,
                                4),
                          frame("WXXX", "\0\0https://example.test"s, 4), frame("USLT", "\0engla la"s, 4),
                          frame("COMM",
                                "\1eng\xff\xfe"
                                "d\0\0\0\xff\xfeh\0i\0"s,
                                4)}),
                     4),
         min_audio()});
    // The two genre values are joined with a space, and the closing UTF-16 NUL of the artist is
    // dropped. TENC has no text, and WXXX and USLT are not listed, so ten frames give seven rows.
    EXPECT_EQ(rows(inspect_bytes(dir, v24)),
              (std::vector<Row>{{"Identity", "Artist", "Zo\xc3\xab", true},
                                {"Identity", "Composer", "Bach", true},
                                {"Identity", "Publisher", "Label", true},
                                {"Timestamps", "Recorded", "2024-05-01", false},
                                {"Timestamps", "Date", "0105", false},
                                {"Other", "Genre", "Rock Pop", false},
                                {"Other", "Comment", "hi", false}}));
}

TEST(Id3File, HistoryFramesAndTheLegacyTrailer) {
    TempDir dir;
    Bytes tag =
        qe::id3_tag(cat({qe::_priv("AverageLevel", b("\1\2")), frame("UFID", "http://musicbrainz.org\0abc"s),
                         frame("GEOB", "\0application/x-thing\0f\0d\0data"s),  // starts with an encoding byte
                         frame("COMR", "\0EUR1.00\0"s), qe::_comm("")}));
    Bytes v1 = qe::id3v1_trailer("Old title", "Old artist");
    auto r = inspect_bytes(dir, cat({tag, min_audio(), v1}));
    // The tag holds no artist or title frame, so those two rows come from the trailer. Private and
    // file ID frames show their owner but not their data, and the empty comment gives no row.
    EXPECT_EQ(rows(r), (std::vector<Row>{{"Identity", "Artist", "Old artist", true},
                                         {"History", "Private frame", "owner: AverageLevel", true},
                                         {"History", "Unique file ID", "owner: http://musicbrainz.org", true},
                                         {"History", "Embedded object", "present", true},
                                         {"History", "Commercial frame", "present", true},
                                         {"History", "ID3v1 tag", "legacy tag present", true},
                                         {"Other", "Title", "Old title", false}}));

    // A file with only the trailer reveals it with its values; its clean copy is 128 bytes shorter.
    write_bytes(dir / "old.mp3", cat({min_audio(), v1}));
    EXPECT_EQ(rows(qe::inspect(dir / "old.mp3")),
              (std::vector<Row>{{"Identity", "Artist", "Old artist", true},
                                {"History", "ID3v1 tag", "legacy tag present", true},
                                {"Other", "Title", "Old title", false}}));
    auto s = qe::scrub(dir / "old.mp3");
    ASSERT_TRUE(s.ok) << s.message;
    // The source has 421 bytes of audio and 128 of trailer, 549 in all, and only the audio is
    // left.
    EXPECT_EQ(s.size, 421u);
    EXPECT_TRUE(qe::inspect(s.out_path).fields.empty());

    // "TAG" only counts 128 bytes before the end; a short file is no error.
    EXPECT_TRUE(inspect_bytes(dir, cat({b("TAG"), Bytes(200, 1)})).fields.empty());
    // Three bytes have no room for a trailer, and the empty file below has nothing to read at all.
    // Both must still inspect as ok, which the helper checks.
    EXPECT_TRUE(inspect_bytes(dir, b("TAG")).fields.empty());
    EXPECT_TRUE(inspect_bytes(dir, {}).fields.empty());
}

// Inspection sees only the start of a file, so a picture of 600 KiB hides the frames behind it.
// Cleaning must not share that limit and has to drop the whole tag.
TEST(Id3File, TagLargerThanTheProbe) {
    TempDir dir;
    // The body starts with an encoding byte, a MIME type, a picture type and an empty description,
    // and the noise stands for the image data.
    Bytes picture = cat({b("\0image/jpeg\0\3\0"s), noise(600 * 1024, 1)});
    Bytes audio = noise(5000, 2);
    struct Case {
        const char* what;
        Bytes file;
        std::vector<Row> fields;
    } cases[] = {
        // Versions 3 and 4 stop at the frame that crosses the probe: the picture and all after it.
        {"v2.3",
         cat({qe::id3_tag(cat(
                  {qe::_text("TIT2", "Before"), qe::id3_frame("APIC", picture), qe::_text("TPE1", "After")})),
              audio}),
         {{"Other", "Title", "Before", false}}},
        // Version 2 reports the picture cut at the probe and ends there.
        {"v2.2",
         cat({qe::id3_tag(cat({qe::_text("TT2", "Before", 2), qe::id3_frame("PIC", picture, 2),
                               qe::_text("TP1", "After", 2)}),
                          2),
              audio}),
         {{"Other", "Title", "Before", false}, {"Other", "Embedded artwork", "present", false}}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = inspect_bytes(dir, c.file);
        EXPECT_EQ(rows(r), c.fields);
        auto s = qe::scrub(dir / "a.mp3");
        ASSERT_TRUE(s.ok) << s.message;
        // The "After" artist never showed up in the inspection, yet it must be gone too: the copy
        // is the audio and nothing else.
        EXPECT_EQ(read_bytes(s.out_path), audio);
        // Both cases write a.mp3 in the same directory, so the copy is removed to let the next
        // scrub start without one there.
        fs::remove(s.out_path);
    }
}

TEST(Id3File, CleanCopyKeepsExactlyTheAudio) {
    Bytes audio = min_audio();
    Bytes tag = qe::id3_tag(cat({qe::_text("TPE1", "Someone", 4)}), 4);
    Bytes v1 = qe::id3v1_trailer("t", "a");
    Bytes second = qe::id3_tag(qe::_text("TPE1", "Second"));
    Bytes ape = cat({b("APETAGEX"), Bytes(24, 0)});
    // This would be a valid 10-byte header declaring a 5-byte tag if not for the version byte
    // 0xFF, which ID3v2 never uses. The file must come through unchanged.
    Bytes no_tag_ff = cat({b("ID3\xff\0\0\0\0\0\5"s), audio});
    // The odd 17 bytes keep the length from being a multiple of any round piece size, so a lost or
    // repeated last piece would show.
    Bytes big = noise(3 * 1024 * 1024 + 17, 3);  // several copy pieces, an odd tail
    // "TAG" inside the tag, 128 bytes before the end of a file with only 20 bytes of audio: the
    // trailer check must not look back into the tag.
    Bytes tag_ending_in_tag = qe::id3_tag(qe::_text("TIT2", "TAG" + std::string(104, 'x')));
    Bytes big_tag = qe::id3_tag(cat({qe::_text("TPE1", "A"), qe::id3_frame("APIC", noise(700 * 1024, 4))}));
    // Each case gives the input and the exact bytes expected in the copy, and the mode is
    // "everything" unless a row names another. In the case without a trailer, "TAG" and 100 bytes
    // make 103 after the tag, fewer than the 128 a trailer takes, so all 103 stay.
    struct Case {
        const char* what;
        Bytes file;
        Bytes clean;
        std::string mode = "everything";
    } cases[] = {
        {"v2.4 tag and trailer", cat({tag, audio, v1}), audio},
        {"footer goes with the tag", cat({qe::id3_tag(qe::_text("TPE1", "F", 4), 4, 0x10), audio}), audio},
        {"no tag at all", audio, audio},
        {"version byte 0xFF is no tag", no_tag_ff, no_tag_ff},
        {"location-only mode keeps tags without location", cat({tag, audio, v1}), cat({tag, audio, v1}),
         "gps_only"},
        {"a second leading tag stays", cat({tag, second, audio}), cat({second, audio})},
        {"other trailers stay", cat({audio, ape}), cat({audio, ape})},
        {"fewer than 128 bytes after the tag: no trailer", cat({tag, b("TAG"), Bytes(100, 7)}),
         cat({b("TAG"), Bytes(100, 7)})},
        {"\"TAG\" 128 bytes before the end but inside the tag", cat({tag_ending_in_tag, Bytes(20, 9)}),
         Bytes(20, 9)},
        {"large tag and audio", cat({big_tag, big, v1}), big},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // The .aac name shows that this extension reaches the same cleaner and is kept in the name
        // of the copy.
        write_bytes(dir / "song.aac", c.file);
        qe::ScrubOptions opts;
        opts.mode = c.mode;
        auto s = qe::scrub(dir / "song.aac", opts);
        ASSERT_TRUE(s.ok) << s.message;
        EXPECT_EQ(s.out_name, "song (scrubbed).aac");
        EXPECT_TRUE(read_bytes(s.out_path) == c.clean);
        EXPECT_TRUE(read_bytes(dir / "song.aac") == c.file);
    }
}

// Location only: the frames that hold a place or a position leave the leading tag, which keeps
// its length; every other frame, the audio and the trailer stay byte for byte.
TEST(Id3File, LocationOnlyTakesOutTheLocationFrames) {
    Bytes audio = min_audio();
    Bytes v1 = qe::id3v1_trailer("t", "a");
    // A user text frame holds an encoding byte, a description, a NUL and the value. Here the
    // description, not the frame identifier, marks the value as a place.
    Bytes place = frame("TXXX", "\x03LOCATION\0Harbour Street 4"s, 4);
    // The literal is split after \0 because "\052" would be read as a single octal escape.
    Bytes gps = frame("TXXX",
                      "\x03GPS\0"
                      "52.5, 13.4"s,
                      3);
    // The packet holds a single property, the city, so any location shown for this case must have
    // come from inside the XMP.
    std::string xmp =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\">"
        "<photoshop:City>Lisbon</photoshop:City></rdf:Description></rdf:RDF></x:xmpmeta>";
    // The packet is the data of a private frame whose owner is "XMP".
    Bytes priv = qe::_priv("XMP", qe::as_bytes(xmp), 3);
    // Flag 0x80 in the header marks the whole tag as unsynchronised. The artist is put in as well,
    // to show that it goes along with the position when the tag is emptied.
    Bytes unsync = qe::id3_tag(cat({qe::_text("TPE1", "Someone", 3), gps}), 3, 0x80);
    struct Case {
        const char* what;
        Bytes tag;
        std::string revealed;  // the location value the source shows
        bool artist_kept;
    } cases[] = {
        {"a place name in v2.4", qe::id3_tag(cat({qe::_text("TPE1", "Someone", 4), place}), 4), "Harbour",
         true},
        {"a position between other frames",
         qe::id3_tag(cat({qe::_text("TIT2", "Walk"), gps, qe::_text("TPE1", "Someone")})), "52.5", true},
        {"an XMP private frame naming a city", qe::id3_tag(cat({qe::_text("TPE1", "Someone"), priv})),
         "Lisbon", true},
        {"an unsynchronised tag cannot be rewritten frame by frame: it stays empty", unsync, "52.5", false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        Bytes file = cat({c.tag, audio, v1});
        write_bytes(dir / "song.mp3", file);
        auto before = qe::inspect(dir / "song.mp3");
        ASSERT_TRUE(before.ok) << before.message;
        // The location must be visible in the source first. Without this check, finding none in
        // the copy would prove nothing.
        bool shown = false;
        for (auto& f : before.fields)
            shown |= f.group == "Location" && f.value.find(c.revealed) != std::string::npos;
        EXPECT_TRUE(shown);

        qe::ScrubOptions opts;
        opts.mode = "gps_only";
        auto s = qe::scrub(dir / "song.mp3", opts);
        ASSERT_TRUE(s.ok) << s.message;
        Bytes copy = read_bytes(s.out_path);
        // The length stays the same even when frames leave the tag. This has to be an ASSERT,
        // because the comparison below reads the source over the length of the copy.
        ASSERT_EQ(copy.size(), file.size());
        // From the end of the tag on, audio and trailer must be identical. The tag itself is left
        // out, since its bytes are expected to change.
        EXPECT_TRUE(std::equal(copy.begin() + std::ptrdiff_t(c.tag.size()), copy.end(),
                               file.begin() + std::ptrdiff_t(c.tag.size())));
        auto after = qe::inspect(s.out_path);
        ASSERT_TRUE(after.ok) << after.message;
        bool artist = false;
        for (auto& f : after.fields) {
            EXPECT_NE(f.group, "Location") << f.key << ": " << f.value;
            // The trailer names the artist "a", so only the frame in the leading tag can satisfy
            // this check.
            artist |= f.key == "Artist" && f.value == "Someone";
        }
        EXPECT_EQ(artist, c.artist_kept);
        // A search of the raw bytes catches a value that the reader no longer lists but that is
        // still in the file, for example in the space the frame took up.
        std::string text(copy.begin(), copy.end());
        EXPECT_EQ(text.find(c.revealed), std::string::npos);
    }
}

TEST(Id3File, NothingLeftToKeep) {
    Bytes tag = qe::id3_tag(qe::_text("TPE1", "A"));
    Bytes claims_more = tag;
    // Byte 8 is the second lowest of the four size bytes and counts in units of 128, so 0x40 adds
    // 64 * 128 = 8192 to the declared size.
    claims_more[8] = 0x40;  // the size now runs past the end of the file
    struct Case {
        const char* what;
        Bytes file;
    } cases[] = {
        {"only a tag", tag},
        {"a tag and a trailer", cat({tag, qe::id3v1_trailer("t", "a")})},
        {"a tag longer than the file", cat({claims_more, Bytes(50, 1)})},
        {"only a trailer", qe::id3v1_trailer("t", "a")},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_bytes(dir / "a.mp3", c.file);
        // The output exists before the call, so its absence afterwards shows that it was removed
        // on failure.
        write_bytes(dir / "out.mp3", {});
        try {
            clean_to(qe::_scrub_id3, dir / "a.mp3", dir / "out.mp3", {});
            ADD_FAILURE() << "no error";
        } catch (const qe::ScrubError& e) {
            EXPECT_STREQ(e.what(), "This audio file is only a tag — nothing to keep.");
        }
        EXPECT_FALSE(fs::exists(dir / "out.mp3"));
        // The driver reports the same failure as a result with a message instead of an exception,
        // and it leaves no copy beside the source.
        auto s = qe::scrub(dir / "a.mp3");
        EXPECT_FALSE(s.ok);
        EXPECT_EQ(s.message, "This audio file is only a tag — nothing to keep.");
        EXPECT_EQ(quietfile::testing::list_dir(dir.path()), (std::vector<std::string>{"a.mp3"}));
    }
}

TEST(Id3File, ReadAndWriteFailures) {
    TempDir dir;
    // Inspecting and cleaning a missing file throw different exception types but must give the
    // same words, with the system's text for the error in brackets.
    const std::string read_msg = "Quietfile couldn't read this audio file (No such file or directory).";
    try {
        qe::_inspect_id3(dir / "gone.mp3");
        ADD_FAILURE() << "no error";
    } catch (const qe::Unreadable& e) {
        EXPECT_EQ(e.what(), read_msg);
    }
    write_bytes(dir / "out.mp3", {});
    try {
        clean_to(qe::_scrub_id3, dir / "gone.mp3", dir / "out.mp3", {});
        ADD_FAILURE() << "no error";
    } catch (const qe::ScrubError& e) {
        EXPECT_EQ(e.what(), read_msg);
    }

    // A write that fails part-way (here: the file-size limit) names the failure and leaves no output.
    write_bytes(dir / "a.mp3", cat({qe::id3_tag(qe::_text("TPE1", "A")), noise(2 << 20, 5)}));
    // Both files are written before the limit is lowered, because the source of 2 MiB would itself
    // break it.
    write_bytes(dir / "out.mp3", {});
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process. With the signal ignored, the write that passes the
    // limit returns an error that the cleaner can report.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit goes down. The hard limit stays, so the old value can be set again
    // without special rights.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The message is kept and checked only after the limit is restored. If nothing is thrown it
    // stays empty, and the check below fails.
    std::string message;
    try {
        clean_to(qe::_scrub_id3, dir / "a.mp3", dir / "out.mp3", {});
    } catch (const qe::ScrubError& e) {
        message = e.what();
    }
    // The limit and the signal handler belong to the whole process, so both are put back before
    // any check can end the test or another test writes a large file.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(message, "Quietfile couldn't clean this audio file (File too large).");
    EXPECT_FALSE(fs::exists(dir / "out.mp3"));
}

TEST(Id3File, ForeignBytesAreNotATag) {
    // Another format's bytes under an audio name read as "no tags", never as an error.
    TempDir dir;
    Bytes png = cat({b("\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s), noise(300, 6)});
    // The literal is split after \x18 because the f of "ftyp" would count as another hex digit.
    Bytes mp4 = cat({b("\0\0\0\x18"
                       "ftypisom\0\0\2\0isommp41"s),
                     noise(300, 7)});
    for (const Bytes& data : {png, mp4, noise(4096, 8)}) EXPECT_TRUE(inspect_bytes(dir, data).fields.empty());
}

// ffmpeg makes real MPEG audio and real tags; it also checks that the clean copy still decodes
// to the very same samples.
TEST(Id3Ffmpeg, CleanCopyDecodesToTheSameSamples) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    TempDir dir;
    // The options turn off both kinds of tag and the Xing header frame, so the file holds only
    // audio frames and can serve as the exact clean copy to expect.
    std::string cmd =
        "ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=1 -c:a libmp3lame -b:a 64k "
        "-id3v2_version 0 -write_id3v1 0 -write_xing 0 '" +
        (dir / "raw.mp3").string() + "'";
    ASSERT_EQ(run_command(cmd), 0) << cmd;
    Bytes raw = read_bytes(dir / "raw.mp3");
    ASSERT_GT(raw.size(), 1000u);
    // If ffmpeg had written a leading tag after all, the raw file would not be what cleaning
    // should leave.
    ASSERT_EQ(qe::_id3_tag_len(raw), 0u);

    Bytes tag = qe::id3_tag(cat(
        {qe::_text("TPE1", "Ann Example"), qe::_comm("hush", "d"), qe::id3_frame("APIC", noise(20000, 9))}));
    write_bytes(dir / "tagged.mp3", cat({tag, raw, qe::id3v1_trailer("Title", "Ann Example")}));
    auto s = qe::scrub(dir / "tagged.mp3");
    ASSERT_TRUE(s.ok) << s.message;
    EXPECT_TRUE(read_bytes(s.out_path) == raw);
    Bytes want = decode_pcm(dir / "raw.mp3", dir / "raw.pcm");
    Bytes got = decode_pcm(s.out_path, dir / "clean.pcm");
    // One second of mono sound at 44.1 kHz in 16 bits is about 88200 bytes. The lower bound keeps
    // two empty or broken decodes from passing as equal.
    EXPECT_GT(want.size(), 40000u);
    EXPECT_TRUE(got == want);
}

TEST(Id3Ffmpeg, ReadsTagsWrittenByFfmpeg) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    for (int version : {3, 4}) {
        SCOPED_TRACE(version);
        TempDir dir;
        fs::path src = dir / "voice.mp3";
        // A non-ASCII artist makes ffmpeg write UTF-16 (version 3) or UTF-8 (version 4).
        std::string cmd =
            "ffmpeg -v error -y -f lavfi -i sine=frequency=300:duration=0.5 -c:a libmp3lame "
            "-metadata 'artist=Zoë Example' -metadata title=Memo "
            "-metadata date=2024 -id3v2_version " +
            std::to_string(version) + " -write_id3v1 1 '" + src.string() + "'";
        ASSERT_EQ(run_command(cmd), 0) << cmd;
        auto r = qe::inspect(src);
        ASSERT_TRUE(r.ok) << r.message;
        auto has = [&](const std::string& key, const std::string& value) {
            return std::any_of(r.fields.begin(), r.fields.end(),
                               [&](const qe::Field& f) { return f.key == key && f.value == value; });
        };
        EXPECT_TRUE(has("Artist", "Zoë Example"));
        EXPECT_TRUE(has("Title", "Memo"));
        // The same date option ends up in a different frame for each version, and the reader names
        // the two differently.
        EXPECT_TRUE(has(version == 3 ? "Year" : "Recorded", "2024"));
        EXPECT_TRUE(has("ID3v1 tag", "legacy tag present"));
        // The muxer adds its own name and version to the tag. The version depends on the installed
        // ffmpeg, so only the start of the value is compared.
        EXPECT_TRUE(std::any_of(r.fields.begin(), r.fields.end(), [](const qe::Field& f) {
            return f.key == "Encoding software" && f.value.rfind("Lavf", 0) == 0;
        }));

        auto s = qe::scrub(src);
        ASSERT_TRUE(s.ok) << s.message;
        EXPECT_TRUE(qe::inspect(s.out_path).fields.empty());
        // Samples are compared instead of bytes: there is no untagged original here, and cleaning
        // may also blank the encoder's name inside the first audio frame.
        EXPECT_TRUE(decode_pcm(s.out_path, dir / "clean.pcm") == decode_pcm(src, dir / "src.pcm"));
    }
}
