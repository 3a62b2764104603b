/*
 * Runs the page's calls against one bridge object and sends list changes back to it as script
 * pushes. An add normalises and collects paths, appends pending rows and starts a worker whose
 * thread pool inspects them; each stored result marks its row as changed, and _push_files turns
 * the marked rows into one numbered patch. _lock guards the rows and their pending changes, and is
 * taken after _push_lock where both are needed. A generation counter lets a newer add retire an
 * older run and take over its unread rows. Previews are made later, on request, and draw on the
 * same work budget as the reads.
 */
#include "app/api.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <set>

#include "app/bench_probe.h"
#include "app/config.h"
#include "app/platform.h"
#include "app/seams.h"
#include "engine/core/heap.h"
#include "engine/core/walk.h"
#include "engine/format.h"
#include "engine/io/fileio.h"
#include "engine/io/path_text.h"
#include "i18n/i18n.h"

namespace quietfile::app {

namespace fs = std::filesystem;
using i18n::tr;

namespace {

constexpr double LIST_PUSH_INTERVAL = 0.1;  // seconds between list pushes while inspecting

// Positional argument i as text: strings as they are, null or missing as "", others as JSON.
std::string text_arg(const Json& args, std::size_t i) {
    if (!args.is_array() || i >= args.size() || args[i].is_null()) return "";
    if (args[i].is_string()) return args[i].get<std::string>();
    return args[i].dump();
}

// A missing argument reads as JSON null, so an operation sees the same value whether the page
// passed null or left the argument out.
Json any_arg(const Json& args, std::size_t i) {
    if (!args.is_array() || i >= args.size()) return nullptr;
    return args[i];
}

// A path list that travels as JSON text; a list handed over directly is accepted as well.
std::vector<std::string> path_list(const Json& args, std::size_t i) {
    Json list = any_arg(args, i);
    if (list.is_string()) {
        try {
            // Text that does not parse gives an empty list instead of an exception, so callers
            // treat it as nothing to add.
            list = Json::parse(list.get<std::string>());
        } catch (...) {
            return {};
        }
    }
    std::vector<std::string> out;
    if (!list.is_array()) return out;
    // Entries that are not strings are skipped: ["a", 5, "b"] gives a and b.
    for (auto& p : list)
        if (p.is_string()) out.push_back(p.get<std::string>());
    return out;
}

using Op = std::function<Json(API&, const Json&)>;

// The list of what the page may call: call() runs an operation only when its name has a row here.
// It is built once, on first use, and kept as a vector of pairs so that operation_names can report
// the rows in this order.
const std::vector<std::pair<std::string, Op>>& table() {
    static const std::vector<std::pair<std::string, Op>> t = {
        {"get_initial_state", [](API& a, const Json&) -> Json { return a.get_initial_state(); }},
        {"get_i18n", [](API& a, const Json&) -> Json { return a.get_i18n(); }},
        {"set_language", [](API& a, const Json& x) -> Json { return a.set_language(text_arg(x, 0)); }},
        {"set_pref", [](API& a, const Json& x) -> Json { return a.set_pref(text_arg(x, 0), any_arg(x, 1)); }},
        {"set_option",
         [](API& a, const Json& x) -> Json { return a.set_option(text_arg(x, 0), any_arg(x, 1)); }},
        {"set_theme", [](API& a, const Json& x) -> Json { return a.set_theme(text_arg(x, 0)); }},
        {"effective_dark", [](API& a, const Json&) -> Json { return a.effective_dark(); }},
        {"sync_native_chrome", [](API& a, const Json&) -> Json { return a.sync_native_chrome(); }},
        {"pick_files", [](API& a, const Json&) -> Json { return a.pick_files(); }},
        {"add_files",
         [](API& a, const Json& x) -> Json {
             // The page's add_files leads to add_known_files, not to the method of the same name,
             // which takes paths unfiltered. An array is turned back into text because the method
             // parses text; a missing argument becomes the text null, which path_list reads as an
             // empty list.
             Json list = any_arg(x, 0);
             return a.add_known_files(list.is_string() ? list.get<std::string>() : list.dump());
         }},
        {"paste_files", [](API& a, const Json&) -> Json { return a.paste_files(); }},
        {"remove_file", [](API& a, const Json& x) -> Json { return a.remove_file(text_arg(x, 0)); }},
        {"clear_all", [](API& a, const Json&) -> Json { return a.clear_all(); }},
        {"add_rest", [](API& a, const Json&) -> Json { return a.add_rest(); }},
        {"get_files", [](API& a, const Json&) -> Json { return a.get_files(); }},
        {"scrub_file", [](API& a, const Json& x) -> Json { return a.scrub_file(text_arg(x, 0)); }},
        {"scrub_all", [](API& a, const Json&) -> Json { return a.scrub_all(); }},
        {"scrub_selected",
         [](API& a, const Json& x) -> Json {
             Json list = any_arg(x, 0);
             return a.scrub_selected(list.is_string() ? list.get<std::string>() : list.dump());
         }},
        {"reveal_path", [](API& a, const Json& x) -> Json { return a.reveal_path(text_arg(x, 0)); }},
        {"stop_and_close", [](API& a, const Json&) -> Json { return a.stop_and_close(); }},
        {"check_updates", [](API& a, const Json&) -> Json { return a.check_updates(); }},
        {"install_update", [](API& a, const Json&) -> Json { return a.install_update(); }},
        {"open_link",
         [](API& a, const Json& x) -> Json {
             a.open_link(text_arg(x, 0));
             return nullptr;
         }},
        {"report_issue", [](API& a, const Json&) -> Json { return a.report_issue(); }},
        {"open_review", [](API& a, const Json&) -> Json { return a.open_review(); }},
        {"open_tip", [](API& a, const Json&) -> Json { return a.open_tip(); }},
        {"rate_respond", [](API& a, const Json& x) -> Json { return a.rate_respond(text_arg(x, 0)); }},
        {"tip_respond", [](API& a, const Json& x) -> Json { return a.tip_respond(text_arg(x, 0)); }},
    };
    return t;
}

Json opt_text(const std::string& s) { return s; }

}  // namespace

Services default_services() {
    Services s;
    s.inspect = [](const std::string& p) { return engine::inspect(p); };
    s.thumbnail = [](const std::string& p) { return make_thumbnail(p); };
    // A result without a format has no preview, and testing it first keeps the second half from
    // reading through an empty format.
    s.previewable = [](const engine::InspectResult& r) { return r.format && r.format->preview; };
    // A steady clock, so that a change of the system time cannot stretch or skip the pause between
    // list pushes. Only differences between two of its values mean anything.
    s.now = [] {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    };
    s.scrub = [](const std::string& p, const engine::ScrubOptions& o) { return engine::scrub(p, o); };
    // The driver has read the copy back already: what it kept is its structure and metadata.
    s.inspect_copy = [](const std::string& p) { return engine::inspect_copy(p); };
    s.work_cost = [](const std::string& p, engine::WorkKind k) { return engine::expected_work_bytes(p, k); };
    s.open_url = [](const std::string& url) { return open_in_browser(url); };
    s.reveal = [](const std::string& p) { return reveal(p); };
    s.notify = [](const std::string& title, const std::string& message) { notify(title, message); };
    s.start_update_check = [](API& api) { start_update_check_thread(api); };
    return s;
}

std::optional<FileStamp> stamp_of(const std::string& path) {
    std::error_code ec;
    // The error_code overloads report a file that is gone or cannot be read without throwing;
    // either failure gives no stamp at all, never half of one.
    std::uintmax_t size = fs::file_size(path, ec);
    if (ec) return std::nullopt;
    fs::file_time_type t = fs::last_write_time(path, ec);
    if (ec) return std::nullopt;
    return FileStamp{size,
                     std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count()};
}

std::string to_page_json(const Json& value) {
    // File names and metadata may hold bytes that are not valid UTF-8. The replace handler
    // substitutes them, where the default handler would throw and lose the whole payload.
    std::string s = value.dump(-1, ' ', true, Json::error_handler_t::replace);
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        out += s[i];
        // Inside JSON "</" can occur only within a string, where an escaped slash means the same
        // slash. So "a</b" travels as "a<\/b" and parses back unchanged, but cannot end a script
        // element around it.
        if (s[i] == '<' && i + 1 < s.size() && s[i + 1] == '/') out += '\\';
    }
    return out;
}

