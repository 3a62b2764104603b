/*
 * Runs ffmpeg, ffprobe and small python scripts as shell commands and turns what they print into
 * strings the tests can compare. Failures surface in different ways: ffmpeg and mutagen fail the
 * running test, pcm_md5 and frame_md5 return an empty string, and the two probes ignore the exit
 * status and return what was printed.
 */
#include "tests/audio/tools.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/support.h"

namespace audio_test {

using quietfile::testing::run_command;

namespace {

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

}  // namespace

bool have_tools() {
    // Python is called by the same absolute path as in mutagen(), so the check speaks for the
    // interpreter that will run the scripts.
    return run_command("ffmpeg -hide_banner -version >/dev/null 2>&1") == 0 &&
           run_command("ffprobe -hide_banner -version >/dev/null 2>&1") == 0 &&
           run_command("/usr/bin/python3 -c 'import mutagen' >/dev/null 2>&1") == 0;
}

void ffmpeg(const std::string& args, const fs::path& out) {
    std::string cmd = "ffmpeg -v error -y " + args + " " + quoted(out);
    // A fatal failure returns from this function only; the caller carries on unless it checks for
    // one.
    ASSERT_EQ(run_command(cmd), 0) << cmd;
}

std::string pcm_md5(const fs::path& file) {
    std::string out;
    std::string cmd = "ffmpeg -v error -i " + quoted(file) + " -map 0:a -f md5 - 2>/dev/null";
    if (run_command(cmd, &out) != 0) return "";
    return trimmed(out);
}

std::string probe_errors(const fs::path& file) {
    std::string out;
    // The order of the redirections matters: errors are first sent to the captured output, then
    // the packet listing is dropped. The other way round both would be lost.
    run_command("ffprobe -v error -show_packets " + quoted(file) + " 2>&1 >/dev/null", &out);
    return trimmed(out);
}

std::string probe_tags(const fs::path& file) {
    std::string out;
    run_command("ffprobe -v error -show_entries format_tags:stream_tags -of flat " + quoted(file), &out);
    return trimmed(out);
}

std::string mutagen(const std::string& script, const fs::path& file) {
    fs::path py = file;
    // Appends to the whole name, so take.wav gets take.wav.py beside it.
    py += ".py";
    quietfile::testing::write_text(py, "import sys, mutagen\n" + script);
    std::string out;
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value; the
    // script is also removed after a failure.
    EXPECT_EQ(run_command("/usr/bin/python3 " + quoted(py) + " " + quoted(file) + " 2>&1", &out), 0) << out;
    fs::remove(py);
    return trimmed(out);
}

std::string mutagen_left(const fs::path& file) {
    // A file mutagen cannot identify yields "unreadable", so it never passes for one without tags.
    return mutagen(R"(f = mutagen.File(sys.argv[1])
left = []
if f is None:
    left.append("unreadable")
else:
    if f.tags:
        left += [str(k) for k in f.tags.keys()]
    if getattr(f.tags, "vendor", ""):
        left.append("vendor=" + f.tags.vendor)
    left += ["picture"] * len(getattr(f, "pictures", []))
print(" ".join(left))
)",
                   file);
}

}  // namespace audio_test

namespace audio_test {

std::string frame_md5(const fs::path& file) {
    std::string out;
    std::string cmd = "ffmpeg -v error -i " + quoted(file) + " -map 0:a -c copy -f framemd5 - 2>/dev/null";
    if (run_command(cmd, &out) != 0) return "";
    // The packets alone: the codec's headers (which hold the comments) and the side data that
    // repeats them are not audio.
    std::string packets;
    std::size_t at = 0;
    while (at < out.size()) {
        std::size_t nl = out.find('\n', at);
        std::string line = out.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        at = nl == std::string::npos ? out.size() : nl + 1;
        if (line.empty() || line[0] == '#') continue;
        packets += line.substr(0, line.find(", S=")) + "\n";
    }
    return packets;
}

bool has(const std::vector<quietfile::engine::Field>& fields, std::string_view group, std::string_view key,
         std::string_view value) {
    return std::any_of(fields.begin(), fields.end(), [&](const quietfile::engine::Field& f) {
        // Group and key must match exactly but the value only in part, so "Lavf" is found whatever
        // version follows it.
        return f.group == group && f.key == key && f.value.find(value) != std::string::npos;
    });
}

}  // namespace audio_test
