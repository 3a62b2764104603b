// A scrub that is killed while it writes a large copy leaves nothing beside the user's files.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "engine/engine.h"
#include "engine/io/path_text.h"
#include "tests/mp4/mp4_fixture.h"
#include "tests/support/support.h"

namespace fs = std::filesystem;
using quietfile::testing::list_dir;
using quietfile::testing::quietfile_binary;
using quietfile::testing::TempDir;

namespace {

// A movie whose media data is `media` bytes (a hole, so it costs no disk until copied).
void write_movie(const fs::path& p, std::uint64_t media) {
    using namespace mp4test;
    Bytes head = cat({ftyp(), clip_moov({})});
    std::uint64_t mdat = 16 + media;
    Bytes mdat_head = {0, 0, 0, 1, 'm', 'd', 'a', 't'};
    for (int i = 7; i >= 0; --i) mdat_head.push_back(std::uint8_t(mdat >> (8 * i)));
    {
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
        out.write(reinterpret_cast<const char*>(mdat_head.data()), std::streamsize(mdat_head.size()));
    }
    fs::resize_file(p, head.size() + mdat);
}

// Whether `pid` holds a file open in `dir` other than `except` (its output being written).
bool writing_in(pid_t pid, const fs::path& dir, const fs::path& except) {
    std::error_code ec;
    for (auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code lec;
        fs::path target = fs::read_symlink(fd.path(), lec);
        if (!lec && target.parent_path() == dir && target != except) return true;
    }
    return false;
}

}  // namespace

TEST(ScrubKilled, MidCopyLeavesOnlyTheSource) {
    for (int sig : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        TempDir dir;
        fs::path src = dir / "movie.mp4";
        write_movie(src, std::uint64_t(1536) << 20);

        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::string bin = quietfile_binary().string(), s = src.string();
            ::execl(bin.c_str(), bin.c_str(), "scrub", s.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Killed as soon as it has its output open and is copying into it.
        bool caught = false;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (writing_in(pid, dir.path(), src)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                caught = ::kill(pid, sig) == 0;
                break;
            }
            if (::waitpid(pid, &status, WNOHANG) == pid) break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (!caught) ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(caught) << "the scrub ended before it could be caught copying";
        ASSERT_TRUE(WIFSIGNALED(status)) << "it finished the copy before the signal: " << status;
        EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"movie.mp4"});
    }
}

#endif