API::API(Services services) : services_(std::move(services)) {
    Services d = default_services();
    // A test that stands in for the engine's reading stands in for reading the copies too.
    if (!services_.inspect_copy)
        services_.inspect_copy = services_.inspect ? services_.inspect : d.inspect_copy;
    if (!services_.work_cost) services_.work_cost = d.work_cost;
    _budget = std::make_unique<WorkBudget>(services_.work_budget);
    engine::return_large_buffers();
    // Comes after inspect_copy has been settled, because that choice asks whether the caller gave
    // an inspect of its own. Filled in earlier, the default inspect would also be taken for the
    // copies, in place of the default inspect_copy.
    if (!services_.inspect) services_.inspect = d.inspect;
    // A test that stands in for the previews has one for every file that read well.
    if (!services_.previewable)
        services_.previewable =
            services_.thumbnail ? [](const engine::InspectResult&) { return true; } : d.previewable;
    // Comes after previewable for the same reason: once the default is in place, a caller's own
    // thumbnail can no longer be told from it.
    if (!services_.thumbnail) services_.thumbnail = d.thumbnail;
    if (!services_.now) services_.now = d.now;
    if (!services_.scrub) services_.scrub = d.scrub;
    if (!services_.open_url) services_.open_url = d.open_url;
    if (!services_.reveal) services_.reveal = d.reveal;
    if (!services_.notify) services_.notify = d.notify;
    if (!services_.start_update_check) services_.start_update_check = d.start_update_check;
    // The benchmark's folders come from its environment, not from the page that adds them.
    for (auto& d : bench_folders()) _given.insert(normalize(d));
    _prefs = load_prefs(prefs_path());
    Json lang = pref("language");
    // A language preference that is not text counts as "auto". This needs the preferences loaded
    // just above.
    i18n::set_language(i18n::resolve(lang.is_string() ? lang.get<std::string>() : "auto"));
}

