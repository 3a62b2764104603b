#include "engine/core/scrub.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "engine/core/registry.h"
#include "engine/format.h"
#include "engine/io/durable.h"
#include "engine/io/fileio.h"
#include "engine/io/path_text.h"
#include "i18n/i18n.h"

namespace quietfile::engine {

using i18n::tr;

ScrubOptions scrub_options_from_json(const nlohmann::json& j) {
    ScrubOptions o;
    if (!j.is_object()) return o;
    if (auto it = j.find("mode"); it != j.end() && it->is_string()) o.mode = it->get<std::string>();
    if (auto it = j.find("keep_profile"); it != j.end() && it->is_boolean()) o.keep_profile = it->get<bool>();
    if (auto it = j.find("remove_comments"); it != j.end() && it->is_boolean())
        o.remove_comments = it->get<bool>();
    if (auto it = j.find("accept_changes"); it != j.end() && it->is_boolean())
        o.accept_changes = it->get<bool>();
    if (auto it = j.find("in_place"); it != j.end() && it->is_boolean()) o.in_place = it->get<bool>();
    if (auto it = j.find("out_dir"); it != j.end() && it->is_string()) o.out_dir = it->get<std::string>();
    if (auto it = j.find("keep_date_taken"); it != j.end() && it->is_boolean())
        o.keep_date_taken = it->get<bool>();
    if (auto it = j.find("keep_file_dates"); it != j.end() && it->is_boolean())
        o.keep_file_dates = it->get<bool>();
    if (auto it = j.find("random_names"); it != j.end() && it->is_boolean()) o.random_names = it->get<bool>();
    return o;
}

nlohmann::ordered_json to_json(const ScrubResult& r) {
    nlohmann::ordered_json j;
    j["ok"] = r.ok;
    if (!r.ok) {
        j["message"] = r.message;
        if (!r.code.empty()) {
            j["code"] = r.code;
            j["dir"] = r.dir;
        }
        return j;
    }
    j["out_path"] = r.out_path;
    j["out_name"] = r.out_name;
    j["in_place"] = r.in_place;
    j["removed"] = r.removed;
    j["kept"] = r.kept;
    j["sensitive_removed"] = r.sensitive_removed;
    j["before"] = r.before;
    j["after"] = r.after;
    j["size"] = r.size;
    j["keep_date_taken"] = r.keep_date_taken;
    j["keep_file_dates"] = r.keep_file_dates;
    j["random_names"] = r.random_names;
    if (!r.note.empty()) j["note"] = r.note;
    if (r.in_place) {
        j["backup_path"] = r.backup_path;
        j["backup_name"] = r.backup_name;
    }
    return j;
}

std::string _friendly_oserror(const std::error_code& ec) {
    switch (classify_write_error(ec)) {
        case WriteFailure::no_permission:
            return N_(
                "Quietfile doesn't have permission to save here. Try choosing a different folder to save the "
                "clean copy.");
        case WriteFailure::disk_full:
            return N_("Your disk is full — free up some space and try again.");
        case WriteFailure::other:
            break;
    }
    return tr("Quietfile couldn't save the cleaned file ({e}).", {{"e", ec.message()}});
}

std::string _friendly_oserror(const std::exception& err) {
    if (auto* se = dynamic_cast<const std::system_error*>(&err)) return _friendly_oserror(se->code());
    return tr("Quietfile couldn't save the cleaned file ({e}).", {{"e", err.what()}});
}

namespace {

bool entry_exists(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

std::string numbered(const std::string& stem, const std::string& word, const std::string& ext,
                     unsigned long n) {
    if (n < 2) return stem + " (" + word + ")" + ext;
    return stem + " (" + word + " " + std::to_string(n) + ")" + ext;
}

}  // namespace

fs::path _unique(const fs::path& dir, const std::string& stem, const std::string& word,
                 const std::string& ext) {
    for (unsigned long n = 1;; ++n) {
        fs::path p = dir / path_from_utf8(numbered(stem, word, ext, n));
        if (!entry_exists(p)) return p;
    }
}

fs::path _scrubbed_path(const fs::path& path, const fs::path& dest_dir) {
    auto [stem, ext] = split_stem_ext(path);
    return _unique(dest_dir, stem, "scrubbed", ext);
}

fs::path _random_path(const fs::path& path, const fs::path& dest_dir) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    const std::string ext = split_stem_ext(path).second;
    for (;;) {
        std::uint8_t raw[8];
        if (!random_bytes(raw, sizeof raw))
            throw std::system_error(std::make_error_code(std::errc::io_error), "random");
        std::string stem;
        for (std::uint8_t b : raw) {
            stem += DIGITS[b >> 4];
            stem += DIGITS[b & 15];
        }
        fs::path p = dest_dir / path_from_utf8(stem + ext);
        if (!entry_exists(p)) return p;
    }
}

fs::path _backup_path(const fs::path& path) {
    auto [stem, ext] = split_stem_ext(path);
    return _unique(path.parent_path(), stem, "original", ext);
}

fs::path _tmp_path(const fs::path& dest_dir, const fs::path& path) {
    auto [stem, ext] = split_stem_ext(path);
    return dest_dir / path_from_utf8(stem + ".quietfile-" + process_thread_tag() + ext);
}

bool _dir_writable(const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec) || ec) return false;
    return folder_writable(folder);
}

