// Cleaning from the window: one row, every row still to clean, or the selected rows; the folder
// prompt for read-only sources; the notices; and showing a file in the file manager.
#include <algorithm>
#include <filesystem>
#include <thread>
#include <utility>

#include "app/api.h"
#include "app/config.h"
#include "app/platform.h"
#include "i18n/i18n.h"

namespace quietfile::app {

namespace fs = std::filesystem;
using i18n::tr;

namespace {

constexpr std::size_t PROGRESS_OVER = 3;  // batches of more targets show a progress bar
constexpr int NOTIFY_OVER = 2;            // batches that clean more files send a desktop notification
constexpr const char* SEP = " · ";

std::string folder_of(const std::string& path) { return fs::path(path).parent_path().string(); }

std::string dump(const Json& j) { return j.dump(-1, ' ', true, Json::error_handler_t::replace); }

}  // namespace

// Marks a row's clean as running for as long as the claim lives; a row is claimed by one clean
// at a time so that two never write the same file.
class API::Claim {
  public:
    Claim(API& api, std::string path) : api_(api), path_(std::move(path)) {}
    ~Claim() { release(); }
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    // Takes the row under the caller's hold of _lock; false when another clean has it.
    bool take_locked() {
        held_ = api_._scrubbing.insert(path_).second;
        return held_;
    }
    void release() {
        if (!held_) return;
        held_ = false;
        std::lock_guard<std::mutex> g(api_._lock);
        api_._scrubbing.erase(path_);
    }