API::~API() {
    // Raised before anything is waited for: once it is seen, _add_paths starts no new worker and
    // thumb_async queues no new request.
    closing_ = true;
    stop_update_check(*this);
    ++_inspect_gen;  // every run ends before its next file
    join_workers();
    {
        // Taking the lock after closing_ is set means a preview thread is either asleep already,
        // and gets the notify below, or tests its condition later and sees the flag. Without it
        // the wake-up could fall between the test and the sleep, and the join would wait forever.
        // Requests still queued are dropped without their callback being run.
        std::lock_guard<std::mutex> g(previews_lock_);
        previews_.clear();
    }
    previews_cv_.notify_all();
    for (auto& t : preview_threads_) t.join();
}

std::optional<Thumb> API::thumb(std::string_view address) {
    if (std::optional<Thumb> made = _thumbs.get(address)) return made;
    // An address handed out by _inspect_one but not made yet leads back to its source file. One
    // that is neither made nor awaited has no preview to offer.
    std::optional<std::string> source = _thumbs.awaited(address);
    if (!source) return std::nullopt;
    std::optional<Thumb> t;
    {
        // The hold lasts for the decode only; its scope ends before the result goes into the
        // cache.
        WorkBudget::Hold hold(*_budget, services_.work_cost(*source, engine::WorkKind::read));
        try {
            t = services_.thumbnail(*source);
        } catch (...) {
            // A decode that throws is passed on as an empty preview, just like one that returned
            // nothing.
            t.reset();
        }
    }
    if (!_thumbs.fill(address, std::move(t))) return std::nullopt;
    // The preview was moved into the cache, so the answer has to be read back from there.
    return _thumbs.get(address);
}

void API::thumb_async(std::string address, std::function<void(std::optional<Thumb>)> done) {
    if (std::optional<Thumb> made = _thumbs.get(address)) {
        // A preview that exists already, or an address nobody awaits, is answered right here on
        // the calling thread. Only a preview still to be made goes to the queue.
        done(std::move(made));
        return;
    }
    if (!_thumbs.awaited(address)) {
        done(std::nullopt);
        return;
    }
    std::lock_guard<std::mutex> g(previews_lock_);
    // A request that arrives during shut-down is dropped, and its callback is not run.
    if (closing_) return;
    previews_.emplace_back(std::move(address), std::move(done));
    // Threads start on demand and stay. With none, 1 queued request is more than 0 and starts the
    // first; with one, 1 / 2 is 0 in whole numbers, so the next request starts the second; then
    // the limit of 2 holds.
    if (preview_threads_.size() < PREVIEW_THREADS && previews_.size() > preview_threads_.size() / 2)
        preview_threads_.emplace_back([this] { _preview_loop(); });
    previews_cv_.notify_one();
}

void API::_preview_loop() {
    for (;;) {
        std::pair<std::string, std::function<void(std::optional<Thumb>)>> job;
        {
            std::unique_lock<std::mutex> g(previews_lock_);
            previews_cv_.wait(g, [&] { return closing_ || !previews_.empty(); });
            // Closing wins over queued work, so shut-down waits for the preview in progress at
            // most, not for the rest of the queue.
            if (closing_) return;
            job = std::move(previews_.front());
            previews_.pop_front();
        }
        // Made with previews_lock_ released, so a slow decode holds up neither thumb_async nor the
        // other preview thread.
        job.second(thumb(job.first));
    }
}

const std::vector<std::string>& API::operation_names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (auto& [name, op] : table()) n.push_back(name);
        return n;
    }();
    return names;
}

Json API::call(const std::string& name, const Json& args) {
    // Refused before the table is searched, so an underscore name would stay out of reach even if
    // a row for it were added. The empty test comes first because name[0] needs a character to
    // look at.
    if (name.empty() || name[0] == '_') throw UnknownOperation(name);
    for (auto& [n, op] : table())
        if (n == name) return op(*this, args);
    throw UnknownOperation(name);
}

std::string API::normalize(const std::string& path) {
    return _io_path(engine::normalize_path(path).string());
}

// --- pushes ---

