/*
 * Drives the background update check through replaceable hooks, so that weeks pass without
 * waiting. World supplies the hooks and records what the loop does with them: its sleep moves the
 * clock forward and, after a set number of wake-ups, tells the loop to end. Most of the tests run
 * the loop on the calling thread and then read the records. The last one starts a real thread and
 * waits for it through a mutex and a condition variable.
 */
#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <pthread.h>
#endif
#include <condition_variable>
#include <mutex>

#include "updater/updater.h"

namespace quietfile::updater {
namespace {

// The name the system knows the calling thread by.
std::string this_thread_name() {
#ifdef _WIN32
    using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    // Looked up at run time because older Windows systems lack the function; the name is then
    // empty.
    auto get = reinterpret_cast<GetDescription>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    PWSTR wide = nullptr;
    if (!get || FAILED(get(GetCurrentThread(), &wide)) || !wide) return {};
    std::string name;
    for (PWSTR c = wide; *c; ++c) name += char(*c);  // the names are ASCII
    // The system allocated the string for the caller, who has to release it with LocalFree once it
    // is copied.
    LocalFree(wide);
    return name;
#else
    // Linux limits a thread name to 15 characters and a terminator, so 32 bytes are enough. The
    // zeroed buffer gives an empty name if the call fails.
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
#endif
}

constexpr double START = 1.8e9;  // a wall-clock time in 2027

// A preferences record, a clock that the sleeps move forward, and a record of what happened.
struct World {
    Json prefs = Json::object();
    double clock = START;
    int wakeups = 0;
    int max_wakeups = 0;
    std::vector<int> checks;  // the wake-ups (from 0) at which the feed was read
    std::vector<double> sleeps;
    std::vector<Json> pushes;
    int saves = 0;
    Json answer = {{"ok", true}, {"updateAvailable", true}};

    // The hooks hold a pointer to this World, so it must outlive the loop that uses them.
    BackgroundHooks hooks() {
        BackgroundHooks h;
        h.read_pref = [this](const std::string& key) {
            if (prefs.contains(key)) return prefs[key];
            // A preference not yet stored reads as switched on, or as 0 for the other keys, so a
            // new World has never checked.
            return key == "update_check_enabled" ? Json(true) : Json(0);
        };
        h.write_pref = [this](const std::string& key, const Json& v) { prefs[key] = v; };
        h.save_prefs = [this] { ++saves; };
        // The inner pair becomes a JSON object with `fn` as its key, such as
        // {"updateFound":{...}}.
        h.push = [this](const std::string& fn, const Json& payload) { pushes.push_back({{fn, payload}}); };
        h.check = [this] {
            checks.push_back(wakeups);
            return answer;
        };
        h.now = [this] { return clock; };
        h.sleep = [this](double s) {
            sleeps.push_back(s);
            clock += s;
            // False ends the loop. With max_wakeups 3 the sleeps answer true, true, false, which
            // gives three passes, numbered 0 to 2 in `checks`.
            return ++wakeups < max_wakeups;
        };
        return h;
    }