void _safe_unlink(const fs::path& path) noexcept {
    std::error_code ec;
    fs::remove(path, ec);
}

void _run_handler(const fs::path& path, OutputFile& out, const ScrubOptions& opts) {
    const Format* format = format_of_file(path).format;
    if (!format || !format->clean) throw NotYetSupported();
    format->clean(path, out, opts);
}

namespace {

ScrubResult fail(std::string message) {
    ScrubResult r;
    r.message = std::move(message);
    return r;
}

// A full copy of the source under a new, unique backup name, with its times and bits, on disk.
// It is written as the clean copy is and takes its name only when complete: a partial backup
// would look like a real one.
fs::path write_backup(const fs::path& src, const FileStamp& st) {
    auto [stem, ext] = split_stem_ext(src);
    fs::path dir = src.parent_path();
    PendingOutput pending(dir,
                          dir / path_from_utf8(stem + " (original).quietfile-" + process_thread_tag() + ext));
    {
        InputFile in(src);
        copy_file_data(in, pending.file());
    }
    pending.finish(st, true, true);
    fs::path backup = _backup_path(src);
    while (!pending.place_new(backup)) backup = _backup_path(src);  // taken since we looked: choose again
    return backup;
}

int sensitive_count(const InspectResult& r) {
    int n = 0;
    for (auto& f : r.fields) n += f.sensitive ? 1 : 0;
    return n;
}

}  // namespace

