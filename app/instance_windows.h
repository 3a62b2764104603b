// One window per user session on Windows: a second start hands its files to the window that is
// already open and ends. The first start holds a named mutex and a message-only window that
// takes the hand-over as WM_COPYDATA. Both are named after the user's profile folder, which the
// web view's files live in and which only one process at a time may use.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quietfile::app {

// The receiving window's class; its title is the instance's name.
inline constexpr const wchar_t* INSTANCE_WINDOW_CLASS = L"ostrel.Quietfile.instance";
// Marks a hand-over among the WM_COPYDATA messages a window may receive.
inline constexpr unsigned long HANDOVER_TAG = 0x51464F50;
// The most a hand-over may carry: MAX_BATCH long paths with room to spare.
inline constexpr std::size_t MAX_HANDOVER_BYTES = 16u << 20;

// %LOCALAPPDATA%\\Quietfile: the user's own files of the window, never beside the program.
std::wstring profile_folder();
// "ostrel.Quietfile." and a hash of the profile folder's name, the same for every start of one user.
std::wstring instance_name();

// Absolute forms of the command line's paths, resolved in this process's working folder.
std::vector<std::string> absolute_paths(const std::vector<std::string>& paths);

// The message's payload and back; decoding gives nothing for anything but a JSON array of
// strings within the size bound.
std::string encode_handover(const std::vector<std::string>& paths);
std::optional<std::vector<std::string>> decode_handover(const void* data, std::size_t size);

class InstanceServer {
  public:
    // Runs on the receiving thread, with the paths of one hand-over (empty: only come to the front).
    using Receiver = std::function<void(std::vector<std::string>)>;

    // Claims the session's instance; absent when another process holds it. The receiving window
    // belongs to the calling thread, whose message loop delivers the hand-overs.
    static std::unique_ptr<InstanceServer> claim(Receiver receiver);
    ~InstanceServer();
    InstanceServer(const InstanceServer&) = delete;
    InstanceServer& operator=(const InstanceServer&) = delete;

    void receive(std::vector<std::string> paths) { receiver_(std::move(paths)); }

  private:
    InstanceServer() = default;
    void* mutex_ = nullptr;
    void* window_ = nullptr;
    Receiver receiver_;
};

// Hands the paths to the process that holds the instance, waiting up to `timeout_ms` for its
// receiving window to exist (it may still be starting). False when none took them.
bool hand_over(const std::vector<std::string>& paths, int timeout_ms);

}  // namespace quietfile::app