  private:
    API& api_;
    std::string path_;
    bool held_ = false;
};

bool API::_writable_dir(const std::string& folder) {
    // The very check the engine makes before it writes, so the two never disagree.
    try {
        return engine::_dir_writable(fs::path(folder));
    } catch (...) {
        return false;
    }
}

std::optional<std::string> API::_pick_output_dir() {
    WindowShell* w = window();
    if (!w) return std::nullopt;
    std::optional<std::string> chosen;
    try {
        chosen = w->folder_dialog();
    } catch (...) {
        chosen.reset();
    }
    if (!chosen || chosen->empty()) return std::nullopt;
    return chosen;
}

bool API::_refresh_if_changed(const std::string& path, std::string& why) {
    std::optional<FileStamp> before;
    std::optional<std::string> old_thumb;
    {
        std::lock_guard<std::mutex> g(_lock);
        auto it =
            std::find_if(_files.begin(), _files.end(), [&](const FileEntry& e) { return e.path == path; });
        if (it == _files.end() || !it->info) return true;
        before = it->stamp;
        old_thumb = it->thumb;
    }
    std::optional<FileStamp> now = stamp_of(path);
    if (now == before) return true;
    // The card shows what the file held when it was read; what is cleaned now is what it holds.
    engine::InspectResult info;
    WorkBudget::Hold hold(*_budget, services_.work_cost(path, engine::WorkKind::read));
    try {
        info = services_.inspect(path);
    } catch (const std::exception& ex) {
        info = {};
        info.path = path;
        info.name = fs::path(path).filename().string();
        info.category = "unknown";
        info.message = tr("Couldn't read this file ({e}).", {{"e", ex.what()}});
    }
    std::optional<std::string> thumb;
    if (info.ok && services_.previewable(info)) thumb = _thumbs.reserve(path);
    bool ok = info.ok && info.scrubbable;
    if (!ok) why = info.ok ? std::string(N_("Quietfile can't clean this file type yet")) : info.message;
    std::lock_guard<std::mutex> g(_lock);
    for (auto& e : _files)
        if (e.path == path) {
            e.info = std::move(info);
            e.stamp = now;
            e.thumb = thumb;
            _touch_locked(path);
            break;
        }
    if (old_thumb && old_thumb != thumb) _thumbs.erase(*old_thumb);
    return ok;
}

engine::ScrubResult API::_scrub_one(const std::string& path, const engine::ScrubOptions& opts,
                                    const std::optional<std::string>& out_dir) {
    std::string why;
    if (!_refresh_if_changed(path, why)) {
        engine::ScrubResult r;
        r.message = why.empty() ? std::string(N_("Scrub failed")) : why;
        std::lock_guard<std::mutex> g(_lock);
        for (auto& e : _files)
            if (e.path == path) {
                e.result = r;
                e.cleaned.reset();
                _touch_locked(path);
                break;
            }
        return r;
    }
    engine::ScrubOptions o = opts;
    // A chosen folder only takes the copies of rows whose own folder is read-only.
    if (out_dir && !_writable_dir(folder_of(path))) {
        o.out_dir = *out_dir;
        o.in_place = false;
    }
    engine::ScrubResult r;
    std::optional<engine::InspectResult> again;
    {
        WorkBudget::Hold hold(*_budget, services_.work_cost(path, engine::WorkKind::clean));
        try {
            r = services_.scrub(path, o);
        } catch (const std::exception& e) {
            r = {};
            r.message = tr("Scrub failed: {e}", {{"e", e.what()}});
        }
        // The engine counts what went; the card lists what stayed, which the engine's own read of
        // the copy tells when the result carries it, and a read of the output otherwise.
        if (r.ok && r.copy_read) {
            again = *r.copy_read;
            r.copy_read.reset();  // the row keeps it once, as what the copy kept
        } else if (r.ok) {
            try {
                again = services_.inspect_copy(r.out_path);
            } catch (...) {
                again.reset();
            }
        }
        if (again && !again->ok) again.reset();
    }
    std::lock_guard<std::mutex> g(_lock);
    for (auto& e : _files)
        if (e.path == path) {
            e.result = r;
            e.cleaned = again;
            e.cleaned_gps_only = o.gps_only();
            _touch_locked(path);
            // In place the row's file is the cleaned one now: its card and the headline follow it.
            if (r.ok && r.in_place && again && e.info) {
                engine::InspectResult now = *again;
                now.path = e.info->path;
                now.name = e.info->name;
                e.info = std::move(now);
                e.stamp = stamp_of(path);
            }
            break;
        }
    return r;
}

bool API::_kept_sensitive(const std::string& path) {
    std::lock_guard<std::mutex> g(_lock);
    for (auto& e : _files)
        if (e.path == path) return e.cleaned && e.cleaned->sensitive_count > 0;
    return false;
}

std::string API::_scrub_toast(const engine::ScrubResult& r) {
    std::string msg = r.removed == 1 ? tr("Cleaned — 1 hidden field removed")
                                     : tr("Cleaned — {n} hidden fields removed", {{"n", r.removed}});
    if (r.in_place)
        msg += SEP + tr("backup: {name}", {{"name", r.backup_name.empty() ? tr("saved") : r.backup_name}});
    return msg;
}

std::string API::scrub_file(const std::string& path) {
    const std::string p = normalize(path);
    // A file that changed since it was read is judged by what it holds now; one that can no
    // longer be read says why on its card and in a notice.
    if (std::string why; !_refresh_if_changed(p, why)) {
        _push_files();
        _toast(why.empty() ? tr("Scrub failed") : tr(why), "error");
        return dump({{"ok", false}});
    }
    Claim claim(*this, p);
    {
        std::unique_lock<std::mutex> g(_lock);
        const FileEntry* row = nullptr;
        for (auto& e : _files)
            if (e.path == p) {
                row = &e;
                break;
            }
        if (!row || !row->info) return dump({{"ok", false}});
        if (!row->info->ok || !row->info->scrubbable) {
            g.unlock();
            _toast(tr("Quietfile can't clean this file type yet"), "warn");
            return dump({{"ok", false}});
        }
        if (!claim.take_locked()) {
            g.unlock();
            _toast(tr("This file is being cleaned already"), "warn");
            return dump({{"ok", false}});
        }
    }

    engine::ScrubOptions opts = _opts();
    engine::ScrubResult r = _scrub_one(p, opts, std::nullopt);
    if (!r.ok && r.code == "dest_readonly") {
        if (std::optional<std::string> dir = _pick_output_dir())
            r = _scrub_one(p, opts, dir);
        else
            _toast(tr("Cancelled — pick a writable folder to save the clean copy"), "warn");
    }
    claim.release();  // the row is written; the notices that follow need no claim
    _push_files();
    if (r.ok) {
        _after_scrub(1);
        // Nothing sensitive went while some stays: never a success notice.
        if (r.sensitive_removed == 0 && _kept_sensitive(p))
            _toast(opts.gps_only() ? tr("Nothing removed — location only keeps the rest")
                                   : tr("Nothing sensitive was removed"),
                   "warn");
        else
            _toast(_scrub_toast(r), "ok");
    } else if (r.code != "dest_readonly") {
        _toast(r.message.empty() ? tr("Scrub failed") : tr(r.message), "error");
    }
    _close_if_stopped();
    return dump(engine::to_json(r));
}

bool API::cleaning() {
    if (_batches.load() > 0) return true;
    std::lock_guard<std::mutex> g(_lock);
    return !_scrubbing.empty();
}

bool API::_on_close_requested() {
    if (_stop.load() || !cleaning()) return true;
    _push("confirmClose", Json::object());
    return false;
}

std::string API::stop_and_close() {
    _stop = true;
    _close_if_stopped();
    return "ok";
}

void API::_close_if_stopped() {
    if (!_stop.load() || cleaning()) return;
    if (WindowShell* w = window()) {
        try {
            w->close_window();
        } catch (...) {
        }
    }
}

std::string API::_scrub_batch(const std::optional<std::set<std::string>>& only_paths) {
    // Counted from before the targets are chosen to after the last notice, so that a close asked
    // for meanwhile waits for this batch.
    struct Running {
        std::atomic<int>* n;
        explicit Running(std::atomic<int>& c) : n(&c) { ++*n; }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;
        ~Running() { reset(); }
        void reset() {
            if (n) --*std::exchange(n, nullptr);
        }
    };
    Running running(_batches);
    std::vector<std::string> targets;
    {
        std::lock_guard<std::mutex> g(_lock);
        for (auto& e : _files) {
            if (!e.info || !e.info->ok || !e.info->scrubbable) continue;
            if (e.result && e.result->ok) continue;
            // A row whose clean failed for a reason of its own waits for its card's Scrub button;
            // only a read-only folder is worth another batch.
            if (e.result && e.result->code != "dest_readonly") continue;
            if (only_paths && !only_paths->count(e.path)) continue;
            if (_scrubbing.count(e.path)) continue;  // another call is cleaning it
            targets.push_back(e.path);
        }
    }
    if (targets.empty()) {
        _toast(tr("Nothing left to clean"), "warn");
        running.reset();
        _close_if_stopped();
        return dump({{"ok", false}, {"count", 0}});
    }

    engine::ScrubOptions opts = _opts();
    std::optional<std::string> dir;
    if (!opts.in_place) {
        for (auto& t : targets)
            if (!_writable_dir(folder_of(t))) {
                dir = _pick_output_dir();
                break;
            }
    }

    int cleaned = 0, removed = 0, failed = 0, skipped = 0, stopped = 0;
    std::string first_failure;
    const std::size_t total = targets.size();
    const bool progress = total > PROGRESS_OVER;
    // Several cleans at once, as many as the reads take and the work budget lets run; the
    // counters and the progress steps are taken under `m`, so the steps count up in order.
    std::mutex m;
    std::size_t finished = 0;
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (;;) {
            const std::size_t i = next.fetch_add(1);
            if (i >= total) return;
            const std::string& path = targets[i];
            if (_stop.load()) {
                // The user chose to stop: the files being cleaned finish, the others stay as they are.
                std::lock_guard<std::mutex> g(m);
                ++stopped;
                ++finished;
                continue;
            }
            if (!dir && !opts.in_place && !_writable_dir(folder_of(path))) {
                std::lock_guard<std::mutex> g(m);
                ++skipped;
                ++finished;
                continue;
            }
            Claim claim(*this, path);
            bool take = false;
            {
                std::lock_guard<std::mutex> g(_lock);
                // A single clean may have taken or finished the row since the targets were chosen.
                bool done = false;
                for (auto& e : _files)
                    if (e.path == path) {
                        done = e.result && e.result->ok;
                        break;
                    }
                take = !done && claim.take_locked();
            }
            std::optional<engine::ScrubResult> r;
            if (take) {
                r = _scrub_one(path, opts, dir);
                claim.release();
            }
            std::lock_guard<std::mutex> g(m);
            ++finished;
            if (r && r->ok) {
                ++cleaned;
                removed += r->removed;
            } else if (r) {
                ++failed;
                if (first_failure.empty() && r->code != "dest_readonly") first_failure = r->message;
            }
            if (progress)
                _push("scanProgress", {{"done", finished}, {"total", total}, {"label", N_("Cleaning")}});
        }
    };
    {
        std::vector<std::thread> helpers;
        for (std::size_t t = 1; t < _pool_size(total); ++t) helpers.emplace_back(work);
        work();
        for (auto& t : helpers) t.join();
    }
    release_free_memory();  // the decodes of the batch are over
    if (progress) _push("scanProgress", {{"done", total}, {"total", total}});
    _push_files();