namespace {

// The three steps of one scrub that depend on the format: reading the source, writing the
// clean copy and reading the copy back (through `read`, judged by the name it will take).
struct Steps {
    std::function<InspectResult(const fs::path&)> inspect_source;
    std::function<CopiedData(const fs::path& src, OutputFile& out, const ScrubOptions&)> clean;
    std::function<InspectResult(const fs::path& read, const fs::path& named_as, CopiedData copied)>
        inspect_copy;
    // The injected steps of `scrub_with` reach the output by a path alone (a cleaner given only a
    // name writes and may remove the file by it; a reader judges it by its name), so there it
    // has its temporary name from the start.
    bool named = false;
};

// Each destination folder is cleared of a killed run's temporary files once per process, the
// first time a copy is written there.
void remove_leftovers_once(const fs::path& dir) {
    static std::mutex lock;
    static std::set<fs::path> done;
    {
        std::lock_guard<std::mutex> g(lock);
        if (!done.insert(dir).second) return;
    }
    remove_leftovers(dir);
}

// Whether the cleaner left a non-empty output.
bool written(PendingOutput& pending, const fs::path& tmp) {
    std::error_code ec;
    if (pending.unnamed()) return pending.file().size() > 0;
    return fs::symlink_status(tmp, ec).type() == fs::file_type::regular && fs::file_size(tmp, ec) > 0 && !ec;
}

ScrubResult drive(const fs::path& given, const ScrubOptions& options, const Steps& steps) {
    ScrubOptions opts = options;
    fs::path path = normalize_path(given);
    try {
        std::error_code ec;
        // A link stands for the file it points to: that file is cleaned (in place, beside it), so
        // the link is never replaced by a copy while its target keeps what it reveals.
        if (is_link(path)) {
            path = fs::canonical(path, ec);
            if (ec) return fail(N_("That file isn't there anymore."));
        }
        if (!fs::is_regular_file(path, ec))
            return fail(fs::exists(path, ec)
                            ? N_("That isn't a regular file (such as a device or a pipe), so "
                                 "Quietfile can't read it.")
                            : N_("That file isn't there anymore."));
        const Format* format = format_of_file(path).format;
        if (!format || !format->clean) return fail(N_("Quietfile can't clean this type yet."));

        InspectResult before = steps.inspect_source(path);
        if (!before.ok) {
            if (before.unsupported_type) return fail(N_("Quietfile can't clean this type yet."));
            return fail(before.message);
        }

        bool given_dir = !opts.in_place && !opts.out_dir.empty();
        fs::path dest = given_dir ? normalize_path(path_from_utf8(opts.out_dir)) : path.parent_path();
        // A named folder that is not there is not made: a mistyped name would scatter clean copies
        // where the user never looks. The code is the read-only one's, as the remedy is the same:
        // choose another folder.
        if (given_dir && !fs::is_directory(dest, ec)) {
            ScrubResult r;
            r.code = "dest_readonly";
            r.dir = utf8_of(dest);
            r.message =
                tr("That folder doesn't exist, so Quietfile can't save the clean copy there. "
                   "Choose another folder to save it in.");
            return r;
        }
        if (!_dir_writable(dest)) {
            ScrubResult r;
            r.code = "dest_readonly";
            r.dir = utf8_of(dest);
            r.message = given_dir
                            ? tr("That folder is read-only, so Quietfile can't save the clean copy there. "
                                 "Choose another folder to save it in.")
                            : tr("This folder is read-only, so Quietfile can't save the clean copy there. "
                                 "Choose another folder to save it in.");
            return r;
        }

        FileStamp src_st = stamp_of(path);

        // A replaced file keeps its own name, so a random one has nowhere to go: the driver
        // refuses the pair, whoever asks, as the command line does.
        if (opts.in_place && opts.random_names)
            return fail(
                N_("Random names can't be used with in-place cleaning: a replaced file keeps its name."));
        auto new_name = [&] {
            return opts.random_names ? _random_path(path, dest) : _scrubbed_path(path, dest);
        };
        fs::path final_path = opts.in_place ? path : new_name();
        fs::path tmp;
        CopiedData copied = CopiedData::rewritten;
        // Only a replaced source needs its successor (and the rename) on disk. A fresh copy never
        // holds the metadata it removes, so a crash can lose it but never make it reveal anything;
        // flushing it would cost as much as writing it.
        bool flush = opts.in_place;
        // A copy meant to say nothing of its source does not carry its stem while it is written
        // either (where it has a name then, or after a crash).
        tmp =
            _tmp_path(dest, opts.random_names ? path_from_utf8("copy" + split_stem_ext(path).second) : path);
        remove_leftovers_once(dest);
        _safe_unlink(tmp);
        std::optional<PendingOutput> pending;
        try {
            pending.emplace(dest, tmp, !steps.named);
            copied = steps.clean(path, pending->file(), opts);
        } catch (const ScrubError& e) {
            return fail(e.what());
        } catch (const NotYetSupported&) {
            return fail(N_("Quietfile can't clean this type yet."));
        } catch (const std::system_error& e) {
            return fail(_friendly_oserror(e.code()));
        } catch (const std::bad_alloc&) {
            return fail(tr("Scrub failed: {e}", {{"e", "out of memory"}}));
        } catch (const std::exception& e) {
            return fail(tr("Scrub failed: {e}", {{"e", e.what()}}));
        } catch (...) {
            return fail(tr("Scrub failed: {e}", {{"e", "unknown error"}}));
        }

        if (!written(*pending, tmp)) return fail(N_("Quietfile couldn't write the cleaned file."));

        // A clean copy is a success only if it reads back as the same kind of file. It is read
        // before it has its name, so a copy that does not is dropped before anything is put in
        // place: no backup is made and the source stays as it was.
        InspectResult after = steps.inspect_copy(pending->read_path(), tmp, copied);
        if (!after.ok || after.category != before.category) return fail(std::string(NOT_CLEANED_SAFELY));

        ScrubResult r;
        try {
            pending->finish(src_st, flush, opts.keep_file_dates);
            if (opts.in_place) {
                fs::path backup = write_backup(path, src_st);
                r.backup_path = utf8_of(backup);
                r.backup_name = utf8_name(backup);
                // The backup's name must be on disk before the source is replaced.
                flush_folder(path.parent_path());
                pending->place_over(path);
            } else {
                while (!pending->place_new(final_path)) final_path = new_name();
            }
            if (flush) flush_folder(dest);
        } catch (const std::exception& e) {
            return fail(_friendly_oserror(e));
        }

        r.ok = true;
        r.out_path = utf8_of(final_path);
        r.out_name = utf8_name(final_path);
        r.in_place = opts.in_place;
        r.keep_date_taken = opts.keeps_date_taken();
        r.keep_file_dates = opts.keep_file_dates;
        r.random_names = opts.random_names;
        r.before = int(before.fields.size());
        r.after = int(after.fields.size());
        // The source's note that its picture is damaged holds for the copy too, which is read back
        // without decoding and so without the note: it is kept, not removed.
        bool kept_as_is = copied == CopiedData::damaged_source || copied == CopiedData::undecoded_source;
        if (kept_as_is) ++r.after;
        r.removed = std::max(0, r.before - r.after);
        r.kept = r.after;
        r.sensitive_removed = std::max(0, sensitive_count(before) - sensitive_count(after));
        std::error_code sec;
        auto sz = fs::is_regular_file(final_path, sec) ? fs::file_size(final_path, sec) : 0;
        r.size = sec ? 0 : sz;
        if (copied == CopiedData::damaged_source) r.note = NOTE_DAMAGED_KEPT;
        if (copied == CopiedData::undecoded_source) r.note = NOTE_UNDECODED_KEPT;
        if (copied == CopiedData::encoded_again) r.note = NOTE_ENCODED_AGAIN;
        auto read = std::make_shared<InspectResult>(std::move(after));
        read->path = r.out_path;
        read->name = r.out_name;
        r.copy_read = std::move(read);
        return r;
    } catch (const std::exception& e) {
        return fail(_friendly_oserror(e));
    } catch (...) {
        return fail(tr("Scrub failed: {e}", {{"e", "unknown error"}}));
    }
}

}  // namespace

