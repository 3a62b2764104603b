/*
 * Turns a subcommand's arguments into options, expands its paths to a list of files, and has the
 * engine read or clean them on several threads while the calling thread reports them in list
 * order. run drives this: it parses, sets the language, collects the files, then gives
 * run_parallel a job that fills results[i] and an emitter that reports that slot and empties it.
 * Since emitters run on the calling thread, the failure flag, the JSON array and the progress
 * count need no lock. Names and metadata pass through terminal_text before they are printed as
 * plain text.
 */
#include "cli/cli.h"

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/console.h"
#include "cli/terminal_text.h"
#include "cli/walk_inputs.h"
#include "engine/core/heap.h"
#include "engine/core/work_budget.h"
#include "engine/engine.h"
#include "engine/io/path_text.h"
#include "i18n/i18n.h"
#include "updater/updater.h"

namespace quietfile::cli {

namespace {

using engine::InspectResult;
using engine::ScrubOptions;
using engine::ScrubResult;
using i18n::tr;

// Printed by parse for --help when the subcommand is inspect; an option added to parse has to be
// described here or in SCRUB_USAGE by hand.
constexpr const char* INSPECT_USAGE =
    "usage: quietfile inspect [--json] [-j N] [--lang CODE] PATH...\n"
    "\n"
    "Lists the hidden metadata of each file. Folders are walked: hidden entries and clean\n"
    "copies are skipped, and only supported types are taken.\n"
    "\n"
    "  --json       print one JSON array with a record per file\n"
    "  -j, --jobs N inspect N files at a time (default: the number of cores)\n"
    "  --lang CODE  language of the output (en, es, fr, de, it, pt-BR, nl, pl, ru, tr, ja,\n"
    "               zh-Hans, ko, or auto)\n";

constexpr const char* SCRUB_USAGE =
    "usage: quietfile scrub [--mode everything|gps_only] [--no-keep-profile] [--keep-comments]\n"
    "                       [--keep-date-taken] [--keep-file-dates] [--random-names]\n"
    "                       [--in-place] [--out-dir DIR] [--json] [-j N] [--lang CODE] PATH...\n"
    "\n"
    "Writes a clean copy \"<stem> (scrubbed)<ext>\" of each file beside it, or into DIR.\n"
    "\n"
    "  --mode MODE        everything (default) or gps_only: remove only location data\n"
    "  --no-keep-profile  drop the colour profile of photos too\n"
    "  --keep-comments    keep the comments and tracked changes of Office documents\n"
    "  --keep-date-taken  keep the date and time photos, videos and recordings were taken\n"
    "                     (everything mode; every other date still goes)\n"
    "  --keep-file-dates  give each copy the modification time of its source\n"
    "  --random-names     name each copy with a random stem and the source's extension\n"
    "                     (not with --in-place; the JSON record pairs copy and source)\n"
    "  --in-place         replace each file by its clean version, after saving a backup\n"
    "                     \"<stem> (original)<ext>\"\n"
    "  --out-dir DIR      write the clean copies into DIR (ignored with --in-place)\n"
    "  --json             print one JSON array with a record per file\n"
    "  -j, --jobs N       clean N files at a time (default: the number of cores)\n"
    "  --lang CODE        language of the output\n";

constexpr const char* MAIN_USAGE =
    "usage: quietfile [--debug] [--] [FILE|FOLDER...]\n"
    "       quietfile inspect [OPTION...] PATH...\n"
    "       quietfile scrub [OPTION...] PATH...\n"
    "       quietfile --selfcheck | --version | --help\n"
    "\n"
    "Without a subcommand Quietfile opens its window; the files and folders named are added to it\n"
    "as if they had been dropped on it. When the window is open already, they go to that window.\n"
    "The subcommands run the engine from the command line, without a window;\n"
    "'quietfile inspect --help' and 'quietfile scrub --help' tell more.\n"
    "\n"
    "  --debug      open the window with the web view's developer tools\n"
    "  --selfcheck  run the engine's self-check, print one line and exit (0 passed, 1 failed)\n"
    "  --version    print the version and exit\n"
    "  -h, --help   print this help and exit\n"
    "\n"
    "Exit status: 0 success; 1 a file failed, or the window could not open; 2 usage error.\n";

// What parse fills in. jobs stays 0 when -j is absent, which is unambiguous because parse refuses
// 0 as a value; an absent lang is later treated as "auto".
struct Args {
    bool json = false;
    unsigned jobs = 0;
    std::optional<std::string> lang;
    ScrubOptions opts;
    std::vector<std::string> paths;
};

// Returns the status as well as printing, so a caller can end with one return statement. The text
// often quotes an argument, hence terminal_text here.
int usage_error(const std::string& what) {
    std::fprintf(stderr, "quietfile: %s (see --help)\n", terminal_text(what).c_str());
    return 2;
}

// Parses the options of a subcommand; returns an exit status when parsing ends the run.
std::optional<int> parse(int argc, char** argv, bool is_scrub, Args& a) {
    // Parsing starts at index 2, after the subcommand. When an option is repeated, the last value
    // wins.
    bool only_paths = false;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        // Fetches the current option's value: the text after '=' in a long option, otherwise the
        // next argument, which it consumes by advancing i. Both "--mode=gps_only" and "--mode
        // gps_only" leave arg as "--mode" and out as "gps_only". The next argument is taken
        // whatever it looks like, so "--out-dir --json" names a folder "--json". False means the
        // arguments ran out.
        auto value = [&](std::string& out) -> bool {
            auto eq = arg.find('=');
            if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
                out = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                return true;
            }
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        // After "--" everything is a path, so a file named "-x.jpg" can be given. An empty
        // argument and a lone "-" count as paths even before it.
        if (only_paths || arg.empty() || arg[0] != '-' || arg == "-") {
            a.paths.push_back(arg);
            continue;
        }
        // Options that take a value are matched by name, cut at '=', so both spellings work. Flags
        // are matched by the whole arg, so "--json=1" ends as an unknown option.
        std::string name = arg.substr(0, arg.find('='));
        std::string v;
        if (arg == "--") {
            only_paths = true;
        } else if (arg == "--help" || arg == "-h") {
            // Help ends the run with status 0 at once: arguments before it have been checked,
            // those after it are not looked at.
            std::fputs(is_scrub ? SCRUB_USAGE : INSPECT_USAGE, stdout);
            return 0;
        } else if (arg == "--json") {
            a.json = true;
        } else if (name == "-j" || name == "--jobs" || (arg.rfind("-j", 0) == 0 && arg.size() > 2)) {
            // The attached short form is cut here because value splits at '=' only after "--".
            // "--jobs=8" does not begin with "-j", so it takes the other branch.
            if (arg.rfind("-j", 0) == 0 && arg.size() > 2) {
                v = arg.substr(arg[2] == '=' ? 3 : 2);  // -j8 or -j=8
            } else if (!value(v)) {
                return usage_error("missing value for " + name);
            }
            char* end = nullptr;
            long n = std::strtol(v.c_str(), &end, 10);
            // The *end test refuses trailing text, so "4x" is not read as 4. The range test comes
            // before the cast to unsigned, so a negative or huge number cannot wrap into a
            // plausible count.
            if (v.empty() || *end || n < 1 || n > 1024) return usage_error("bad value for -j: '" + v + "'");
            a.jobs = unsigned(n);
        } else if (name == "--lang") {
            if (!value(v)) return usage_error("missing value for --lang");
            if (v != "auto" && !i18n::is_supported(v))
                return usage_error("unknown language for --lang: '" + v + "'");
            a.lang = v;
        } else if (is_scrub && name == "--mode") {
            if (!value(v)) return usage_error("missing value for --mode");
            if (v != "everything" && v != "gps_only") return usage_error("bad value for --mode: '" + v + "'");
            a.opts.mode = v;
        } else if (is_scrub && arg == "--no-keep-profile") {
            a.opts.keep_profile = false;
        } else if (is_scrub && arg == "--keep-comments") {
            a.opts.remove_comments = false;
        } else if (is_scrub && arg == "--keep-date-taken") {
            a.opts.keep_date_taken = true;
        } else if (is_scrub && arg == "--keep-file-dates") {
            a.opts.keep_file_dates = true;
        } else if (is_scrub && arg == "--random-names") {
            a.opts.random_names = true;
        } else if (is_scrub && arg == "--in-place") {
            a.opts.in_place = true;
        } else if (is_scrub && name == "--out-dir") {
            // "--out-dir=" yields a value that is present but empty; it is refused as missing.
            if (!value(v) || v.empty()) return usage_error("missing value for --out-dir");
            a.opts.out_dir = v;
        } else {
            return usage_error("unknown option '" + arg + "'");
        }
    }
    // Checked after the loop, so --help works without a path.
    if (a.paths.empty()) return usage_error("no PATH given");
    // A replaced file keeps its own name, so a random one has nowhere to go.
    if (a.opts.in_place && a.opts.random_names)
        return usage_error("--random-names can't be used with --in-place: a replaced file keeps its name");
    return std::nullopt;
}

// Runs job(i) for every i on `jobs` threads and hands each finished index to emit(i) in
// input order, on the calling thread.
void run_parallel(std::size_t count, unsigned jobs, const std::function<void(std::size_t)>& job,
                  const std::function<void(std::size_t)>& emit) {
    // One flag per index, guarded by m. Setting it under the lock also publishes what job(i)
    // wrote, so emit(i) can read its result without a lock of its own.
    std::vector<char> done(count, 0);
    std::mutex m;
    std::condition_variable cv;
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    // No more threads than items, but at least one: 8 jobs for 3 files start 3 threads, and an
    // empty list starts one that returns at once.
    jobs = std::max(1u, std::min<unsigned>(jobs, unsigned(std::max<std::size_t>(count, 1))));
    for (unsigned t = 0; t < jobs; ++t) {
        pool.emplace_back([&] {
            for (;;) {
                // Each fetch_add hands out a different index, so no item is run twice; a thread
                // stops when its index reaches count.
                std::size_t i = next.fetch_add(1);
                if (i >= count) return;
                job(i);
                {
                    std::lock_guard lock(m);
                    done[i] = 1;
                }
                cv.notify_all();
            }
        });
    }
    for (std::size_t i = 0; i < count; ++i) {
        // Waiting for index i, not for whichever finishes first, gives the input order: if item 2
        // is done before item 0, it stays in its slot until 0 and 1 have been emitted.
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return done[i] != 0; });
        // Released before emit, so slow output does not stop workers from marking their items
        // done.
        lock.unlock();
        emit(i);
    }
    for (auto& t : pool) t.join();
}