    // What the batch did not take: files it was stopped before, and files the list never took.
    std::string untaken;
    if (stopped) untaken += SEP + tr("Stopped — {n} not cleaned", {{"n", stopped}});
    if (std::string left = _not_taken_text(); !left.empty()) untaken += SEP + left;
    // A notice that reports files left behind stays until the user dismisses it.
    const bool stay = failed || skipped || !untaken.empty();
    if (cleaned > 0) {
        _after_scrub(cleaned);
        std::string msg;
        if (cleaned == 1)
            msg = removed == 1 ? tr("Cleaned 1 file — 1 hidden field removed")
                               : tr("Cleaned 1 file — {n} hidden fields removed", {{"n", removed}});
        else
            msg = removed == 1
                      ? tr("Cleaned {n} files — 1 hidden field removed", {{"n", cleaned}})
                      : tr("Cleaned {n} files — {m} hidden fields removed", {{"n", cleaned}, {"m", removed}});
        if (failed) msg += SEP + tr("{n} couldn't be cleaned", {{"n", failed}});
        if (skipped) msg += SEP + tr("{n} skipped (read-only folder)", {{"n", skipped}});
        msg += untaken;
        _toast(msg, "ok", stay);
        if (cleaned > NOTIFY_OVER) {
            try {
                services_.notify(std::string(APP_NAME), tr("Quietfile cleaned {n} files", {{"n", cleaned}}));
            } catch (...) {
            }
        }
    } else if (skipped > 0 && failed == 0) {
        _toast(tr("Skipped — those files are in a read-only folder") + untaken, "warn", true);
    } else if (stopped > 0 && failed == 0) {
        _toast(tr("Stopped — {n} not cleaned", {{"n", stopped}}), "warn", true);
    } else {
        std::string msg = tr("Nothing could be cleaned");
        if (!first_failure.empty()) msg += SEP + tr(first_failure);
        _toast(msg + untaken, "error", true);
    }
    Json out = {{"ok", cleaned > 0}, {"count", cleaned}, {"failed", failed}, {"skipped", skipped}};
    if (stopped) out["stopped"] = stopped;
    running.reset();
    _close_if_stopped();
    return dump(out);
}

