/*
 * Keeps the scripts the bridge sends to its window as plain text in one list, and parses them into
 * pushes and trace lines only when a test asks. Dialog and clipboard requests return what the test
 * stored in the public fields beforehand. Scripts can arrive on worker threads, so the list is
 * read and written under one mutex, and each arrival wakes a test waiting for a finished scan. The
 * environment helper at the end saves a variable's old value and puts it back on destruction.
 */
#include "tests/app/fake_shell.h"

#include <chrono>
#include <cstdlib>

namespace quietfile::testing {

void FakeShell::evaluate_script(const std::string& script) {
    {
        std::lock_guard<std::mutex> g(m_);
        scripts_.push_back(script);
    }
    cv_.notify_all();
}

std::optional<std::vector<std::string>> FakeShell::open_files_dialog() { return dialog_answer; }
std::vector<std::string> FakeShell::clipboard_files() { return clipboard; }

std::optional<std::string> FakeShell::folder_dialog() {
    ++folder_asks;
    return folder_answer;
}

bool FakeShell::attach_drop_handler(std::function<void(const app::DropEvent&)> handler) {
    ++attach_calls;
    drop_handler = std::move(handler);
    return true;
}

bool FakeShell::apply_native_chrome(void*, bool dark) {
    chrome_calls.push_back(dark);
    return true;
}

std::vector<std::string> FakeShell::scripts() {
    std::lock_guard<std::mutex> g(m_);
    return scripts_;
}

// Parses "window.fn && window.fn(<json>)".
static Push parse_push(const std::string& s) {
    Push p;
    auto amp = s.find(" && ");
    // The 7 skips "window.". In "window.f && window.f({})" the " && " is at 8, giving the name
    // "f"; the parenthesis is at 20 of 24 characters, so the payload is the 2 characters from 21,
    // "{}", without the closing parenthesis.
    p.fn = s.substr(7, amp - 7);
    auto open = s.find('(', amp);
    p.payload = nlohmann::json::parse(s.substr(open + 1, s.size() - open - 2));
    return p;
}

std::vector<Push> FakeShell::pushes() {
    std::vector<Push> out;
    for (auto& s : scripts()) out.push_back(parse_push(s));
    return out;
}

std::vector<std::string> FakeShell::trace() {
    std::vector<std::string> out;
    for (auto& p : pushes()) {
        if (p.fn == "renderFiles")
            out.push_back("renderFiles " + std::to_string(p.payload.size()));
        else if (p.fn == "patchFiles") {
            std::string line = "patchFiles " + std::to_string(p.payload["rows"].size());
            if (!p.payload["removed"].empty()) line += " -" + std::to_string(p.payload["removed"].size());
            if (p.payload.value("cleared", false)) line += " cleared";
            out.push_back(line);
        } else if (p.fn == "showToast")
            out.push_back("showToast " + p.payload["kind"].get<std::string>() + ": " +
                          p.payload["msg"].get<std::string>());
        else if (p.fn == "scanProgress")
            out.push_back("scanProgress " + p.payload["done"].dump() + "/" + p.payload["total"].dump() +
                          (p.payload.contains("finished") ? " finished" : ""));
        else
            out.push_back(p.fn);
    }
    return out;
}

void FakeShell::clear() {
    std::lock_guard<std::mutex> g(m_);
    scripts_.clear();
}

bool FakeShell::wait_finished(int n, int timeout_ms) {
    std::unique_lock<std::mutex> g(m_);
    // Counts over the whole list, so a push that came before the wait counts too, and clear()
    // starts the count afresh. It reads scripts_ directly because scripts() would lock m_ a second
    // time. The text search relies on JSON written without a space after the colon.
    return cv_.wait_for(g, std::chrono::milliseconds(timeout_ms), [&] {
        int seen = 0;
        for (auto& s : scripts_)
            if (s.starts_with("window.scanProgress") && s.find("\"finished\":true") != std::string::npos)
                ++seen;
        return seen >= n;
    });
}

ScopedEnv::ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    // Copied before the change, since setenv may invalidate the pointer getenv returned. An unset
    // variable leaves old_ empty, so the destructor unsets it again instead of setting it to "".
    if (const char* v = std::getenv(name)) old_ = v;
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (old_)
        ::setenv(name_.c_str(), old_->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

}  // namespace quietfile::testing
