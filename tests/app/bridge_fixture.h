// A bridge over a fake window with a scripted engine and clock, its preferences in a temp folder.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

#include "app/api.h"
#include "tests/app/fake_shell.h"
#include "tests/support/support.h"

namespace quietfile::app {

// The bridge's private state that tests check and no operation shows.
struct ApiTestAccess {
    static bool auto_update_started(const API& api) { return api._auto_update_started.load(); }
};

}  // namespace quietfile::app

namespace quietfile::testing {

class BridgeTest : public ::testing::Test {
  protected:
    BridgeTest() : env_appdata_("APPDATA", (tmp / "roaming").string()) {}

    void SetUp() override { make_api(); }
    void TearDown() override {
        release();
        api.reset();
    }

    std::atomic<int> update_checks_started{0};

    void make_api() {
        app::Services s;
        s.inspect = [this](const std::string& path) { return fake_inspect(path); };
        s.thumbnail = [](const std::string&) {
            return std::optional<app::Thumb>({"image/png", std::string(3, '\0')});
        };
        s.now = [this] { return clock.load(); };
        s.open_url = [this](const std::string& url) {
            std::lock_guard<std::mutex> g(desktop_m_);
            opened.push_back(url);
            return browser_works;
        };
        s.reveal = [this](const std::string& path) {
            std::lock_guard<std::mutex> g(desktop_m_);
            revealed.push_back(path);
            return file_manager_works;
        };
        s.notify = [this](const std::string& title, const std::string& message) {
            std::lock_guard<std::mutex> g(desktop_m_);
            notified.push_back(title + ": " + message);
        };
        // The real check would reach the network from a thread that outlives the test.
        s.start_update_check = [this](app::API&) { ++update_checks_started; };
        s.inspect_threads = 1;  // pushes in a fixed order; the pool's own tests take more
        customize(s);
        api = std::make_unique<app::API>(s);
        api->set_window(&shell);
    }

    engine::InspectResult fake_inspect(const std::string& path) {
        {
            std::unique_lock<std::mutex> g(gate_m_);
            if (blocked.count(fs::path(path).filename().string())) {
                ++waiting_;
                gate_cv_.notify_all();
                gate_cv_.wait(g, [&] { return released_; });
            }
        }
        inspected.fetch_add(1);
        clock.store(clock.load() + step);
        if (fs::path(path).extension() == ".bad") throw std::runtime_error("boom");
        engine::InspectResult r;
        r.path = path;
        r.name = fs::path(path).filename().string();
        r.category = "image";
        r.ok = true;
        r.size = 2048;
        r.fields = {engine::_field("Location", "GPS position", "52.1, 4.3")};
        r.groups = {{"Location", 1}};
        r.sensitive_count = 1;
        r.scrubbable = true;
        r.summary = "This file knows where it was — it carries GPS location.";
        return r;
    }

    // A fixture's own changes to the services before the bridge is built.
    virtual void customize(app::Services&) {}

    // Waits until `n` inspections are parked at the gate.
    void wait_parked(int n) {
        std::unique_lock<std::mutex> g(gate_m_);
        ASSERT_TRUE(gate_cv_.wait_for(g, std::chrono::seconds(10), [&] { return waiting_ >= n; }));
    }
    void release() {
        {
            std::lock_guard<std::mutex> g(gate_m_);
            released_ = true;
        }
        gate_cv_.notify_all();
    }

    fs::path file(const std::string& name, const std::string& text = "x") {
        fs::path p = tmp / "files" / name;
        fs::create_directories(p.parent_path());
        write_text(p, text);
        return p;
    }
    std::vector<std::string> row_paths() {
        std::vector<std::string> out;
        for (auto& e : api->files_snapshot()) out.push_back(e.path);
        return out;
    }
    static std::string json_list(const std::vector<std::string>& paths) {
        return nlohmann::json(paths).dump();
    }

    TempDir tmp;
    ScopedEnv env_appdata_;
    FakeShell shell;
    std::unique_ptr<app::API> api;
    std::atomic<double> clock{100.0};
    std::atomic<double> step{0.0};  // seconds each inspection takes on the fake clock
    std::atomic<int> inspected{0};
    std::set<std::string> blocked;  // file names whose inspection waits for release()
    // What the bridge asked of the desktop: addresses for the browser, files to show, notifications.
    std::vector<std::string> opened, revealed, notified;
    bool browser_works = true;
    bool file_manager_works = true;

  private:
    std::mutex desktop_m_;
    std::mutex gate_m_;
    std::condition_variable gate_cv_;
    int waiting_ = 0;
    bool released_ = false;
};

}  // namespace quietfile::testing