ScrubResult scrub_with(const fs::path& path, const ScrubOptions& opts, const HandlerFn& handler) {
    return scrub_with(path, opts, handler, [](const fs::path& p) { return inspect(p); });
}

namespace {

ScrubResult drive_with(const fs::path& path, const ScrubOptions& opts, const CleanFn& clean,
                       const InspectFn& inspector) {
    Steps steps{
        inspector,
        [&](const fs::path& src, OutputFile& out, const ScrubOptions& o) {
            clean(src, out, o);
            return CopiedData::rewritten;
        },
        [&](const fs::path& read, const fs::path&, CopiedData) { return inspector(read); },
        true,
    };
    return drive(path, opts, steps);
}

}  // namespace

ScrubResult scrub_with(const fs::path& path, const ScrubOptions& opts, const HandlerFn& handler,
                       const InspectFn& inspector) {
    CleanFn by_name = [&](const fs::path& src, OutputFile& out, const ScrubOptions& o) {
        handler(src, out.path(), o);
    };
    return drive_with(path, opts, by_name, inspector);
}

ScrubResult scrub_with(const fs::path& path, const ScrubOptions& opts, const CleanFn& clean,
                       const InspectFn& inspector) {
    return drive_with(path, opts, clean, inspector);
}

ScrubResult scrub(const fs::path& path, const ScrubOptions& opts) {
    // The source is read and decoded once: what its inspection opened goes to the cleaner, and
    // is let go as soon as the copy is written. A copy that carries the source's coded data as
    // it was is read back for its metadata only; anything the cleaner wrote anew is decoded.
    std::unique_ptr<OpenedSource> opened;
    const Format* format = nullptr;
    Steps steps{
        [&](const fs::path& p) {
            InspectResult r = inspect_opening(p, opened);
            format = r.format;
            return r;
        },
        [&](const fs::path& src, OutputFile& out, const ScrubOptions& o) {
            std::unique_ptr<OpenedSource> source = std::move(opened);
            if (source && format && format->clean_opened) return format->clean_opened(*source, out, o);
            if (!format || !format->clean) throw NotYetSupported();
            format->clean(src, out, o);
            return CopiedData::rewritten;
        },
        [&](const fs::path& read, const fs::path& named_as, CopiedData copied) {
            // A damaged picture is the source's own and is not decoded again: it did not decode
            // there either, and the cleaner compared its coded bytes with the source's.
            bool undecoded = copied == CopiedData::source || copied == CopiedData::damaged_source ||
                             copied == CopiedData::undecoded_source;
            return inspect_output(read, named_as, undecoded);
        },
    };
    return drive(path, opts, steps);
}

}  // namespace quietfile::engine
