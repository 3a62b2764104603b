// One window per session: the hand-over's payload, and a second start of the real program that
// gives its files to the process holding the instance.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/instance_windows.h"
#include "engine/io/path_text.h"
#include "tests/support/support.h"

namespace {

using quietfile::app::decode_handover;
using quietfile::app::encode_handover;
using quietfile::app::InstanceServer;
using quietfile::engine::utf8_of;
using quietfile::testing::quietfile_binary;
using quietfile::testing::run_program;
using quietfile::testing::RunOptions;
using quietfile::testing::set_env;
using quietfile::testing::TempDir;

TEST(Handover, OnlyAnArrayOfStringsWithinTheBoundIsTaken) {
    std::vector<std::string> paths = {"C:\\a b\\photo.jpg", "D:\\\xE5\x86\x99\xE7\x9C\x9F.jpg", ""};
    std::string payload = encode_handover(paths);
    EXPECT_EQ(payload.find('\xE5'), std::string::npos) << "the payload is ASCII";
    EXPECT_EQ(decode_handover(payload.data(), payload.size()), paths);

    std::string huge = "[\"" + std::string(quietfile::app::MAX_HANDOVER_BYTES, 'a') + "\"]";
    for (const std::string& bad : {std::string(), std::string("{}"), std::string("[\"a\", 3]"),
                                   std::string("[\"a\""), std::string("\"a\""), huge})
        EXPECT_FALSE(decode_handover(bad.data(), bad.size())) << bad.substr(0, 20);
    EXPECT_FALSE(decode_handover(nullptr, 4));
}

// Runs the program on a thread of its own while this thread's message loop delivers what the
// program sends to the instance window.
int run_while_pumping(const std::vector<std::string>& args, const RunOptions& opts) {
    std::atomic<int> status{-2};
    std::thread child([&] { status = run_program(args, nullptr, opts); });
    while (status == -2) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    child.join();
    return status;
}

TEST(Handover, SecondStartGivesItsFilesToTheFirstAndExitsZero) {
    // The instance is the profile folder's: this test's own, so no other test's program meets it.
    TempDir profile, work;
    set_env("LOCALAPPDATA", utf8_of(profile.path()).c_str());
    std::vector<std::vector<std::string>> received;
    auto server = InstanceServer::claim([&](std::vector<std::string> paths) { received.push_back(paths); });
    ASSERT_TRUE(server);
    EXPECT_FALSE(InstanceServer::claim([](std::vector<std::string>) {})) << "a second claim must fail";

    std::string absolute = utf8_of(profile / "elsewhere.pdf");
    RunOptions opts;
    opts.cwd = work.path();
    std::string exe = utf8_of(quietfile_binary());
    EXPECT_EQ(run_while_pumping({exe, "photo.jpg", "sub\\doc.docx", absolute}, opts), 0);
    // Without paths the first window only comes to the front.
    EXPECT_EQ(run_while_pumping({exe}, opts), 0);

    ASSERT_EQ(received.size(), 2u);
    std::vector<std::string> expected = {utf8_of(work / "photo.jpg"), utf8_of(work / "sub\\doc.docx"),
                                         absolute};
    EXPECT_EQ(received[0], expected);
    EXPECT_TRUE(received[1].empty());
}

}  // namespace