void API::_push(PushName fn, const Json& payload) {
    // Without a window the payload is dropped, not kept for later.
    WindowShell* w = window();
    if (!w) return;
    // Pushes are often made from worker threads, where an exception that escapes would end the
    // program, so a window that fails to run the script costs only this one push.
    try {
        const std::string f = "window." + std::string(fn.str());
        // The test in front of the call makes the script do nothing while the page has not defined
        // the function yet. For showToast it reads: window.showToast && window.showToast({...}).
        w->evaluate_script(f + " && " + f + "(" + to_page_json(payload) + ")");
    } catch (...) {
    }
}

void API::_toast(const std::string& msg, const std::string& kind, bool stay) {
    Json p = {{"msg", msg}, {"kind", kind}};
    if (stay) p["stay"] = true;
    _push("showToast", p);
}

// Takes _lock itself, so the caller must not hold it. The number adds up over several adds,
// because _collect appends to what earlier ones left: 2300 new files in one folder leave 300, and
// a further add that leaves 50 makes it 350.
std::string API::_not_taken_text() {
    std::size_t n = 0;
    {
        std::lock_guard<std::mutex> g(_lock);
        n = _rest.size() + _rest_uncounted;
    }
    if (n == 0) return "";
    return n == 1 ? tr("1 file was not added: Quietfile reads {max} at a time", {{"max", MAX_BATCH}})
                  : tr("{n} files were not added: Quietfile reads {max} at a time",
                       {{"n", n}, {"max", MAX_BATCH}});
}

// Reads the row without locking, so a row of _files may be passed only while _lock is held, as
// _push_files and get_files do.
Json API::_card_vm(const FileEntry& e) const {
    Json c = Json::object();
    // A row not read yet has just these three keys, so the page has to look at "pending" before it
    // reads anything else.
    if (!e.info) {
        c["path"] = e.path;
        c["name"] = fs::path(e.path).filename().string();
        c["pending"] = true;
        return c;
    }
    const engine::InspectResult& r = *e.info;
    c["path"] = r.path;
    c["name"] = r.name;
    c["category"] = r.category;
    c["ok"] = r.ok;
    c["size"] = r.size;
    c["sizeh"] = engine::human_size(r.size);
    Json fields = Json::array();
    for (auto& f : r.fields) fields.push_back(engine::to_json(f));
    c["fields"] = std::move(fields);
    Json groups = Json::object();
    for (auto& [g, n] : r.groups) groups[g] = n;
    c["groups"] = std::move(groups);
    c["sensitiveCount"] = r.sensitive_count;
    c["scrubbable"] = r.scrubbable;
    c["summary"] = r.summary;
    c["message"] = r.message;
    c["thumb"] = e.thumb ? Json(*e.thumb) : Json(nullptr);
    c["pending"] = false;
    if (e.result && e.result->ok) {
        const engine::ScrubResult& s = *e.result;
        c["scrubbed"] = true;
        c["result"] = {{"outName", opt_text(s.out_name)},
                       {"outPath", opt_text(s.out_path)},
                       {"removed", s.removed},
                       {"sensitiveRemoved", s.sensitive_removed},
                       {"kept", s.kept},
                       {"sizeh", engine::human_size(s.size)},
                       {"inPlace", s.in_place},
                       {"backupName", s.backup_name},
                       {"backupPath", s.backup_path},
                       {"gpsOnly", e.cleaned_gps_only},
                       {"checked", e.cleaned.has_value()},
                       {"note", s.note}};
        // What the fresh inspection of the output found, listed on the card as kept.
        Json kept = Json::array();
        // With no fresh inspection the list stays empty and this stays 0, the same as for a copy
        // that kept nothing. "checked" in the result tells the two apart.
        int sensitive_kept = 0;
        if (e.cleaned)
            for (auto& f : e.cleaned->fields) {
                kept.push_back(engine::to_json(f));
                if (f.sensitive) ++sensitive_kept;
            }
        c["result"]["keptFields"] = std::move(kept);
        c["result"]["sensitiveKept"] = sensitive_kept;
    } else if (e.result) {
        // A failed clean leaves out "scrubbed" and "result"; a failure without a message gets a
        // general one, so the card has something to show.
        c["scrubError"] = e.result->message.empty() ? std::string(N_("Scrub failed")) : e.result->message;
        c["scrubErrorCode"] = e.result->code;
    }
    return c;
}