    void run(int n) {
        max_wakeups = n;
        BackgroundCheck(hooks()).run();
    }
};

TEST(BackgroundCheck, ChecksWhenAWeekHasPassedSinceTheLastSuccess) {
    // 28 wake-ups of 6 hours are exactly 7 days.
    struct Case {
        const char* what;
        Json last_check;
        std::vector<int> checks;
    };
    // A check an hour before the start is 27 * 6 + 1 = 163 hours old at wake-up 27 and 169 at
    // wake-up 28, the first to reach the 168 hours of a week. A time one day ahead adds 4
    // wake-ups: 4 + 28 = 32, then 60. Exactly a week counts as due, and a value that is not a
    // number counts as never checked.
    const Case cases[] = {
        {"never checked", 0, {0, 28, 56}},
        {"an hour ago", START - 3600, {28, 56}},
        {"a day in the future", START + 86400, {32, 60}},
        {"exactly a week ago", START - UPDATE_CHECK_INTERVAL, {0, 28, 56}},
        {"not a number", "yesterday", {0, 28, 56}},
    };
    for (const auto& c : cases) {
        World w;
        w.prefs["update_last_check"] = c.last_check;
        w.run(64);
        EXPECT_EQ(w.checks, c.checks) << c.what;
        // Preferences are saved once for each successful check, not at each wake-up.
        EXPECT_EQ(w.saves, int(c.checks.size())) << c.what;
        ASSERT_EQ(w.pushes.size(), c.checks.size()) << c.what;
        for (const auto& p : w.pushes)
            EXPECT_EQ(p.dump(), R"({"updateFound":{"updateAvailable":true}})") << c.what;
        // The stored time is the clock at the last successful check.
        EXPECT_EQ(w.prefs["update_last_check"].get<double>(), START + 21600.0 * c.checks.back()) << c.what;
        // A pass sleeps once whether or not it checked, and for the same length of time.
        EXPECT_EQ(w.sleeps.size(), 64u);
        for (double s : w.sleeps) EXPECT_EQ(s, UPDATE_CHECK_POLL);
    }
}

TEST(BackgroundCheck, SwitchedOffItWakesButNeverReadsTheFeed) {
    World w;
    w.prefs["update_check_enabled"] = false;
    w.run(40);
    EXPECT_TRUE(w.checks.empty());
    EXPECT_EQ(w.sleeps.size(), 40u);
    // Switched on again, the next wake-up checks.
    w.prefs["update_check_enabled"] = true;
    // The count carries over between runs. Left at 40, it would make the new check appear in
    // `checks` as 40 instead of 0.
    w.wakeups = 0;
    w.sleeps.clear();
    w.run(1);
    EXPECT_EQ(w.checks, std::vector<int>{0});
}

TEST(BackgroundCheck, AFailedCheckRecordsNothingAndIsRetriedAtTheNextWakeUp) {
    World w;
    w.answer = {{"ok", false}, {"pageUrl", "https://ostrel.example/quietfile/windows/"}};
    w.run(3);
    EXPECT_EQ(w.checks, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(w.pushes.empty());
    EXPECT_EQ(w.saves, 0);
    // With no time stored the check stays due, so the next try comes after one sleep and not after
    // a week.
    EXPECT_FALSE(w.prefs.contains("update_last_check"));

    // A check that throws, or a push that throws, does not stop the loop.
    World t;
    auto hooks = t.hooks();
    hooks.check = [&]() -> Json {
        t.checks.push_back(t.wakeups);
        throw std::runtime_error("offline");
    };
    // Set by hand because World::run would build fresh hooks, without the check that throws.
    t.max_wakeups = 3;
    BackgroundCheck(hooks).run();
    EXPECT_EQ(t.checks, (std::vector<int>{0, 1, 2}));

    // A successful check that finds no update is still pushed.
    World nothing;
    nothing.answer = {{"ok", true}, {"updateAvailable", false}};
    nothing.run(1);
    ASSERT_EQ(nothing.pushes.size(), 1u);
    EXPECT_EQ(nothing.pushes[0].dump(), R"({"updateFound":{"updateAvailable":false}})");
}

TEST(BackgroundCheck, StartsOneNamedThreadPerProcess) {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> names;
    bool finished = false;
    auto hooks = [&] {
        // The clock stays the default one; with a last check of 0 the first pass is due at once.
        BackgroundHooks h = default_background_hooks();
        h.read_pref = [](const std::string& key) {
            return key == "update_check_enabled" ? Json(true) : Json(0);
        };
        h.write_pref = [](const std::string&, const Json&) {};
        h.save_prefs = [] {};
        h.push = [](const std::string&, const Json&) {};
        h.check = [&] {
            std::string name = this_thread_name();
            std::lock_guard lock(m);
            names.push_back(name);
            return Json{{"ok", true}, {"updateAvailable", false}};
        };
        // Ends the loop after one pass. The flag changes under the lock, so the waiting test
        // cannot miss it between testing the flag and going to sleep.
        h.sleep = [&](double) {
            std::lock_guard lock(m);
            finished = true;
            cv.notify_all();
            return false;
        };
        return h;
    };
    std::atomic<bool> started{false};
    EXPECT_TRUE(BackgroundCheck::start(started, hooks()));
    // The first call has set `started`, so this one is refused; a second thread could add another
    // name to the list.
    EXPECT_FALSE(BackgroundCheck::start(started, hooks()));
    std::unique_lock lock(m);
    // The condition also covers a thread that finished before the wait began. The time limit turns
    // a thread that never runs into a failure instead of a hang.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return finished; }));
    EXPECT_EQ(names, std::vector<std::string>{"update-check"});
    EXPECT_TRUE(started);
}

}  // namespace
}  // namespace quietfile::updater
