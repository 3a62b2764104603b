// What the audio tests judge clean copies with: ffmpeg and ffprobe, and mutagen's tag readers.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/findings.h"
#include "engine/io/bytes.h"

namespace audio_test {

namespace fs = std::filesystem;

// Whether ffmpeg, ffprobe and python3-mutagen are all there; the tests that need them skip
// otherwise.
bool have_tools();
// Runs ffmpeg quietly with `args` and `out` as the last argument; fails the test when it fails.
void ffmpeg(const std::string& args, const fs::path& out);
// The MD5 of the file's audio decoded to PCM ("" when ffmpeg cannot decode it).
std::string pcm_md5(const fs::path& file);
// What ffprobe writes to its error output while reading every packet ("" for a sound file).
std::string probe_errors(const fs::path& file);
// The tags ffprobe sees on the container and its streams, "key=value" a line.
std::string probe_tags(const fs::path& file);
// Runs a python script with mutagen imported and the file as sys.argv[1]; its output.
std::string mutagen(const std::string& script, const fs::path& file);
// What mutagen still finds: tag keys, pictures and a vendor string, space-separated.
std::string mutagen_left(const fs::path& file);

}  // namespace audio_test

namespace audio_test {
// Whether a finding of that group and key holds `value` in its text.
bool has(const std::vector<quietfile::engine::Field>& fields, std::string_view group, std::string_view key,
         std::string_view value);
// One line a packet with its times, size and the MD5 of its bytes, as stored (no decoding): equal
// for two files whose audio packets are byte for byte the same.
std::string frame_md5(const fs::path& file);
}  // namespace audio_test
