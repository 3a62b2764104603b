// What every audio test starts from, and the checks they share: a clean copy judged by the
// outside tools, and broken files refused with nothing left behind.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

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

// Skips the test where ffmpeg, ffprobe or mutagen is missing (a test's body must return).
#define SKIP_WITHOUT_AUDIO_TOOLS() \
    if (!audio_test::have_tools()) GTEST_SKIP() << "ffmpeg, ffprobe or python3-mutagen not installed"

namespace audio_test {

// The clean copy of `source` as the tools see it: no tags left for ffprobe or mutagen, nothing
// ffprobe complains of, and the same sound, decoded and packet by packet. Call it inside
// ASSERT_NO_FATAL_FAILURE: a source that does not decode ends the test.
inline void expect_clean_copy(const fs::path& source, const fs::path& copy) {
    EXPECT_EQ(probe_tags(copy), "");
    EXPECT_EQ(mutagen_left(copy), "");
    EXPECT_EQ(probe_errors(copy), "");
    std::string md5 = pcm_md5(source);
    ASSERT_NE(md5, "");
    EXPECT_EQ(pcm_md5(copy), md5);
    EXPECT_EQ(frame_md5(copy), frame_md5(source));
}

struct Finding {
    std::string_view group, key, value;
};

// The file reads, and each finding is among what it reveals (its value holding the text given).
// Call it inside ASSERT_NO_FATAL_FAILURE: a file that does not read ends the test.
inline void expect_revealed(const fs::path& file, std::initializer_list<Finding> wanted) {
    auto r = qe::inspect(file);
    ASSERT_TRUE(r.ok) << r.message;
    for (const Finding& w : wanted)
        EXPECT_TRUE(has(r.fields, w.group, w.key, w.value)) << w.group << " | " << w.key << " | " << w.value;
}

// Cleans `source` in the default mode into `copy`, which then holds nothing that is revealed and
// passes expect_clean_copy. Call it inside ASSERT_NO_FATAL_FAILURE.
inline void expect_cleaned(const fs::path& source, fs::path& copy) {
    auto s = qe::scrub(source);
    ASSERT_TRUE(s.ok) << s.message;
    EXPECT_EQ(s.after, 0);
    copy = s.out_path;
    expect_clean_copy(source, copy);
}

struct Broken {
    const char* name;
    Bytes data;
};

// Each file, written as `<name><ext>` into the empty folder `dir`, is refused by the reader with
// the audio message and by the cleaner, which leaves no copy behind.
inline void expect_refused(const TempDir& dir, std::string_view ext, std::initializer_list<Broken> files) {
    for (const Broken& c : files) {
        SCOPED_TRACE(c.name);
        fs::path p = dir / (std::string(c.name) + std::string(ext));
        write_bytes(p, c.data);
        auto r = qe::inspect(p);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, "This audio file is damaged or isn't what its name says.");
        EXPECT_FALSE(qe::scrub(p).ok);
        fs::remove(p);
        EXPECT_TRUE(fs::is_empty(dir.path()));
    }
}

}  // namespace audio_test