// A counter line on stderr, redrawn in place with "\r" so that stdout carries nothing but results.
// It stays silent when stderr is no terminal or there are fewer than two files.
class Progress {
  public:
    Progress(std::size_t total, const char* verb)
        : total_(total), verb_(verb), tty_(::isatty(2) && total > 1) {}
    void step(std::size_t done) {
        if (!tty_) return;
        auto now = std::chrono::steady_clock::now();
        // Redraws at most about ten times a second, except that the last step is drawn regardless
        // of the time.
        if (done < total_ && now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        std::fprintf(stderr, "\r%s %zu of %zu…", verb_, done, total_);
        shown_ = true;
    }
    ~Progress() {
        // Returns to the line's start and erases it, but only if a count was drawn, so redirected
        // output gets no escape codes.
        if (shown_) std::fputs("\r\033[K", stderr);
    }

  private:
    std::size_t total_;
    const char* verb_;
    bool tty_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_{};
};

// Names, values and even the findings' labels come from the file, so each is printed through
// terminal_text: a crafted value must not move the cursor, retitle the window or hide a line.
void print_inspection(const InspectResult& r) {
    std::string name = terminal_text(r.name);
    if (!r.ok) {
        std::printf("%s: %s\n", name.c_str(), terminal_text(tr(r.message)).c_str());
        return;
    }
    std::printf("%s (%s): %s\n", name.c_str(), engine::human_size(r.size).c_str(),
                terminal_text(r.summary).c_str());
    // A heading is printed when the group differs from the previous field's, so fields of one
    // group must be adjacent: groups A, A, B give two headings, while A, B, A give three. Fields
    // with an empty group at the start get none.
    std::string group;
    for (auto& f : r.fields) {
        if (f.group != group) {
            group = f.group;
            std::printf("  %s\n", terminal_text(tr(group)).c_str());
        }
        // Translation comes first and terminal_text last, so the filter sees the exact text that
        // is printed. "!" marks a sensitive field.
        std::printf("    %s %s: %s\n", f.sensitive ? "!" : " ", terminal_text(tr(f.key)).c_str(),
                    terminal_text(tr(f.value)).c_str());
    }
}

// Takes the source path separately because the line pairs it with the result's out_name; the path
// is cut to its file name first. A failed result prints its message alone.
void print_scrub(const std::string& source, const ScrubResult& r) {
    std::string name = terminal_text(engine::utf8_name(engine::path_from_utf8(source)));
    if (!r.ok) {
        std::printf("%s: %s\n", name.c_str(), terminal_text(tr(r.message)).c_str());
        return;
    }
    std::printf("%s -> %s (%s): removed %d (%d sensitive), kept %d\n", name.c_str(),
                terminal_text(r.out_name).c_str(), engine::human_size(r.size).c_str(), r.removed,
                r.sensitive_removed, r.kept);
    if (r.in_place) std::printf("  backup: %s\n", terminal_text(r.backup_name).c_str());
    if (!r.note.empty()) std::printf("  %s\n", terminal_text(tr(r.note)).c_str());
}

}  // namespace

