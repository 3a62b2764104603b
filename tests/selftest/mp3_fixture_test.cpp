// The MP3 fixture's exact bytes, written out by hand so that a change in the ID3 builders shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/selfcheck/selftest.h"
#include "tests/support/support.h"

namespace qe = quietfile::engine;
using quietfile::testing::read_bytes;
using quietfile::testing::TempDir;

namespace {

std::string bytes(const char* s, std::size_t n) { return std::string(s, n); }

// A version 2.3 frame: identifier, plain 32-bit size, two zero flag bytes, body.
std::string frame(const std::string& id, const std::string& body) {
    std::string out = id;
    for (int shift : {24, 16, 8, 0}) out += char((body.size() >> shift) & 0xFF);
    out += bytes("\0\0", 2);
    return out + body;
}

std::string expected_frames(const std::string& artist, const std::string& encoder,
                            const std::string& comment) {
    return frame("TPE1", "\x03" + artist + bytes("\0", 1)) +
           frame("TSSE", "\x03" + encoder + bytes("\0", 1)) + frame("TIT2", bytes("\x03Memo\0", 6)) +
           frame("COMM", bytes("\x03"
                               "eng\0",
                               5) +
                             comment + bytes("\0", 1)) +
           frame("PRIV", bytes("WM/Provider\0\x01\x02\x03", 15));
}

}  // namespace

TEST(Mp3Fixture, ExactLayout) {
    struct Case {
        std::string artist, encoder, comment;
        std::string syncsafe_len;  // the header's four length bytes
        std::size_t file_size;
    };
    const Case cases[] = {
        // The defaults: 98 bytes of frames, a 108-byte tag, 529 bytes in all.
        {"Artist", "Encoder", "hush", bytes("\0\0\0\x62", 4), 529},
        // Frames longer than 127 bytes carry into the second syncsafe byte (292 = 2 * 128 + 36).
        {std::string(200, 'a'), "Encoder", "hush", bytes("\0\0\x02\x24", 4), 10 + 292 + 421},
        // Non-ASCII text goes in as its UTF-8 bytes; an empty comment keeps both terminators.
        {"Zoë Müller", "LAME 3.100", "", bytes("\0\0\0\x67", 4), 10 + 103 + 421},
    };
    TempDir dir;
    for (auto& c : cases) {
        SCOPED_TRACE(c.artist.substr(0, 12));
        auto path = dir / "voice.mp3";
        qe::Bytes audio = qe::_make_min_mp3(path, c.artist, c.encoder, c.comment);

        ASSERT_EQ(audio.size(), 421u);
        EXPECT_EQ(std::string(audio.begin(), audio.begin() + 4), bytes("\xFF\xFB\x90\x00", 4));
        EXPECT_EQ(std::count(audio.begin() + 4, audio.end(), 0), 417);

        auto file = read_bytes(path);
        ASSERT_EQ(file.size(), c.file_size);
        std::string tag =
            bytes("ID3\x03\0\0", 6) + c.syncsafe_len + expected_frames(c.artist, c.encoder, c.comment);
        EXPECT_EQ(std::string(file.begin(), file.begin() + tag.size()), tag);
        EXPECT_EQ(qe::Bytes(file.begin() + tag.size(), file.end()), audio);
    }
}

TEST(Mp3Fixture, ReplacesAnExistingFile) {
    TempDir dir;
    auto path = dir / "voice.mp3";
    quietfile::testing::write_text(path, std::string(2000, 'x'));
    qe::_make_min_mp3(path);
    EXPECT_EQ(read_bytes(path).size(), 529u);
}
