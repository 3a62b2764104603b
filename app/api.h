// The bridge object: the one object the page calls, and the one place that talks back to it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/prefs.h"
#include "app/pushes.h"
#include "app/thumb_cache.h"
#include "app/window_shell.h"
#include "engine/core/work_budget.h"
#include "engine/engine.h"

namespace quietfile::app {

using Json = nlohmann::ordered_json;
using engine::WINDOW_WORK_BUDGET_BYTES;
using engine::WorkBudget;

// What a file on disk looked like when it was read: a change of either means it was rewritten.
struct FileStamp {
    std::uintmax_t size = 0;
    std::int64_t mtime_ns = 0;
    bool operator==(const FileStamp&) const = default;
};

// One row of the file list.
struct FileEntry {
    std::string path;
    std::optional<engine::InspectResult> info;  // absent while pending
    std::optional<engine::ScrubResult> result;
    std::optional<std::string> thumb;  // the preview's reference address (ThumbCache)
    // What a fresh inspection of the latest clean output found (absent when it failed): the
    // card tells from it what the copy still carries.
    std::optional<engine::InspectResult> cleaned;
    bool cleaned_gps_only = false;  // the latest clean removed the location only
    // The file as it was when it was read (absent when it could not be looked at); a clean reads
    // it again first when it has changed since.
    std::optional<FileStamp> stamp;
};

// A page call of an operation that does not exist (or is internal); the page sees a rejection.
class UnknownOperation : public std::runtime_error {
  public:
    explicit UnknownOperation(const std::string& name) : std::runtime_error("unknown operation: " + name) {}
};

// What the bridge needs from outside that tests replace: the engine calls, the clock and the
// desktop's programs. A member left empty takes the default.
class API;

struct Services {
    std::function<engine::InspectResult(const std::string&)> inspect;
    std::function<std::optional<Thumb>(const std::string&)> thumbnail;
    // Whether a file that read well has a preview to make; when only `thumbnail` is given, every
    // such file has.
    std::function<bool(const engine::InspectResult&)> previewable;
    std::function<double()> now;  // seconds
    std::function<engine::ScrubResult(const std::string&, const engine::ScrubOptions&)> scrub;
    // Opens an address in the default browser; false when no browser could be started.
    std::function<bool(const std::string&)> open_url;
    // Shows a file in the file manager; false when no file manager answered.
    std::function<bool(const std::string&)> reveal;
    std::function<void(const std::string&, const std::string&)> notify;
    // Starts the weekly update check for this bridge object (the real one reaches the network).
    std::function<void(API&)> start_update_check;
    // Reads a clean copy for what it kept; when only `inspect` is given, that one.
    std::function<engine::InspectResult(const std::string&)> inspect_copy;
    // What reading or cleaning a file is expected to take of the work budget, in bytes.
    std::function<std::uint64_t(const std::string&, engine::WorkKind)> work_cost;
    // Inspections and cleans that run at once; 0 takes the machine's cores, at most
    // MAX_INSPECT_THREADS; the work budget may hold them to fewer.
    std::size_t inspect_threads = 0;
    std::uint64_t work_budget = WINDOW_WORK_BUDGET_BYTES;
};
Services default_services();

class API {
  public:
    static constexpr std::size_t MAX_BATCH = 2000;
    // The work budget bounds what the reads and cleans take together, so the pool may follow
    // the machine's cores this far.
    static constexpr std::size_t MAX_INSPECT_THREADS = 16;
    // Supported files found beyond an add's MAX_BATCH are remembered, up to this many, for "add
    // the rest"; past it they are only counted (a path costs about a hundred bytes).
    static constexpr std::size_t MAX_REST_REMEMBERED = 100000;

    explicit API(Services services = default_services());
    ~API();
    API(const API&) = delete;
    API& operator=(const API&) = delete;

    // Names of the operations the page may call, in table order.
    static const std::vector<std::string>& operation_names();
    // Runs one page call: positional arguments in, the result as the page receives it ("ok",
    // JSON text, a record, a boolean, or null). Throws UnknownOperation.
    Json call(const std::string& name, const Json& args);