void API::_push_files() {
    std::lock_guard<std::mutex> order(_push_lock);
    Json delta = Json::object();
    {
        std::lock_guard<std::mutex> g(_lock);
        const std::size_t not_taken = _rest.size() + _rest_uncounted;
        // The count of files left out is compared as well because it can change while no row does,
        // as when add_rest finds only counted files. Returning here also keeps the version from
        // rising without a patch.
        if (_dirty.empty() && _removed.empty() && !_cleared && not_taken == _rest_pushed) return;
        _rest_pushed = not_taken;
        Json rows = Json::array();
        // In list order, so that rows new to the page arrive in the order they were added.
        if (!_dirty.empty())
            for (auto& e : _files)
                if (_dirty.count(e.path)) rows.push_back(_card_vm(e));
        delta["version"] = ++_version;
        if (_cleared) delta["cleared"] = true;
        delta["removed"] = _removed;
        delta["rows"] = std::move(rows);
        delta["notTaken"] = not_taken;
        // The marks are reset under the same lock that built the patch, so a change made from here
        // on lands in the next patch and none falls between two.
        _dirty.clear();
        _removed.clear();
        _cleared = false;
    }
    // Sent with _lock released, so the inspection threads can go on storing results while the
    // window takes the script.
    _push("patchFiles", delta);
}

std::string API::get_files() {
    // While this is held no patch can be numbered but not yet handed over, so the version returned
    // here is not ahead of the patches the window has been given.
    std::lock_guard<std::mutex> order(_push_lock);
    Json cards = Json::array();
    std::uint64_t version = 0;
    std::size_t not_taken = 0;
    {
        std::lock_guard<std::mutex> g(_lock);
        for (auto& e : _files) cards.push_back(_card_vm(e));
        not_taken = _rest.size() + _rest_uncounted;
        // Changes not pushed yet are in this list already; their push repeats them harmlessly.
        version = _version;
    }
    Json out = {
        {"version", version}, {"files", std::move(cards)}, {"notTaken", not_taken}, {"addLimit", MAX_BATCH}};
    return out.dump(-1, ' ', true, Json::error_handler_t::replace);
}

// --- file list ---

namespace {

// Two spellings of one file are one row: on Windows names compare without letter case.
std::string list_key(const std::string& path) { return engine::path_key(engine::path_from_utf8(path)); }

}  // namespace

// Turns files and folders into new paths for the list, at most MAX_BATCH of them, in the order
// they were found. What lies beyond goes to _rest, or is just counted. The list is not locked
// during the walk, which may take long, so _add_paths checks for duplicates once more.
std::vector<std::string> API::_collect(const std::vector<std::string>& paths) {
    std::set<std::string> existing;
    {
        std::lock_guard<std::mutex> g(_lock);
        for (auto& e : _files) existing.insert(list_key(e.path));
    }
    std::vector<std::string> result;
    std::vector<std::string> rest;  // found beyond MAX_BATCH, for "add the rest"
    std::size_t uncounted = 0;
    std::set<std::string> seen;
    auto enlist = [&](const std::string& path, bool from_folder) {
        std::string p = normalize(path);
        std::string key = list_key(p);
        if (existing.count(key) || seen.count(key)) return;
        // Clean copies are skipped only when a folder walk finds them; one the user names directly
        // is taken. The test stands before the insert into seen, so a copy skipped in a folder can
        // still be added by its own name in the same call.
        if (from_folder && engine::is_clean_copy_name(fs::path(p).filename().string())) return;
        seen.insert(std::move(key));
        // For 103000 new files the first 2000 are returned, the next 100000 are remembered and the
        // last 1000 are only counted.
        if (result.size() < MAX_BATCH)
            result.push_back(std::move(p));
        else if (rest.size() < MAX_REST_REMEMBERED)
            rest.push_back(std::move(p));
        else
            ++uncounted;
    };
    // The walk goes on past the limit so that the notice and the headline can say how many were
    // left out, and one click can add them.
    for (auto& given : paths) {
        std::string p = normalize(given);
        std::error_code ec;
        if (fs::is_directory(p, ec)) {
            engine::walk_folder(p, [&](const fs::path& f) {
                // The type filter applies to folders alone. A file named directly is listed
                // whatever its type, so that its card can tell the user what came of it.
                if (engine::category_for(f) != "unknown") enlist(f.string(), true);
                return true;
            });
        } else if (fs::is_regular_file(p, ec)) {
            // A link named directly stands for its target, which is what gets read and cleaned;
            // the user is told, since that file may lie somewhere else entirely.
            if (engine::is_link(p)) {
                fs::path target = fs::canonical(p, ec);
                if (ec) continue;
                _toast(tr("“{name}” is a link, so Quietfile reads the file it points to: {path}",
                          {{"name", engine::utf8_name(p)}, {"path", engine::utf8_of(target)}}),
                       "warn");
                // From here on the target takes the link's place, so a link and its target given
                // together make one row.
                p = normalize(target.string());
            }
            enlist(p, false);
        }
    }
    if (!rest.empty() || uncounted) {
        std::lock_guard<std::mutex> g(_lock);
        for (auto& r : rest) _rest.push_back(std::move(r));
        _rest_uncounted += uncounted;
    }
    return result;
}

