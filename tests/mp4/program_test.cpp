// The program itself cleaning a movie: what it loads to do so, and the copy it leaves.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/mp4/mp4_fixture.h"
#include "tests/support/support.h"

namespace fs = std::filesystem;
using mp4test::Bytes;
using quietfile::testing::quietfile_binary;
using quietfile::testing::read_bytes;
using quietfile::testing::read_text;
using quietfile::testing::run_command;
using quietfile::testing::TempDir;
using quietfile::testing::write_bytes;

namespace {

std::string quote(const fs::path& p) { return "'" + p.string() + "'"; }

}  // namespace

TEST(Mp4Program, CleanLoadsNoPhotoOrOfficeCodecs) {
    // Start-up is most of the time a clean copy of a movie takes beyond the copy itself, so the
    // program must not load the HEIF codecs or the Office package library when no such file is
    // among its inputs. The loader's own log tells which libraries a run opened.
    TempDir dir;
    fs::create_directory(dir / "out");
    Bytes movie = mp4test::clip_file();
    write_bytes(dir / "clip.mp4", movie);
    std::string out;
    int status = run_command("LD_DEBUG=libs " + quote(quietfile_binary()) + " scrub --json --out-dir " +
                                 quote(dir / "out") + " " + quote(dir / "clip.mp4") + " 2>" +
                                 quote(dir / "loader.log"),
                             &out);
    ASSERT_EQ(status, 0) << out;
    auto results = nlohmann::json::parse(out);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0]["ok"].get<bool>()) << out;

    std::string log = read_text(dir / "loader.log");
    ASSERT_NE(log.find("libc.so"), std::string::npos) << "the loader wrote no log";
    for (const char* lib : {"libheif", "libde265", "libx265", "libaom", "libdav1d", "libzip"})
        EXPECT_EQ(log.find(lib), std::string::npos) << lib << " was loaded";

    // The copy is the movie with its metadata blanked in place: same size, same media bytes.
    Bytes copy = read_bytes(results[0]["out_path"].get<std::string>());
    EXPECT_EQ(copy.size(), movie.size());
    Bytes media = mp4test::box("mdat", mp4test::mdat_payload());
    ASSERT_NE(mp4test::find(movie, media), std::string::npos);
    EXPECT_EQ(mp4test::find(copy, media), mp4test::find(movie, media));
    EXPECT_EQ(mp4test::find(copy, mp4test::text("+38.6270")), std::string::npos);
}
