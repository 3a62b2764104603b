// Two faults of MP3 tags: a tag header that declares size 0 with frames after it, and the
// encoder's name in the LAME tag of the first frame.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/engine.h"
#include "engine/formats/id3/id3.h"
#include "tests/support/support.h"

namespace qe = quietfile::engine;
namespace fs = std::filesystem;
using qe::Bytes;
using quietfile::testing::read_bytes;
using quietfile::testing::run_command;
using quietfile::testing::TempDir;
using quietfile::testing::write_bytes;

namespace {

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

bool has(const std::vector<qe::Field>& fields, std::string_view key, std::string_view value) {
    return std::any_of(fields.begin(), fields.end(),
                       [&](const qe::Field& f) { return f.key == key && f.value == value; });
}

bool have_tools() {
    return run_command("ffmpeg -hide_banner -version >/dev/null 2>&1") == 0 &&
           run_command("/usr/bin/python3 -c 'import sys' >/dev/null 2>&1") == 0;
}

std::string run(const std::string& cmd) {
    std::string out;
    EXPECT_EQ(run_command(cmd, &out), 0) << cmd;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

std::string pcm_md5(const fs::path& f) {
    return run("ffmpeg -v error -i '" + f.string() + "' -f md5 - 2>/dev/null");
}

// The LAME tag's encoder string and whether its checksum holds (a CRC-16 of the frame before
// it, or of the frame's first 190 bytes as some encoders take it), as python reads them from the
// first frame's Info header.
std::string lame_tag(const fs::path& f) {
    fs::path py = f;
    py += ".py";
    quietfile::testing::write_text(py, R"(import sys
d = open(sys.argv[1], "rb").read()
i = d.find(b"Info")
flags = int.from_bytes(d[i + 4:i + 8], "big")
pos = i + 8 + (4 if flags & 1 else 0) + (4 if flags & 2 else 0) + (100 if flags & 4 else 0) + (4 if flags & 8 else 0)
def crc16(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc
first = bytearray(d[:190])
first[pos + 34:pos + 36] = b"\0\0"
stored = int.from_bytes(d[pos + 34:pos + 36], "big")
print(d[pos:pos + 9], stored in (crc16(d[:pos + 34]), crc16(first[:190])))
)");
    return run("/usr/bin/python3 '" + py.string() + "' '" + f.string() + "'");
}

}  // namespace

// Writers that leave the size at 0 still write their frames; the reader takes them as the tag,
// and the clean copy starts with the audio.
TEST(Id3HeaderFaults, ZeroSizeHeaderFollowedByFrames) {
    Bytes audio(421, 0);
    audio[0] = 0xFF, audio[1] = 0xFB, audio[2] = 0x90;
    for (int version : {3, 4}) {
        SCOPED_TRACE(version);
        TempDir dir;
        Bytes frames =
            cat({qe::_text("TIT2", "Voice memo", version), qe::_text("TPE1", "Test Artist", version),
                 qe::_text("TALB", "Demos", version), qe::_comm("note", "", version)});
        Bytes tag = qe::id3_tag(frames, version);
        std::fill(tag.begin() + 6, tag.begin() + 10, 0);  // the size the writer left out
        write_bytes(dir / "memo.mp3", cat({tag, audio}));
        auto r = qe::inspect(dir / "memo.mp3");
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_TRUE(has(r.fields, "Artist", "Test Artist"));
        EXPECT_TRUE(has(r.fields, "Title", "Voice memo"));
        auto s = qe::scrub(dir / "memo.mp3");
        ASSERT_TRUE(s.ok) << s.message;
        EXPECT_EQ(s.removed, 4);
        EXPECT_EQ(read_bytes(s.out_path), audio);
        EXPECT_TRUE(qe::inspect(s.out_path).fields.empty());
    }
    // A header of size 0 with nothing after it but audio is a tag of no bytes.
    Bytes empty = qe::id3_tag({});
    EXPECT_EQ(qe::_id3_tag_len(cat({empty, audio})), 10u);
}

// The encoder string goes in everything mode, its checksum made anew; the decoded samples stay
// the same (the gapless delay and padding are still read), in mono and in stereo, whose tags sit
// at different places in the frame.
TEST(Id3HeaderFaults, LameEncoderStringIsBlankedWithItsChecksum) {
    if (!have_tools()) GTEST_SKIP() << "ffmpeg or python3 not installed";
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        TempDir dir;
        fs::path song = dir / "tone.mp3";
        run("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=2 -ac " + std::to_string(channels) +
            " -c:a libmp3lame -b:a 64k -id3v2_version 0 '" + song.string() + "'");
        std::string before = lame_tag(song);
        ASSERT_EQ(before.substr(0, 6), "b'Lavc");
        ASSERT_EQ(before.substr(before.size() - 4), "True");
        auto r = qe::inspect(song);
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_TRUE(has(r.fields, "Encoding software", before.substr(2, 9)));

        auto s = qe::scrub(song);
        ASSERT_TRUE(s.ok) << s.message;
        EXPECT_EQ(lame_tag(s.out_path), "b'Lavc\\x00\\x00\\x00\\x00\\x00' True");
        EXPECT_EQ(pcm_md5(s.out_path), pcm_md5(song));
        EXPECT_TRUE(qe::inspect(s.out_path).fields.empty());
        EXPECT_EQ(fs::file_size(s.out_path), fs::file_size(song));

        qe::ScrubOptions opts;
        opts.mode = "gps_only";
        fs::remove(s.out_path);
        auto g = qe::scrub(song, opts);
        ASSERT_TRUE(g.ok) << g.message;
        EXPECT_EQ(read_bytes(g.out_path), read_bytes(song));
    }
}