void API::_add_paths(const std::vector<std::string>& paths) {
    {
        std::lock_guard<std::mutex> g(_lock);
        // Recorded before collecting, so that a path left out now, for the limit or as a
        // duplicate, can still be handed in later through add_known_files.
        for (auto& p : paths) _given.insert(normalize(p));
    }
    std::vector<std::string> fresh = _collect(paths);
    std::vector<std::string> run;
    std::size_t added = 0;
    std::uint64_t gen = 0;
    {
        std::lock_guard<std::mutex> g(_lock);
        // Another add may have listed some of these since they were collected.
        std::set<std::string> listed;
        for (auto& e : _files) listed.insert(list_key(e.path));
        for (auto& p : fresh) {
            // Adding the key as it is tested also catches a repeat within this batch.
            if (!listed.insert(list_key(p)).second) continue;
            FileEntry e;
            e.path = p;
            _files.push_back(std::move(e));
            _touch_locked(p);
            ++added;
        }
        if (added) {
            // Raised only when rows were added, so an add that finds nothing new leaves the
            // current run going. It happens under _lock together with the listing of pending rows,
            // so the newest generation has the complete list.
            gen = ++_inspect_gen;
            // Rows a superseded run left pending are taken over by this run.
            for (auto& e : _files)
                if (!e.info) run.push_back(e.path);
        }
    }
    if (!added) {
        // An empty request stays silent; the notice is for paths that led to nothing new.
        if (!paths.empty()) _toast(tr("Nothing to add — drop files or a folder"), "warn");
        return;
    }
    // The pending rows go out before the worker starts, so the page has their cards before
    // progress and results arrive.
    _push_files();
    std::string reading = added == 1 ? tr("Reading 1 file…") : tr("Reading {n} files…", {{"n", added}});
    // Files left out for the limit: the notice says so and stays until it is dismissed.
    std::string left = _not_taken_text();
    if (left.empty())
        _toast(reading, "ok");
    else
        _toast(reading + " · " + left, "warn", true);
    if (closing_) return;
    std::lock_guard<std::mutex> g(workers_lock_);
    workers_.emplace_back([this, run = std::move(run), gen]() mutable { _work(std::move(run), gen); });
}

std::size_t API::_pool_size(std::size_t paths) const {
    std::size_t n = services_.inspect_threads;
    if (n == 0) n = std::thread::hardware_concurrency();
    // hardware_concurrency may answer 0 when it cannot tell, which the clamp raises to 1. With the
    // setting at 0, a machine of 24 cores gives 16 threads, and 3 paths then need just 3.
    n = std::clamp<std::size_t>(n, 1, MAX_INSPECT_THREADS);
    return std::min(n, std::max<std::size_t>(paths, 1));
}

// Reads one file and stores the result in its row. The row is looked up by path before and again
// after the read, because the list may change while no lock is held and a reference into _files
// could dangle.
void API::_inspect_one(const std::string& path) {
    bool wanted = false;
    {
        std::lock_guard<std::mutex> g(_lock);
        for (auto& e : _files)
            if (e.path == path) {
                wanted = !e.info;
                break;
            }
    }
    // The row was removed, or another run has read it already; either way the read is saved.
    if (!wanted) return;
    // Looked at before the read, so that a change during it counts as a change after it.
    std::optional<FileStamp> stamp = stamp_of(path);
    engine::InspectResult info;
    std::optional<std::string> thumb;
    {
        WorkBudget::Hold hold(*_budget, services_.work_cost(path, engine::WorkKind::read));
        try {
            info = services_.inspect(path);
        } catch (const std::exception& ex) {
            // A read that throws still gives a result, with ok false and a message, so the row
            // stops being pending and a later run does not try it again.
            info = {};
            info.path = path;
            info.name = fs::path(path).filename().string();
            info.category = "unknown";
            info.ok = false;
            info.message = tr("Couldn't read this file ({e}).", {{"e", ex.what()}});
        }
    }
    // The preview is made when the page shows the card, not for every card of the list.
    if (info.ok && services_.previewable(info)) thumb = _thumbs.reserve(path);
    bool stored = false;
    {
        std::lock_guard<std::mutex> g(_lock);
        for (auto& e : _files)
            if (e.path == path) {
                // Another run may have stored this row meanwhile; the first result stays.
                if (e.info) break;
                e.info = std::move(info);
                e.thumb = thumb;
                e.stamp = stamp;
                _touch_locked(path);
                stored = true;
                break;
            }
    }
    // The row was removed or filled by another run during the read, so no card will ever use the
    // address reserved above.
    if (!stored && thumb) _thumbs.erase(*thumb);
}

