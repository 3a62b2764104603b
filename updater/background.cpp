// The weekly background check of the update feed.
#include "updater/updater.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace quietfile::updater {

namespace {

// How the preferences file's values read: false, 0, "" and null are off, like any other falsy value.
bool truthy(const Json& v) {
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0;
    // Text counts by its length alone, so "0" and "false" are on.
    if (v.is_string()) return !v.get<std::string>().empty();
    if (v.is_null()) return false;
    return !v.empty();
}

// A stamp that is missing or not a number reads as 0, so the last check seems decades old and a
// new one is due.
double seconds_of(const Json& v) { return v.is_number() ? v.get<double>() : 0.0; }

#ifdef _WIN32
// The system's thread name (Windows 10 1607 and later), looked up so that older systems still run.
void name_this_thread(const char* name) {
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    auto set = reinterpret_cast<SetDescription>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (!set) return;
    std::wstring wide(name, name + std::char_traits<char>::length(name));  // the names are ASCII
    set(GetCurrentThread(), wide.c_str());
}
#else
// Linux accepts at most 15 characters here and leaves the name alone if it is longer;
// "update-check" has 12.
void name_this_thread(const char* name) { pthread_setname_np(pthread_self(), name); }
#endif

}  // namespace

BackgroundHooks default_background_hooks() {
    BackgroundHooks h;
    h.check = [] { return check_updates(); };
    // Wall-clock time, not a steady clock: the stamp is kept in the preferences and compared again
    // after a restart.
    h.now = [] {
        using namespace std::chrono;
        return duration<double>(system_clock::now().time_since_epoch()).count();
    };
    h.sleep = [](double seconds) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        return true;
    };
    return h;
}

void BackgroundCheck::tick() {
    try {
        if (!truthy(hooks_.read_pref("update_check_enabled"))) return;
        double since = hooks_.now() - seconds_of(hooks_.read_pref("update_last_check"));
        if (since < UPDATE_CHECK_INTERVAL) return;
        Json record = hooks_.check();
        if (!record.is_object() || record.value("ok", false) != true) return;
        // The stamp is written only after an answer with ok set, and saved before the push, so a
        // push that throws does not cause the same check again at the next wake-up.
        hooks_.write_pref("update_last_check", hooks_.now());
        hooks_.save_prefs();
        auto it = record.find("updateAvailable");
        bool available = it != record.end() && truthy(*it);
        // Sent after each successful check, with false when there is nothing newer.
        hooks_.push("updateFound", Json{{"updateAvailable", available}});
    } catch (...) {
        // A failed check is tried again at the next wake-up.
    }
}

// Ends only when the sleep hook returns false. The default hook returns true, so with it the
// thread lasts as long as the process.
void BackgroundCheck::run() {
    for (;;) {
        tick();
        bool again = true;
        try {
            again = hooks_.sleep(UPDATE_CHECK_POLL);
        } catch (...) {
        }
        if (!again) return;
    }
}

bool BackgroundCheck::start(std::atomic<bool>& started, BackgroundHooks hooks) {
    // The exchange tests and sets in one step, so of two callers at once just one goes on.
    if (started.exchange(true)) return false;
    // The thread is detached and outlives this call; its copy of the pointer keeps the object
    // alive.
    auto check = std::make_shared<BackgroundCheck>(std::move(hooks));
    try {
        std::thread([check] {
            name_this_thread("update-check");
            check->run();
        }).detach();
    } catch (...) {
        started = false;
        return false;
    }
    return true;
}

}  // namespace quietfile::updater
