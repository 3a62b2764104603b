/*
 * Follows an update from its download address to the started installer and checks the points where
 * it may stop. The first tests call stage_update, which downloads and verifies; the later ones run
 * install_update as a whole, with a Recorder supplying the hooks for messages, launching and
 * quitting. Downloads come from a local HTTPS server, while PowerShell's answers are scripted. The
 * tables of refusals also check that the temporary folder is empty again after each case. The last
 * tests cover launch_installer and quit_for_update by themselves.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <future>
#include <system_error>
#include <thread>

#include "fixture.h"

namespace quietfile::updater {
namespace {

using testing::FakeRunner;
using testing::HttpsServer;
using testing::Listener;
using testing::ran;
using testing::TempDir;

// What PowerShell says of a good installer of version `version`.
FakeRunner good_installer(const std::string& version) {
    // The answers are handed out in the order of the calls: the signature check comes first and
    // reads status, subject and fingerprint from three lines, then the version is asked for.
    // Swapping the two would make each installer look unsigned.
    FakeRunner f;
    f.answers = {ran(0, "Valid\r\nCN=Ostrel Example Ltd, O=Ostrel Example Ltd, C=GB\r\n" +
                            std::string(testing::SIGNER_SHA256) + "\r\n"),
                 ran(0, version + "\r\n")};
    return f;
}

// One of the two members stays empty: `setup` after a refusal, `refusal` after a success.
struct Staged {
    std::string refusal;  // "" on success
    fs::path setup;
};

// Turns a refusal into text so that tables can compare it. Only UpdateError is caught; another
// exception passes through and fails the test that called.
Staged stage(const std::string& url, const std::string& latest, const std::string& current, const Settings& s,
             const ProcessRunner& run) {
    Staged out;
    try {
        // The null stands for no progress callback, which stage_update has to accept.
        out.setup = stage_update(url, latest, current, nullptr, s, run);
    } catch (const UpdateError& e) {
        out.refusal = e.what();
    }
    return out;
}

TEST(StageUpdate, RefusesBeforeAnyFolderOrConnection) {
    TempDir t;
    Listener plain;
    // No server certificate is needed here, because each case has to end before a connection is
    // made.
    Settings s = default_settings();
    s.allowed_hosts = {"127.0.0.1"};
    s.temp_dir = t.path();
    FakeRunner fake = good_installer("2.0.0");
    const std::string port = std::to_string(plain.port());
    struct Case {
        std::string url, latest, current;
        const char* refusal;
    };
    // The first five cases have a good address, so only the version can refuse them. The last two
    // offer a newer release, so only the address can. "2.0" is refused although it reads as newer
    // than 1.0.0, because a release has three numbers.
    const Case cases[] = {
        {"https://127.0.0.1:" + port + "/Setup.exe", "1.0.0", "1.0.0", "You're already up to date."},
        {"https://127.0.0.1:" + port + "/Setup.exe", "0.9.0", "1.0.0", "You're already up to date."},
        {"https://127.0.0.1:" + port + "/Setup.exe", "", "1.0.0", "You're already up to date."},
        // A suffix is no release: it is never offered as newer, however it reads.
        {"https://127.0.0.1:" + port + "/Setup.exe", "1.0.0-rc1", "1.0.0", "You're already up to date."},
        {"https://127.0.0.1:" + port + "/Setup.exe", "2.0", "1.0.0", "You're already up to date."},
        {"http://127.0.0.1:" + port + "/Setup.exe", "2.0.0", "1.0.0",
         "The update location was not a secure (https) address."},
        {"https://ostrel.example/Setup.exe", "2.0.0", "1.0.0",
         "The update location pointed somewhere unexpected."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stage(c.url, c.latest, c.current, s, fake.runner()).refusal, c.refusal)
            << c.url << " " << c.latest;
        EXPECT_TRUE(testing::list_dir(t.path()).empty()) << c.url;
    }
    // One look after the loop covers all cases, since a connection nobody accepts stays waiting in
    // the queue. The same goes for the runner's calls, which add up over the loop.
    EXPECT_FALSE(plain.contacted());
    EXPECT_TRUE(fake.calls.empty());
}

TEST(StageUpdate, EveryLaterRefusalRemovesTheStagingFolder) {
    HttpsServer server;
    TempDir t;
    Settings s = server.settings(t.path());
    const std::string installer = server.url("/bytes/300000");
    FakeRunner unsigned_file;
    // The status line alone decides here, so no subject or fingerprint is needed.
    unsigned_file.answers = {ran(0, "NotSigned\n\n")};
    FakeRunner someone_else;
    someone_else.answers = {ran(0, "Valid\nCN=Mallory\n")};
    FakeRunner no_version;
    no_version.answers = {
        ran(0, "Valid\nCN=Ostrel Example Ltd\n" + std::string(testing::SIGNER_SHA256) + "\n"),
        ran(0, "\r\n")};
    // Both read as 1.2.0 if missing parts count as zero, but the installer's version has to match
    // the advertised one as written.
    FakeRunner four_parts = good_installer("1.2.0.0");
    FakeRunner two_parts = good_installer("1.2");
    struct Case {
        const char* what;
        std::string url;
        FakeRunner* runner;
        const char* refusal;
    };
    // The first three cases get a runner that reports an unsigned file. If one of them came as far
    // as the signature check, its message would be a different one, so they also show that address
    // and size are judged first. 419430401 is one more than 400 * 1024 * 1024.
    const Case cases[] = {
        {"redirect elsewhere", server.url("/redirect?to=https://evil.example/Setup.exe"), &unsigned_file,
         "The update location pointed somewhere unexpected."},
        {"empty", server.url("/bytes/0"), &unsigned_file, "The update came back empty."},
        {"too large", server.url("/bytes/419430401"), &unsigned_file, "The update was unexpectedly large."},
        {"unsigned", installer, &unsigned_file,
         "The update was not correctly signed, so it was not installed."},
        {"other signer", installer, &someone_else,
         "The update was signed by someone unexpected, so it was not installed."},
        {"no product version", installer, &no_version,
         "The update looked incomplete, so it was not installed."},
        {"1.2.0.0 for 1.2.0", installer, &four_parts, "The update did not match the advertised version."},
        {"1.2 for 1.2.0", installer, &two_parts, "The update did not match the advertised version."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stage(c.url, "1.2.0", "1.0", s, c.runner->runner()).refusal, c.refusal) << c.what;
        // Looking after each case, not once at the end, ties a leftover folder to the case that
        // left it.
        EXPECT_TRUE(testing::list_dir(t.path()).empty()) << c.what;
    }
    // A failure that is not a refusal of the updater's own cleans up as well, and passes on.
    EXPECT_THROW(
        {
            try {
                stage_update(server.url("/length/abc"), "1.2.0", "1.0", nullptr, s, four_parts.runner());
            } catch (const UpdateError&) {
                // This case must fail with some other exception. A refusal caught here is not
                // thrown on, so the outer check reports a failure as well.
                ADD_FAILURE() << "an UpdateError";
            }
        },
        std::exception);
    EXPECT_TRUE(testing::list_dir(t.path()).empty());
}

TEST(StageUpdate, AGoodInstallerStaysInAPrivateFolder) {
    HttpsServer server;
    TempDir t;
    Settings s = server.settings(t.path());
    FakeRunner fake = good_installer("1.2.0");
    std::vector<int> progress;
    // The callback runs inside stage_update, so the list is complete when the call returns.
    fs::path setup = stage_update(
        server.url("/bytes/700000"), "1.2.0", "1.0", [&](int p) { progress.push_back(p); }, s, fake.runner());

    EXPECT_EQ(setup.filename(), "Setup.exe");
    // The installer lies exactly one folder below the temporary one, in a folder made for this
    // update alone.
    EXPECT_EQ(setup.parent_path().parent_path(), t.path());
    EXPECT_EQ(setup.parent_path().filename().string().rfind("orvo-update-", 0), 0u);
    EXPECT_EQ(fs::file_size(setup), 700000u);
    // The word struct is needed because the function stat has the same name. The mask 0777 below
    // keeps only the permission bits, and 0700 leaves access to the owner alone.
    struct stat st {};
    ASSERT_EQ(::stat(setup.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Stops the test here if nothing was reported, since back() must not be called on an empty
    // vector.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    // Both checks looked at the staged file.
    ASSERT_EQ(fake.calls.size(), 2u);
    // The path is the value of the first environment entry. Comparing it with the returned path
    // shows that the file that was checked is the one that will be launched.
    for (const auto& call : fake.calls) EXPECT_EQ(call.env.at(0).second, setup.string());

    // Every staging gets a folder of its own.
    fs::path other = make_staging_dir(t.path());
    EXPECT_NE(other, setup.parent_path());
}

// Collects what install_update does through its hooks. The promise lets a test wait for a quit
// that comes after install_update has returned, and it can be fulfilled only once, so a second
// quit would throw. `m` guards the list of pushes.
struct Recorder {
    std::mutex m;
    std::vector<Json> pushes;
    std::promise<std::chrono::steady_clock::time_point> quit;
    int launches = 0;
    fs::path launched;

    // The hooks keep pointers to this Recorder and to `runner`, so both must outlive the last hook
    // call, including a delayed quit.
    InstallHooks hooks(const Settings& s, FakeRunner& runner) {
        InstallHooks h;
        h.settings = s;
        h.runner = runner.runner();
        h.push = [this](const std::string& fn, const Json& p) {
            std::lock_guard lock(m);
            // Stores each message as an object with one key, so a push of "updateProgress" with
            // its data dumps as {"updateProgress":{"pct":100}}.
            pushes.push_back({{fn, p}});
        };
        h.quit = [this] { quit.set_value(std::chrono::steady_clock::now()); };
        h.launch = [this](const fs::path& p) {
            ++launches;
            launched = p;
        };
        // Fixed answers make the result independent of how the test program itself was installed
        // and of its version.
        h.self_update = [] { return true; };
        h.current_version = [] { return std::string("1.0"); };
        return h;
    }
};

// Builds a feed whose download is a path on the test server. Its page address differs from the
// fallback, so results show that the page came from the feed.
std::string feed(const HttpsServer& server, const std::string& path, const std::string& version) {
    return Json{{"latestVersion", version},
                {"downloadUrl", server.url(path)},
                {"pageUrl", "https://ostrel.example/get/"}}
        .dump();
}

TEST(InstallUpdate, StagesLaunchesAnnouncesAndQuitsAfterAMoment) {
    HttpsServer server;
    TempDir t;
    server.put_file("feed.json", feed(server, "/bytes/1000000", "1.2.0"));
    FakeRunner fake = good_installer("1.2.0");
    Recorder r;
    // The future is taken before the update runs, so that the test has something to wait on
    // whenever quit is called.
    auto quit_at = r.quit.get_future();
    Json result = install_update(r.hooks(server.settings(t.path()), fake));
    auto returned = std::chrono::steady_clock::now();

    EXPECT_EQ(result.dump(), R"({"ok":true})");
    EXPECT_EQ(r.launches, 1);
    EXPECT_TRUE(fs::exists(r.launched));  // the installer and its folder stay
    // The time limit turns a quit that does not come into a failure. Without it, get() below would
    // block for good.
    ASSERT_EQ(quit_at.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The difference would be negative if quit ran before install_update returned, so this also
    // proves the order: the answer first, then the end of the program.
    EXPECT_GE(quit_at.get() - returned, std::chrono::milliseconds(500));

    std::lock_guard lock(r.m);
    // The index size() - 2 below would wrap around to a huge number with fewer than two entries,
    // so the test must stop here.
    ASSERT_GE(r.pushes.size(), 2u);
    EXPECT_EQ(r.pushes.back().dump(), R"({"updateInstalling":{}})");
    EXPECT_EQ(r.pushes[r.pushes.size() - 2].dump(), R"({"updateProgress":{"pct":100}})");
    // Goes over all pushes but the last: with three of them, i takes 0 and 1. Adding to i instead
    // of subtracting from size() avoids the wrap at zero.
    for (std::size_t i = 0; i + 1 < r.pushes.size(); ++i) EXPECT_TRUE(r.pushes[i].contains("updateProgress"));
}

TEST(InstallUpdate, Refusals) {
    HttpsServer server;
    TempDir t;
    Settings s = server.settings(t.path());
    // Once the feed has been read, a refusal carries the feed's page so that the user can go
    // there. The case without a feed has no such key.
    const std::string page = R"("pageUrl":"https://ostrel.example/get/")";
    struct Case {
        const char* what;
        std::string feed;  // "" for no feed at all
        FakeRunner runner;
        bool self_update;
        std::string result;
    };
    // The second and third cases share a message because both make the feed's record say
    // canInstall false. The malformed answer raises something other than an UpdateError, and
    // install_update has to turn that into its general message instead of letting it out.
    const std::vector<Case> cases = {
        {"no feed", "", good_installer("1.2.0"), true,
         R"({"ok":false,"error":"Couldn't reach the update server."})"},
        {"not self-updating", feed(server, "/bytes/1000", "1.2.0"), good_installer("1.2.0"), false,
         R"({"ok":false,"error":"This copy can't update itself.",)" + page + "}"},
        {"no download address",
         Json{{"latestVersion", "1.2.0"}, {"pageUrl", "https://ostrel.example/get/"}}.dump(),
         good_installer("1.2.0"), true,
         R"({"ok":false,"error":"This copy can't update itself.",)" + page + "}"},
        {"up to date", feed(server, "/bytes/1000", "1.0"), good_installer("1.0"), true,
         R"({"ok":false,"error":"You're already up to date.",)" + page + "}"},
        {"signer", feed(server, "/bytes/1000", "1.2.0"), FakeRunner{{ran(0, "Valid\nCN=Mallory\n")}, {}},
         true,
         R"({"ok":false,"error":"The update was signed by someone unexpected, so it was not installed.",)" +
             page + "}"},
        {"malformed answer", feed(server, "/length/abc", "1.2.0"), good_installer("1.2.0"), true,
         R"({"ok":false,"error":"The update couldn't be installed.",)" + page + "}"},
    };
    // Each case is copied because runner() changes its FakeRunner, which the const table would not
    // allow.
    for (auto c : cases) {
        Settings cs = s;
        // The feed file of the case before is still in place, so having no feed needs an address
        // that fails instead.
        if (c.feed.empty())
            cs.feed_url = server.url("/status/404");
        else
            server.put_file("feed.json", c.feed);
        Recorder r;
        auto hooks = r.hooks(cs, c.runner);
        hooks.self_update = [&] { return c.self_update; };
        EXPECT_EQ(install_update(hooks).dump(), c.result) << c.what;
        EXPECT_EQ(r.launches, 0) << c.what;
        EXPECT_TRUE(testing::list_dir(t.path()).empty()) << c.what;
        // Progress may have been reported before a refusal, but the page must not be told that the
        // installation has begun.
        for (const auto& p : r.pushes) EXPECT_FALSE(p.contains("updateInstalling")) << c.what;
    }
}

TEST(InstallUpdate, AnInstallerThatWillNotStartLeavesTheProgramRunning) {
    HttpsServer server;
    TempDir t;
    server.put_file("feed.json", feed(server, "/bytes/1000", "1.2.0"));
    FakeRunner fake = good_installer("1.2.0");
    Recorder r;
    auto hooks = r.hooks(server.settings(t.path()), fake);
    bool quit = false;
    hooks.quit = [&] { quit = true; };
    // Uses the real launch_installer with a path below a file, where nothing can exist. Its
    // exception must become the message expected below, and neither the announcement nor the quit
    // may follow.
    hooks.launch = [](const fs::path& p) { launch_installer(p / "missing"); };
    // Without the delay a wrong quit would come at once, so the 200 ms wait below is long enough
    // to see it.
    hooks.quit_delay = std::chrono::milliseconds(0);
    EXPECT_EQ(
        install_update(hooks).dump(),
        R"({"ok":false,"error":"The update couldn't be started.","pageUrl":"https://ostrel.example/get/"})");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(quit);
    for (const auto& p : r.pushes) EXPECT_FALSE(p.contains("updateInstalling"));
}

// A source checkout has no installed copy to replace, so it sends the user to the download page.
TEST(InstallUpdate, FromABuildTreeOffersTheDownloadPage) {
    HttpsServer server;
    TempDir t;
    server.put_file("feed.json", feed(server, "/bytes/1000", "99.0"));
    // The runner, the launch and the question whether this copy can update itself keep their
    // defaults, since those defaults are what is tested.
    InstallHooks hooks;
    hooks.settings = server.settings(t.path());
    int pushes = 0;
    hooks.push = [&](const std::string&, const Json&) { ++pushes; };
    // FAIL returns from the function it stands in and so needs one that returns void, as this
    // lambda does.
    hooks.quit = [] { FAIL() << "quit"; };
    EXPECT_EQ(
        install_update(hooks).dump(),
        R"({"ok":false,"error":"This copy can't update itself.","pageUrl":"https://ostrel.example/get/"})");
    EXPECT_EQ(pushes, 0);
    // A single request shows that the refusal came before anything was downloaded.
    EXPECT_EQ(server.requests(), std::vector<std::string>{"/file/feed.json"});
}

// A Linux copy is updated by its package manager: even a runnable file in the staging folder is
// refused, and nothing runs.
TEST(LaunchInstaller, OnLinuxNothingIsStarted) {
    TempDir t;
    fs::path dir = make_staging_dir(t.path());
    fs::path setup = dir / "Setup.exe";
    fs::path out = t / "ran.txt";
    // If this script ran, it would leave ran.txt behind. It has the owner's execute permission, so
    // a refusal cannot be put down to a file that is not runnable.
    testing::write_text(setup, "#!/bin/sh\ntouch '" + out.string() + "'\n");
    fs::permissions(setup, fs::perms::owner_all);
    EXPECT_THROW(launch_installer(setup), std::system_error);
    // A started process would run beside the test, so it gets a moment to leave its trace before
    // the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace quietfile::updater

namespace quietfile::updater {
namespace {

// The callback reports whether the window was closed. Only true lets the process live on; no
// callback, false and an exception each end it with code 0, so the installer does not wait for a
// program that cannot close.
TEST(QuitForUpdate, ClosesTheWindowOrEndsTheProcessAtOnce) {
    bool destroyed = false;
    quit_for_update([&] { return destroyed = true; });
    EXPECT_TRUE(destroyed);
    // EXPECT_EXIT runs the statement in a child process, so the test program survives the exit it
    // checks.
    EXPECT_EXIT(quit_for_update(nullptr), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(quit_for_update([] { return false; }), ::testing::ExitedWithCode(0), "");
    // The return type is spelled out because a body that only throws would otherwise count as
    // returning void.
    EXPECT_EXIT(quit_for_update([]() -> bool { throw std::runtime_error("gone"); }),
                ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quietfile::updater