    void set_window(WindowShell* window) { _window.store(window); }
    WindowShell* window() const { return _window.load(); }

    // Start-up hooks run by the window shell.
    void _on_loaded();
    void _on_started();
    void _on_shown(void* native_handle);

    // --- operations of the table ---
    std::string get_initial_state();
    std::string get_i18n();
    std::string set_language(const std::string& code);
    std::string set_pref(const std::string& key, const Json& value);
    std::string set_option(const std::string& key, const Json& value);
    std::string set_theme(const std::string& mode);
    bool effective_dark();
    bool sync_native_chrome();

    std::string pick_files();
    // Adds paths the user gave the window (a dialog, a drop, the clipboard, the command line).
    std::string add_files(const std::string& paths_json);
    // add_files as the page may call it: only paths the user gave the window before or rows of
    // the list; the page never makes up a path.
    std::string add_known_files(const std::string& paths_json);
    std::string paste_files();
    std::string remove_file(const std::string& path);
    std::string clear_all();
    // Adds the files an earlier add left out for MAX_BATCH, the next MAX_BATCH of them.
    std::string add_rest();
    // The whole list with the version of its latest change: {"version", "files"}.
    std::string get_files();

    std::string scrub_file(const std::string& path);
    std::string scrub_all();
    std::string scrub_selected(const std::string& paths_json);
    std::string reveal_path(const std::string& path);
    // The user chose to stop cleaning and close: every batch stops before its next file and the
    // window closes once the cleans running now have ended (at once when none runs).
    std::string stop_and_close();
    // Answered by the updater; neutral answers until it is built in.
    Json check_updates();
    Json install_update();
    void open_link(const std::string& url);
    std::string report_issue();
    std::string open_review();
    std::string open_tip();
    std::string rate_respond(const std::string& choice);
    std::string tip_respond(const std::string& choice);

    // --- internals that the window shell, the update check and tests call ---
    void _on_drop(const DropEvent& event);
    // The user asked to close the window: true when it may close now; while a clean runs the page
    // is asked whether to stop, and the answer comes back through stop_and_close.
    bool _on_close_requested();
    // Whether a clean (a batch or one file) is running.
    bool cleaning();
    // Calls window.<fn>(payload) in the page; only a declared push can be named (app/pushes.h).
    void _push(PushName fn, const Json& payload);
    Json _card_vm(const FileEntry& entry) const;
    engine::ScrubOptions _opts();
    void _after_scrub(int n);
    std::string _rate_url(const std::string& kind);
    Json pref(const std::string& key);
    // Sets a preference in memory only; _save_prefs writes the record.
    void store_pref(const std::string& key, const Json& value);
    void _save_prefs();

    // The path form every row and comparison uses: absolute, then _io_path.
    static std::string normalize(const std::string& path);
    // The preview behind a reference address the page asks for, made now if it was not yet.
    std::optional<Thumb> thumb(std::string_view address);
    // The same off the caller's thread: `done` gets the preview on a preview thread, at once when
    // it is made already. Used by a window that must not wait for a decode.
    void thumb_async(std::string address, std::function<void(std::optional<Thumb>)> done);
    // Whether the weekly update check may start: not when QUIETFILE_UPDATE_CHECK is "off".
    static bool update_check_allowed();
    // Copies of the list, for the scrub orchestration and tests.
    std::vector<FileEntry> files_snapshot();
    // Waits until every inspection run has ended (tests, shut-down).
    void join_workers();

  private:
    // Lets tests read state that no operation exposes.
    friend struct ApiTestAccess;
    // A row's clean marked as running while it lives (scrub_ops.cpp).
    class Claim;

