// Handler names ("Core Media Video") and the maker's ids in handlers and sample descriptions
// name the platform that wrote a movie: everything mode blanks them in place, location-only
// mode keeps them, and the tracks keep their kinds and their media.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/engine.h"
#include "tests/support/support.h"

namespace qe = quietfile::engine;
namespace fs = std::filesystem;
using quietfile::testing::read_bytes;
using quietfile::testing::run_command;
using quietfile::testing::TempDir;
using quietfile::testing::write_bytes;

namespace {

// Quotes a path for the shell; the path must not contain a single quote itself.
std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

std::string run(const std::string& cmd) {
    std::string out;
    EXPECT_EQ(run_command(cmd, &out), 0) << cmd;
    return out;
}

// Compares raw bytes, so zeros in the file don't end the search as they would with C strings.
bool contains(const std::vector<std::uint8_t>& hay, const std::string& needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

}  // namespace

TEST(Mp4Handlers, EverythingModeBlanksHandlerNamesAndVendorIds) {
    if (run_command("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    // ffmpeg picks the container from the extension, so the same streams are tested as both
    // QuickTime and MP4.
    for (std::string name : {"phone.mov", "phone.mp4"}) {
        SCOPED_TRACE(name);
        fs::path src = dir / name;
        ASSERT_EQ(
            run_command(
                "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=duration=1:size=64x48:rate=10 "
                "-f lavfi -i sine=duration=1 -c:v libx264 -preset ultrafast -c:a aac "
                "-metadata:s:v:0 handler_name='Core Media Video' "
                "-metadata:s:a:0 handler_name='Core Media Audio' " +
                q(src) + " >/dev/null 2>&1"),
            0);
        // A camera's maker id in each media handler (a QuickTime data handler keeps its zeros),
        // where ffmpeg leaves zeros.
        auto bytes = read_bytes(src);
        int vendors = 0;
        // A view of the same buffer, not a copy. The patches below overwrite 4 bytes in place and
        // never resize it, so the view stays valid.
        std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        // Here "at" is the offset of the box type, with the payload 4 bytes further on. The
        // handler's own fields are therefore at + 8 for the component type and at + 16 for the
        // maker's id, and the bound of 20 keeps that last field inside the file.
        for (auto at = text.find("hdlr"); at != std::string_view::npos && at + 20 <= bytes.size();
             at = text.find("hdlr", at + 4)) {
            if (text.substr(at + 8, 4) == "dhlr") continue;
            std::memcpy(&bytes[at + 16], "pent", 4);  // payload bytes 12 to 15
            ++vendors;
        }
        // One for the video track and one for the audio track; fewer would mean the patch missed a
        // handler.
        ASSERT_GE(vendors, 2);
        write_bytes(src, bytes);
        std::string tags =
            run("ffprobe -v error -show_entries stream_tags=handler_name,vendor_id -of flat " + q(src));
        // Proves the name was there to begin with, as its absence after cleaning would otherwise
        // show nothing.
        ASSERT_NE(tags.find("Core Media Video"), std::string::npos) << tags;

        qe::ScrubOptions gps;
        gps.mode = "gps_only";
        auto kept = qe::scrub(src, gps);
        ASSERT_TRUE(kept.ok) << kept.message;
        EXPECT_TRUE(contains(read_bytes(kept.out_path), "Core Media Audio"));

        // No options are passed, so this also pins the default to blanking handler names and ids.
        auto r = qe::scrub(src);
        ASSERT_TRUE(r.ok) << r.message;
        auto clean = read_bytes(r.out_path);
        // Equal size shows the names were blanked where they stood, with no box shrunk or moved.
        EXPECT_EQ(clean.size(), bytes.size());
        // "Core Media" covers both track names and "pent" the patched ids. "FFMP" is the id ffmpeg
        // itself can put in sample descriptions, which this test didn't write.
        for (std::string s : {"Core Media", "pent", "FFMP"})
            EXPECT_FALSE(contains(clean, s)) << s << " is left";
        // The order of the redirections matters: stderr goes to the captured output first, then
        // stdout is thrown away. An empty result therefore means ffprobe parsed the copy without a
        // complaint.
        EXPECT_EQ(run("ffprobe -v error -show_format -show_streams " + q(r.out_path) + " 2>&1 >/dev/null"),
                  "");
        std::string after = run(
            "ffprobe -v error -show_entries stream_tags=handler_name,vendor_id -of flat " + q(r.out_path));
        EXPECT_EQ(after.find("handler_name"), std::string::npos) << after;
        EXPECT_EQ(after.find("FFMP"), std::string::npos) << after;
        // Lists each stream's type and codec. The handler box also says whether a track is video
        // or sound, so blanking too much of it would show up here.
        auto kinds = [&](const fs::path& p) {
            return run("ffprobe -v error -show_entries stream=codec_type,codec_name -of csv " + q(p));
        };
        EXPECT_EQ(kinds(r.out_path), kinds(src));
        // Hashes the packets of all streams as stored, without decoding them, so equal sums mean
        // the compressed media and the tables that locate it still agree.
        auto md5 = [&](const fs::path& p) {
            return run("ffmpeg -hide_banner -loglevel error -i " + q(p) +
                       " -map 0 -c copy -f md5 - 2>/dev/null");
        };
        EXPECT_EQ(md5(r.out_path), md5(src));
    }
}
