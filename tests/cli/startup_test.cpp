// What the command line loads before it answers: the HEIF library and its HEVC and AV1 codecs
// only once a HEIF file is met, never for help, the version or other photos.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "engine/formats/image/image.h"
#include "engine/formats/image/image_fixture.h"
#include "tests/support/support.h"

namespace fs = std::filesystem;
using quietfile::testing::quietfile_binary;
using quietfile::testing::run_command;
using quietfile::testing::TempDir;
using quietfile::testing::write_bytes;

namespace {

// The objects the dynamic loader mapped during one run, at start and through dlopen alike.
std::string loaded_objects(const TempDir& dir, const std::string& args) {
    fs::path log = dir / "ld";
    std::string cmd = "LD_DEBUG=files LD_DEBUG_OUTPUT='" + log.string() + "' '" +
                      quietfile_binary().string() + "' " + args + " >/dev/null 2>&1";
    run_command(cmd);
    std::string all;
    for (auto& e : fs::directory_iterator(dir.path())) {
        if (e.path().filename().string().rfind("ld.", 0) != 0) continue;
        std::ifstream in(e.path());
        std::stringstream ss;
        ss << in.rdbuf();
        std::string line;
        while (std::getline(ss, line))
            if (line.find("file=") != std::string::npos) all += line + "\n";
        fs::remove(e.path());
    }
    return all;
}

}  // namespace

TEST(Startup, HeifCodecsAreNotLoadedUntilAHeifFileIsMet) {
#ifdef _WIN32
    GTEST_SKIP() << "the Windows build links its codecs; the loader log is the Linux loader's";
#endif
    TempDir dir;
    fs::path photo = dir / "photo.jpg";
    write_bytes(photo, quietfile::engine::make_jpeg(32, 16, 200, 10, 10));
    for (const std::string& args :
         {std::string("--help"), std::string("--version"), "inspect --json '" + photo.string() + "'"}) {
        SCOPED_TRACE(args);
        std::string loaded = loaded_objects(dir, args);
        ASSERT_NE(loaded.find("libjpeg"), std::string::npos) << "no loader log:\n" << loaded;
        for (const char* lib : {"libheif", "libde265", "libx265", "libaom", "libdav1d"})
            EXPECT_EQ(loaded.find(lib), std::string::npos) << lib << " was loaded:\n" << loaded;
    }
    // A HEIF name is a HEIF question: the library is loaded to answer it.
    fs::path heic = dir / "photo.heic";
    write_bytes(heic, {0, 0, 0, 24, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c'});
    EXPECT_NE(loaded_objects(dir, "inspect --json '" + heic.string() + "'").find("libheif"),
              std::string::npos);
}