    // A notice; `stay` keeps it on the page until the user dismisses it.
    void _toast(const std::string& msg, const std::string& kind = "ok", bool stay = false);
    // The notice for files an add left out, empty when there are none.
    std::string _not_taken_text();
    // Closes the window when the user chose to stop and no clean runs any more.
    void _close_if_stopped();
    // Reads a row again when its file changed on disk since it was read; false when the row can
    // no longer be cleaned (its message is in `why`).
    bool _refresh_if_changed(const std::string& path, std::string& why);
    // Pushes what changed in the list since the last push (patchFiles); nothing when nothing did.
    void _push_files();
    // Marks a row as changed for the next push; caller holds _lock.
    void _touch_locked(const std::string& path) { _dirty.insert(path); }
    void _inspect_one(const std::string& path);
    std::size_t _pool_size(std::size_t paths) const;
    std::vector<std::string> _collect(const std::vector<std::string>& paths);
    void _add_paths(const std::vector<std::string>& paths);
    void _work(std::vector<std::string> paths, std::uint64_t gen);
    void _start_auto_update_check();

    // Cleaning (scrub_ops.cpp).
    static bool _writable_dir(const std::string& folder);
    std::optional<std::string> _pick_output_dir();
    engine::ScrubResult _scrub_one(const std::string& path, const engine::ScrubOptions& opts,
                                   const std::optional<std::string>& out_dir);
    static std::string _scrub_toast(const engine::ScrubResult& result);
    // Whether the row's clean output still carries sensitive fields.
    bool _kept_sensitive(const std::string& path);
    // Every row still to clean when `only_paths` is absent, else those of its paths.
    std::string _scrub_batch(const std::optional<std::set<std::string>>& only_paths);

    // Feedback prompts (feedback.cpp).
    void _maybe_rate_prompt();
    void _maybe_tip_prompt();

    std::mutex _lock;  // guards _files and every FileEntry
    std::vector<FileEntry> _files;
    std::mutex _prefs_lock;
    Preferences _prefs;
    std::atomic<std::uint64_t> _inspect_gen{0};
    std::atomic<void*> _hwnd{nullptr};
    std::atomic<bool> _auto_update_started{false};
    // Paths of the rows whose clean is running, so that no two cleans write one file at once;
    // guarded by _lock.
    std::set<std::string> _scrubbing;
    // Every path the user gave the window, normalised, guarded by _lock: what add_known_files takes.
    std::set<std::string> _given;
    // Files found beyond MAX_BATCH, in walk order, and how many more were only counted; guarded by _lock.
    std::vector<std::string> _rest;
    std::size_t _rest_uncounted = 0;
    std::size_t _rest_pushed = 0;    // the count the page was last told
    std::atomic<int> _batches{0};    // batches running
    std::atomic<bool> _stop{false};  // the user chose to stop and close
    // What changed since the last push, guarded by _lock: the version counts pushed changes.
    std::uint64_t _version = 0;
    std::set<std::string> _dirty;
    std::vector<std::string> _removed;
    bool _cleared = false;
    // Held from taking the changes until their push is handed to the window, so that pushes
    // reach the page in version order. Taken before _lock, never inside it.
    std::mutex _push_lock;
    ThumbCache _thumbs;

    Services services_;
    // Shared by the reads and the cleans, which decode alike.
    std::unique_ptr<WorkBudget> _budget;
    std::atomic<WindowShell*> _window{nullptr};
    std::mutex workers_lock_;
    std::vector<std::thread> workers_;
    // Previews the page asked for, made by up to PREVIEW_THREADS threads in the order asked.
    static constexpr std::size_t PREVIEW_THREADS = 2;
    std::mutex previews_lock_;
    std::condition_variable previews_cv_;
    std::deque<std::pair<std::string, std::function<void(std::optional<Thumb>)>>> previews_;
    std::vector<std::thread> preview_threads_;
    void _preview_loop();
    std::atomic<bool> closing_{false};
};

// The size and modification time of a file; absent when it cannot be looked at.
std::optional<FileStamp> stamp_of(const std::string& path);

// Serialises a payload the way pushes and answers carry it into the page: JSON with every
// character outside ASCII as a \u escape, and "</" written as "<\/".
std::string to_page_json(const Json& value);

}  // namespace quietfile::app