// One add operation's run: a pool of inspection threads takes the paths in order, and this
// thread pushes what they stored at most every LIST_PUSH_INTERVAL seconds.
void API::_work(std::vector<std::string> paths, std::uint64_t gen) {
    const std::size_t total = paths.size();
    // Hands out indexes: each thread takes the next one, so no path is read twice in a run and a
    // large file holds up one thread only.
    std::atomic<std::size_t> next{0};
    std::mutex m;
    std::condition_variable cv;
    std::size_t done = 0;  // guarded by m
    auto superseded = [&] { return _inspect_gen.load() != gen; };

    std::vector<std::thread> pool;
    const std::size_t threads = _pool_size(total);
    for (std::size_t t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (;;) {
                // Tested between files, so a read that has begun is finished and stored even when
                // a newer add takes over.
                if (superseded()) break;
                std::size_t i = next.fetch_add(1);
                if (i >= total) break;
                _inspect_one(paths[i]);
                {
                    std::lock_guard<std::mutex> g(m);
                    // Counted under the mutex the pushing loop waits with, so that the loop cannot
                    // test the count, miss this change and go to sleep.
                    ++done;
                }
                cv.notify_all();
            }
            // A thread that leaves because the run was superseded has counted nothing new; this
            // wakes the pushing loop so that it notices.
            cv.notify_all();
        });

    double last_push = 0;  // the first stored result is pushed at once
    std::size_t pushed = 0;
    bool ended_early = false;
    for (;;) {
        std::size_t now_done;
        {
            std::unique_lock<std::mutex> g(m);
            // What is left of the pause: with the last push at 10.00 and the clock at 10.03 it is
            // 0.07 seconds. It is not worked out again during the wait, so the timeout ends the
            // pause, not the predicate.
            double wait = LIST_PUSH_INTERVAL - (services_.now() - last_push);
            auto pred = [&] { return done == total || superseded() || (done > pushed && wait <= 0); };
            if (!pred()) {
                // With unpushed results the wait ends when the pause does, at the latest. With
                // none there is nothing to time, so it sleeps until a result, the end or a newer
                // run wakes it.
                if (done > pushed)
                    cv.wait_for(g, std::chrono::duration<double>(std::max(wait, 0.001)), pred);
                else
                    cv.wait(g, [&] { return done > pushed || done == total || superseded(); });
            }
            now_done = done;
        }
        // Results stored but not pushed are not lost: their rows stay marked and go out with the
        // next _push_files, whoever calls it.
        if (superseded()) {
            ended_early = true;
            break;
        }
        double now = services_.now();
        // The last result does not wait for the pause. If the wait ended a little early, nothing
        // is pushed and the loop waits again for the remainder.
        if (now_done > pushed && (now_done == total || now - last_push >= LIST_PUSH_INTERVAL)) {
            last_push = now;
            pushed = now_done;
            _push_files();
            _push("scanProgress", {{"done", now_done}, {"total", total}});
        }
        if (now_done == total) break;
    }
    // Needed on both ways out of the loop, because the threads use this function's local variables
    // by reference.
    for (auto& t : pool) t.join();
    release_free_memory();  // the decodes of the run are over
    // A newer add operation has superseded this run: it ends with no further push of any kind.
    if (ended_early) return;
    _push("scanProgress", {{"done", total}, {"total", total}, {"finished", true}});
}

void API::join_workers() {
    // Repeats until no worker is left, since one may be added while others are being joined. The
    // threads are swapped out first, so that workers_lock_ is free during the joins.
    for (;;) {
        std::vector<std::thread> batch;
        {
            std::lock_guard<std::mutex> g(workers_lock_);
            batch.swap(workers_);
        }
        if (batch.empty()) return;
        for (auto& t : batch)
            if (t.joinable()) t.join();
    }
}

std::vector<FileEntry> API::files_snapshot() {
    std::lock_guard<std::mutex> g(_lock);
    return _files;
}

std::string API::pick_files() {
    WindowShell* w = window();
    // The answer is "ok" even when there is no window or the dialog fails or is cancelled; added
    // files reach the page through pushes, not through this return value.
    if (!w) return "ok";
    std::optional<std::vector<std::string>> chosen;
    try {
        chosen = w->open_files_dialog();
    } catch (...) {
        chosen.reset();
    }
    if (chosen && !chosen->empty()) _add_paths(*chosen);
    return "ok";
}

std::string API::add_files(const std::string& paths_json) {
    // Wrapped as a single argument so that path_list does the parsing here as well.
    std::vector<std::string> paths = path_list(Json::array({paths_json}), 0);
    if (!paths.empty()) _add_paths(paths);
    return "ok";
}