std::string API::scrub_all() { return _scrub_batch(std::nullopt); }

std::string API::scrub_selected(const std::string& paths_json) {
    std::set<std::string> chosen;
    try {
        Json list = Json::parse(paths_json);
        if (list.is_array())
            for (auto& p : list)
                if (p.is_string()) chosen.insert(normalize(p.get<std::string>()));
    } catch (...) {
        chosen.clear();
    }
    return _scrub_batch(chosen);
}

std::string API::reveal_path(const std::string& path) {
    if (path.empty()) return "ok";
    // Only what the list holds is shown: a listed file, its clean copy or its backup.
    {
        std::string p = normalize(path);
        std::lock_guard<std::mutex> g(_lock);
        bool known = std::any_of(_files.begin(), _files.end(), [&](const FileEntry& e) {
            return e.path == p ||
                   (e.result && e.result->ok &&
                    (normalize(e.result->out_path) == p ||
                     (!e.result->backup_path.empty() && normalize(e.result->backup_path) == p)));
        });
        if (!known) return "ok";
    }
    std::error_code ec;
    if (!fs::exists(_io_path(path), ec) || ec) return "ok";
    bool shown = false;
    try {
        shown = services_.reveal(path);
    } catch (...) {
        shown = false;
    }
    // The page offers the path instead when no file manager answered.
    return shown ? "ok" : "failed";
}

}  // namespace quietfile::app
