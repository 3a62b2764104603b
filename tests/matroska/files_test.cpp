// Real files from ffmpeg, judged by readers that are not ours: ffprobe and mkvinfo must read the
// clean copy without an error, its streams must decode to the same bytes, it must keep its size,
// and nothing that was planted may be left anywhere in it.
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "tests/support/support.h"

namespace qe = quietfile::engine;
namespace fs = std::filesystem;
using quietfile::testing::read_bytes;
using quietfile::testing::run_command;
using quietfile::testing::TempDir;
using quietfile::testing::write_text;

namespace {

bool have(const char* tool) {
    return run_command(std::string("command -v ") + tool + " >/dev/null 2>&1") == 0;
}

std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

std::string run(const std::string& cmd) {
    std::string out;
    EXPECT_EQ(run_command(cmd, &out), 0) << cmd;
    return out;
}

// The md5 of every audio and video track, as ffmpeg copies them out (a picture attachment is a
// video stream to ffmpeg as well, and its own stream of the source is removed on purpose).
std::string streams_md5(const fs::path& p) {
    return run("ffmpeg -hide_banner -loglevel error -i " + q(p) +
               " -map 0:V? -map 0:a? -c copy -f md5 - 2>/dev/null");
}

// What ffprobe says is wrong with a file: empty when it reads it cleanly.
std::string probe_errors(const fs::path& p) {
    return run("ffprobe -v error -i " + q(p) + " -show_format -show_streams 2>&1 >/dev/null");
}

bool contains(const std::vector<std::uint8_t>& hay, const std::string& needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// A minimal walk of the segment's first level, enough to find the CRC-32 that leads an element.
std::uint64_t vint(const std::vector<std::uint8_t>& d, std::size_t& p, bool keep_marker) {
    int len = 1;
    while (len <= 8 && !(d.at(p) & (0x80 >> (len - 1)))) ++len;
    std::uint64_t v = keep_marker ? d[p] : d[p] & (0xFF >> len);
    for (int i = 1; i < len; ++i) v = (v << 8) | d.at(p + i);
    p += len;
    return v;
}

// Checks, with zlib's CRC-32, every level-one element of the file that begins with a CRC-32
// element; returns how many there were.
int check_level_one_crcs(const std::vector<std::uint8_t>& d) {
    std::size_t p = 0;
    vint(d, p, true);
    p += vint(d, p, false);  // EBML header
    vint(d, p, true);
    std::size_t size_at = p;
    std::uint64_t seg = vint(d, p, false);
    std::size_t end = (p - size_at == 8 && seg == (1ull << 56) - 1) ? d.size() : std::size_t(p + seg);
    int checked = 0;
    while (p < end) {
        vint(d, p, true);
        std::uint64_t n = vint(d, p, false);
        std::size_t data = p, next = std::size_t(p + n);
        if (n >= 6 && d[data] == 0xBF && d[data + 1] == 0x84) {
            std::uint32_t stored =
                d[data + 2] | d[data + 3] << 8 | d[data + 4] << 16 | std::uint32_t(d[data + 5]) << 24;
            uLong crc = crc32(0L, d.data() + data + 6, uInt(next - data - 6));
            EXPECT_EQ(stored, crc) << "element at " << data;
            ++checked;
        }
        p = next;
    }
    return checked;
}

struct Made {
    fs::path path;
    std::vector<std::string> planted;  // texts only metadata holds
};

class MatroskaFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!have("ffmpeg") || !have("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
        ASSERT_EQ(
            run_command("ffmpeg -hide_banner -loglevel error -f lavfi -i color=red:s=16x16 -frames:v 1 " +
                        q(dir / "cover.jpg") + " >/dev/null 2>&1"),
            0);
        write_text(dir / "subtitle-font.ttf", "glyphs");
    }

    // Runs ffmpeg with `args` in the folder, or the command itself when it is mkvmerge.
    fs::path make(const std::string& name, const std::string& args) {
        fs::path p = dir / name;
        std::string tool = args.starts_with("mkvmerge") ? "" : "ffmpeg -hide_banner -loglevel error -y ";
        std::string cmd = "cd " + q(dir.path()) + " && " + tool + args;
        EXPECT_EQ(run_command("(" + cmd + ") >/dev/null 2>&1"), 0) << cmd;
        return p;
    }

    TempDir dir;
};

const std::string VIDEO = "-f lavfi -i testsrc=duration=1:size=64x48:rate=10 ";
const std::string AUDIO = "-f lavfi -i sine=frequency=440:duration=1 ";
const std::string TAGS =
    "-metadata title='Beach day' -metadata artist='Jane Roe' -metadata comment='hush now' "
    "-metadata RECORDING_LOCATION='+38.6270-090.1994/' -metadata creation_time=2024-05-31T11:33:20Z "
    "-metadata:s:0 title='Janes camera' ";

}  // namespace