std::string API::add_known_files(const std::string& paths_json) {
    std::vector<std::string> known;
    {
        std::lock_guard<std::mutex> g(_lock);
        for (auto& p : path_list(Json::array({paths_json}), 0)) {
            std::string n = normalize(p);
            // Rows are compared by list_key, so another spelling of a listed file is accepted,
            // while _given must hold the normalised path itself.
            bool listed = std::any_of(_files.begin(), _files.end(),
                                      [&](auto& e) { return list_key(e.path) == list_key(n); });
            // Giving a folder makes the folder known, not each file in it; those count once they
            // are rows.
            if (listed || _given.count(n)) known.push_back(p);
        }
    }
    // Called after _lock is released, because _add_paths takes it again.
    if (!known.empty()) _add_paths(known);
    return "ok";
}

void API::_on_drop(const DropEvent& event) {
    try {
        std::vector<std::string> paths;
        for (auto& item : event.files)
            if (item.path && !item.path->empty()) paths.push_back(*item.path);
        // Some drags carry items without a path. The notice appears only when none of them has
        // one; in a mixed drop the items with a path are added and the others are passed over.
        if (!event.files.empty() && paths.empty()) {
            _toast(IS_WINDOWS ? tr("Drag files in from File Explorer to inspect them")
                              : tr("Drag files in from your file manager to inspect them"),
                   "warn");
            return;
        }
        if (!paths.empty()) _add_paths(paths);
    } catch (const std::exception& ex) {
        _toast(tr("Couldn't read the dropped items: {e}", {{"e", ex.what()}}), "error");
    }
}

std::string API::paste_files() {
    std::vector<std::string> files;
    // A clipboard that cannot be read is treated like one without files.
    if (WindowShell* w = window()) {
        try {
            files = w->clipboard_files();
        } catch (...) {
            files.clear();
        }
    }
    if (!files.empty())
        _add_paths(files);
    else
        _toast(IS_WINDOWS ? tr("No files on the clipboard — copy files in File Explorer first")
                          : tr("No files on the clipboard — copy files in your file manager first"),
               "warn");
    return "ok";
}

std::string API::remove_file(const std::string& path) {
    std::string p = normalize(path);
    bool changed = false;
    {
        std::lock_guard<std::mutex> g(_lock);
        std::erase_if(_files, [&](const FileEntry& e) {
            if (e.path != p) return false;
            // The preview goes with its row, since no other card uses its address.
            if (e.thumb) _thumbs.erase(*e.thumb);
            changed = true;
            return true;
        });
        if (changed) {
            // The row is gone from _files, so its change mark has nothing left to send; the page
            // learns of the removal through _removed.
            _dirty.erase(p);
            _removed.push_back(p);
        }
    }
    if (changed) _push_files();
    return "ok";
}

std::string API::clear_all() {
    {
        std::lock_guard<std::mutex> g(_lock);
        // A run in progress needs no stopping: for the paths still ahead _inspect_one finds no row
        // and returns without reading, and a result that comes in late is discarded.
        _files.clear();
        _thumbs.clear();
        _dirty.clear();
        _removed.clear();
        // This one flag replaces the changes and removals dropped above. Files added before the
        // next push still arrive as rows in the same patch.
        _cleared = true;
        _rest.clear();
        _rest_uncounted = 0;
    }
    _push_files();
    return "ok";
}

std::string API::add_rest() {
    std::vector<std::string> rest;
    {
        std::lock_guard<std::mutex> g(_lock);
        // Emptied first because _collect fills it again with what exceeds the next batch: of 4500
        // remembered files, 2000 are added and 2500 go back.
        rest.swap(_rest);
        // Those only counted cannot be named; adding their folder again finds them.
        _rest_uncounted = 0;
    }
    if (rest.empty()) {
        _toast(tr("Nothing to add — drop files or a folder"), "warn");
        // No row has changed here, but the count of files left out may have dropped to 0, and the
        // page must hear of it.
        _push_files();
        return "ok";
    }
    _add_paths(rest);
    return "ok";
}

// --- start-up hooks ---

void API::_on_loaded() {
    // A window that cannot take a drop handler is left without one; the update check starts in
    // either case.
    if (WindowShell* w = window()) {
        try {
            w->attach_drop_handler([this](const DropEvent& e) { _on_drop(e); });
        } catch (...) {
        }
    }
    _start_auto_update_check();
}

void API::_on_started() {}

void API::_on_shown(void* native_handle) {
    if (!native_handle) return;
    _hwnd.store(native_handle);
    sync_native_chrome();
}

bool API::update_check_allowed() {
    const char* v = std::getenv("QUIETFILE_UPDATE_CHECK");
    // Only the exact value "off" forbids the check; with the variable unset, or set to something
    // else such as "OFF", it may run.
    return !(v && std::string_view(v) == "off");
}

void API::_start_auto_update_check() {
    if (!update_check_allowed()) return;
    // The exchange lets the first caller through and turns back later ones, such as after a page
    // reload. It comes after the permission test, so a refused attempt does not use up the single
    // start.
    if (_auto_update_started.exchange(true)) return;
    services_.start_update_check(*this);
}

}  // namespace quietfile::app