int print_usage() {
    std::fputs(MAIN_USAGE, stdout);
    return 0;
}

int print_version() {
    std::printf("quietfile %s\n", updater::app_version().c_str());
    return 0;
}

// Goes through usage_error, so the option is filtered for the terminal and the status is 2, as for
// a bad option of a subcommand.
int unknown_option(const std::string& option) { return usage_error("unknown option '" + option + "'"); }

int run(int argc, char** argv) {
    // Declared first so that it is destroyed last: the progress line's erasure in ~Progress still
    // goes through it.
    ConsoleOutput console;
    // The argc test must come first, since argv[1] is null without arguments. That case prints the
    // same usage as --help but returns 2.
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(MAIN_USAGE, stdout);
        return argc < 2 ? 2 : 0;
    }
    bool is_scrub = std::strcmp(argv[1], "scrub") == 0;
    if (!is_scrub && std::strcmp(argv[1], "inspect") != 0)
        return usage_error(std::string("unknown command '") + argv[1] + "'");
    Args a;
    if (auto status = parse(argc, argv, is_scrub, a)) return *status;

    // Set before any result is printed, because the printers translate through tr. Usage errors
    // from parse come earlier and are not translated.
    i18n::set_language(i18n::resolve(a.lang.value_or("auto")));
    // hardware_concurrency may return 0 when the count is unknown, hence the minimum of one.
    unsigned jobs = a.jobs ? a.jobs : std::max(1u, std::thread::hardware_concurrency());

    bool failed = false;
    // A folder without supported files makes the exit status 1, even if the files from the other
    // paths all succeed; a followed link is just reported.
    std::vector<std::string> files = collect_inputs(
        a.paths,
        [&](const std::string& folder) {
            std::fprintf(stderr, "%s: no supported files in this folder\n", terminal_text(folder).c_str());
            failed = true;
        },
        [](const std::string& link, const std::string& target) {
            std::fprintf(stderr, "%s: a link; reading the file it points to, %s\n",
                         terminal_text(link).c_str(), terminal_text(target).c_str());
        });

    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    Progress progress(files.size(), is_scrub ? "Cleaning" : "Reading");
    std::size_t emitted = 0;
    // The jobs run at once only as far as their expected memory fits the budget, and what they
    // free of it goes back to the system.
    engine::return_large_buffers(engine::HeapTop::keep_for_next_buffer);
    engine::WorkBudget budget(engine::WORK_BUDGET_BYTES);
    const auto kind = is_scrub ? engine::WorkKind::clean : engine::WorkKind::read;
    // The hold lasts for the scope of this call, so a job's share is claimed before the engine
    // starts and given back when the job returns.
    auto budgeted = [&](std::size_t i, auto&& job) {
        engine::WorkBudget::Hold hold(budget, engine::expected_work_bytes(files[i], kind));
        job();
    };
    if (is_scrub) {
        // Sized up front and not resized, so each worker can write its own element while the
        // calling thread reads another.
        std::vector<ScrubResult> results(files.size());
        run_parallel(
            files.size(), jobs,
            [&](std::size_t i) {
                budgeted(i, [&] { results[i] = engine::scrub(engine::path_from_utf8(files[i]), a.opts); });
            },
            [&](std::size_t i) {
                failed |= !results[i].ok;
                if (a.json) {
                    // The source leads its record, so a copy with a random name can be told apart.
                    nlohmann::ordered_json rec{{"path", files[i]}};
                    // Merged key by key after "path"; ordered_json keeps insertion order, which is
                    // what keeps the source first in the record.
                    nlohmann::ordered_json result = engine::to_json(results[i]);
                    for (auto& [k, v] : result.items()) rec[k] = std::move(v);
                    out.push_back(std::move(rec));
                } else {
                    print_scrub(files[i], results[i]);
                }
                progress.step(++emitted);
                // Drops the result once it is reported, so a long list does not hold all of them
                // until the end.
                results[i] = {};
            });
    } else {
        std::vector<InspectResult> results(files.size());
        run_parallel(
            files.size(), jobs,
            [&](std::size_t i) {
                budgeted(i, [&] { results[i] = engine::inspect(engine::path_from_utf8(files[i])); });
            },
            [&](std::size_t i) {
                // One failure makes the exit status 1, but the remaining files are still read and
                // reported.
                failed |= !results[i].ok;
                if (a.json)
                    out.push_back(engine::to_json(results[i]));
                else
                    print_inspection(results[i]);
                progress.step(++emitted);
                results[i] = {};
            });
    }
    // The array is printed once, after the last file, so stdout holds a single JSON document; no
    // files gives "[]". The replace handler turns bytes that are not valid UTF-8 into U+FFFD,
    // where dump would otherwise throw.
    if (a.json)
        std::printf(
            "%s\n",
            out.dump(2, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::replace).c_str());
    std::fflush(stdout);
    return failed ? 1 : 0;
}

}  // namespace quietfile::cli