TEST_F(MatroskaFiles, EverythingModeLeavesOnlyTheMediaAndTheFonts) {
    struct Case {
        std::string name, args;
        bool fonts;
    } cases[] = {
        {"movie.mkv",
         VIDEO + AUDIO + "-c:v libx264 -preset ultrafast -c:a aac " + TAGS +
             "-attach cover.jpg -metadata:s:t:0 mimetype=image/jpeg -attach subtitle-font.ttf "
             "-metadata:s:t:1 mimetype=application/x-truetype-font movie.mkv",
         true},
        // Written to a pipe, as a recorder streams it: the segment and its clusters have no size.
        {"live.webm",
         VIDEO + AUDIO + "-c:v libvpx -b:v 100k -c:a libopus " + TAGS + "-f webm pipe:1 | cat > live.webm",
         false},
        // The same movie written again by mkvmerge, which adds its own statistics tags.
        {"remux.mkv", "mkvmerge -q -o remux.mkv --title 'Beach day' movie.mkv", true},
        {"voice.mka",
         AUDIO + "-c:a libopus " + TAGS + "-attach cover.jpg -metadata:s:t:0 mimetype=image/jpeg voice.mka",
         false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.args.starts_with("mkvmerge") && !have("mkvmerge")) continue;
        fs::path src = make(c.name, c.args);
        auto before = qe::inspect(src);
        ASSERT_TRUE(before.ok) << before.message;
        for (auto group : {"Location", "Identity", "Device", "Timestamps"})
            EXPECT_TRUE(std::any_of(before.fields.begin(), before.fields.end(), [&](const qe::Field& f) {
                return f.group == group;
            })) << group;

        auto r = qe::scrub(src);
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(fs::file_size(r.out_path), fs::file_size(src));
        EXPECT_EQ(probe_errors(r.out_path), "");
        std::string md5 = streams_md5(src);
        EXPECT_NE(md5, "");
        EXPECT_EQ(streams_md5(r.out_path), md5);

        auto clean = read_bytes(r.out_path);
        for (std::string s : {"Beach day", "Jane Roe", "hush now", "+38.6270", "Janes camera", "Lavf",
                              "mkvmerge", "RECORDING_LOCATION", "cover.jpg"})
            EXPECT_FALSE(contains(clean, s)) << s << " is left";
        EXPECT_EQ(contains(clean, "subtitle-font.ttf"), c.fonts) << "fonts are content";
        auto after = qe::inspect(r.out_path);
        ASSERT_TRUE(after.ok) << after.message;
        EXPECT_TRUE(after.fields.empty()) << after.fields.size() << " findings left";

        auto original = read_bytes(src);
        // Info and Tracks changed and keep their CRC-32s; Tags went whole.
        if (check_level_one_crcs(original) > 0) {
            EXPECT_GE(check_level_one_crcs(clean), 2);
        }
        if (have("mkvinfo")) {
            std::string info;
            EXPECT_EQ(run_command("mkvinfo " + q(r.out_path) + " 2>&1", &info), 0) << info;
            for (std::string s : {"+ Title:", "+ Date:", "+ Name:", "+ String:", "cover.jpg"})
                EXPECT_EQ(info.find(s), std::string::npos) << s << " in\n" << info;
        }
    }
}

TEST_F(MatroskaFiles, LocationOnlyModeRemovesTheLocationTagAlone) {
    fs::path src = make("trip.mkv", VIDEO + "-c:v libx264 -preset ultrafast " + TAGS + "trip.mkv");
    qe::ScrubOptions opts;
    opts.mode = "gps_only";
    auto r = qe::scrub(src, opts);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(fs::file_size(r.out_path), fs::file_size(src));
    EXPECT_EQ(probe_errors(r.out_path), "");
    EXPECT_EQ(streams_md5(r.out_path), streams_md5(src));
    auto clean = read_bytes(r.out_path);
    EXPECT_FALSE(contains(clean, "+38.6270"));
    EXPECT_FALSE(contains(clean, "RECORDING_LOCATION"));
    for (std::string s : {"Beach day", "Jane Roe", "hush now", "Janes camera", "Lavf"})
        EXPECT_TRUE(contains(clean, s)) << s << " should stay";
    EXPECT_GT(check_level_one_crcs(clean), 0);

    std::string tags = run("ffprobe -v error -show_entries format_tags -of flat " + q(r.out_path));
    EXPECT_EQ(tags.find("LOCATION"), std::string::npos) << tags;
    EXPECT_NE(tags.find("Jane Roe"), std::string::npos) << tags;
    auto after = qe::inspect(r.out_path);
    EXPECT_FALSE(std::any_of(after.fields.begin(), after.fields.end(),
                             [](const qe::Field& f) { return f.group == "Location"; }));
}
