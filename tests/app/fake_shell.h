// A window shell that records what the bridge pushes and answers dialogs as a test tells it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/api.h"
#include "app/window_shell.h"

namespace quietfile::testing {

struct Push {
    std::string fn;
    nlohmann::json payload;
};

class FakeShell : public app::WindowShell {
  public:
    void evaluate_script(const std::string& script) override;
    std::optional<std::vector<std::string>> open_files_dialog() override;
    std::optional<std::string> folder_dialog() override;
    std::vector<std::string> clipboard_files() override;
    bool attach_drop_handler(std::function<void(const app::DropEvent&)> handler) override;
    void* native_handle() override { return nullptr; }
    bool apply_native_chrome(void* handle, bool dark) override;
    void close_window() override { ++close_calls; }

    std::vector<Push> pushes();
    std::vector<std::string> scripts();
    // The pushes reduced to one line each: "patchFiles 3" (rows sent; " -1" removed, " cleared"),
    // "showToast warn: ...", "scanProgress 1/3".
    std::vector<std::string> trace();
    void clear();
    // Waits until a pushed scanProgress says `finished` (the count of such pushes reaches n).
    bool wait_finished(int n = 1, int timeout_ms = 10000);

    std::optional<std::vector<std::string>> dialog_answer;
    std::optional<std::string> folder_answer;  // absent: the folder dialog is cancelled
    std::atomic<int> folder_asks{0};
    std::atomic<int> close_calls{0};
    std::vector<std::string> clipboard;
    int attach_calls = 0;
    std::vector<bool> chrome_calls;
    std::function<void(const app::DropEvent&)> drop_handler;

  private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> scripts_;
};

// Sets an environment variable for the life of the object.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::optional<std::string>& value);
    ~ScopedEnv();

  private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace quietfile::testing
