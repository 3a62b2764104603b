#include "engine/core/scrub.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "engine/io/fileio.h"
#include "engine/core/registry.h"
#include "i18n/i18n.h"

namespace quietfile::engine {

using i18n::tr;

ScrubOptions scrub_options_from_json(const nlohmann::json& j) {
    ScrubOptions o;
    if (!j.is_object()) return o;
    if (auto it = j.find("mode"); it != j.end() && it->is_string()) o.mode = it->get<std::string>();
    if (auto it = j.find("keep_profile"); it != j.end() && it->is_boolean()) o.keep_profile = it->get<bool>();
    if (auto it = j.find("remove_comments"); it != j.end() && it->is_boolean()) o.remove_comments = it->get<bool>();
    if (auto it = j.find("accept_changes"); it != j.end() && it->is_boolean()) o.accept_changes = it->get<bool>();
    if (auto it = j.find("in_place"); it != j.end() && it->is_boolean()) o.in_place = it->get<bool>();
    if (auto it = j.find("out_dir"); it != j.end() && it->is_string()) o.out_dir = it->get<std::string>();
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
    if (r.in_place) {
        j["backup_path"] = r.backup_path;
        j["backup_name"] = r.backup_name;
    }
    return j;
}

std::string _friendly_oserror(const std::error_code& ec) {
    int e = ec.default_error_condition().category() == std::generic_category() ? ec.default_error_condition().value()
                                                                               : 0;
    if (e == EACCES || e == EPERM || e == EROFS)
        return N_("Quietfile doesn't have permission to save here. Try choosing a different folder to save the clean copy.");
    if (e == ENOSPC || e == EDQUOT) return N_("Your disk is full — free up some space and try again.");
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

std::string numbered(const std::string& stem, const std::string& word, const std::string& ext, unsigned long n) {
    if (n < 2) return stem + " (" + word + ")" + ext;
    return stem + " (" + word + " " + std::to_string(n) + ")" + ext;
}

}  // namespace

fs::path _unique(const fs::path& dir, const std::string& stem, const std::string& word, const std::string& ext) {
    for (unsigned long n = 1;; ++n) {
        fs::path p = dir / numbered(stem, word, ext, n);
        if (!entry_exists(p)) return p;
    }
}

fs::path _scrubbed_path(const fs::path& path, const fs::path& dest_dir) {
    auto [stem, ext] = split_stem_ext(path);
    return _unique(dest_dir, stem, "scrubbed", ext);
}

fs::path _backup_path(const fs::path& path) {
    auto [stem, ext] = split_stem_ext(path);
    return _unique(path.parent_path(), stem, "original", ext);
}

fs::path _tmp_path(const fs::path& dest_dir, const fs::path& path) {
    auto [stem, ext] = split_stem_ext(path);
    long tid = long(::syscall(SYS_gettid));
    return dest_dir / (stem + ".quietfile-" + std::to_string(::getpid()) + "-" + std::to_string(tid) + ext);
}

bool _dir_writable(const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec) || ec) return false;
    return ::access(folder.c_str(), W_OK) == 0;
}

void _safe_unlink(const fs::path& path) noexcept {
    std::error_code ec;
    fs::remove(path, ec);
}

void _run_handler(const fs::path& path, OutputFile& out, const ScrubOptions& opts) {
    const Format* format = format_for(path);
    if (!format || !format->clean) throw NotYetSupported();
    format->clean(path, out, opts);
}

namespace {

ScrubResult fail(std::string message) {
    ScrubResult r;
    r.message = std::move(message);
    return r;
}

// Claims the temporary name with a new, empty file of our own (never through a link).
void create_exclusive(const fs::path& p) {
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw_errno("create");
    ::close(fd);
}

// Renames without ever replacing an entry that exists; false when the name is taken.
bool rename_noreplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) throw_errno("rename");
    // File systems without RENAME_NOREPLACE: a hard link fails on an existing name too.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    if (errno == EEXIST) return false;
    if (entry_exists(to)) return false;
    if (::rename(from.c_str(), to.c_str()) != 0) throw_errno("rename");
    return true;
}

void fsync_dir(const fs::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Gives the finished temporary file the source's permission bits and flushes it.
void finish_tmp(const fs::path& tmp, mode_t mode) {
    int fd = ::open(tmp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw_errno("open");
    if (::fchmod(fd, mode & 0777) != 0) {
        int err = errno;
        ::close(fd);
        throw_errno("chmod", err);
    }
    if (::fsync(fd) != 0 && errno != EINVAL) {
        int err = errno;
        ::close(fd);
        throw_errno("fsync", err);
    }
    ::close(fd);
}

// A full copy of the source under a new, unique backup name, with its times and bits.
fs::path write_backup(const fs::path& src, const struct stat& st) {
    for (;;) {
        fs::path backup = _backup_path(src);
        int fd = ::open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;  // taken since we looked: choose again
            throw_errno("create");
        }
        ::close(fd);
        try {
            copy_file_data(src, backup);
            int bfd = ::open(backup.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (bfd < 0) throw_errno("open");
            struct timespec times[2] = {st.st_atim, st.st_mtim};
            ::futimens(bfd, times);
            ::fchmod(bfd, st.st_mode & 0777);
            ::close(bfd);
        } catch (...) {
            // A partial backup would look like a real one; it goes.
            _safe_unlink(backup);
            throw;
        }
        return backup;
    }
}

int sensitive_count(const InspectResult& r) {
    int n = 0;
    for (auto& f : r.fields) n += f.sensitive ? 1 : 0;
    return n;
}

}  // namespace

namespace {

// Opens the claimed temporary file for the cleaner and flushes what it wrote. The file is closed
// before any failure leaves, so the caller can remove it.
void write_clean(const fs::path& src, const fs::path& tmp, const ScrubOptions& opts, const CleanFn& clean) {
    OutputFile out(tmp);
    clean(src, out, opts);
    out.close();
}

}  // namespace

ScrubResult scrub_with(const fs::path& path, const ScrubOptions& opts, const HandlerFn& handler) {
    return scrub_with(path, opts, handler, [](const fs::path& p) { return inspect(p); });
}

ScrubResult scrub_with(const fs::path& path, const ScrubOptions& opts, const HandlerFn& handler,
                       const InspectFn& inspector) {
    CleanFn by_name = [&](const fs::path& src, OutputFile& out, const ScrubOptions& o) {
        handler(src, out.path(), o);
    };
    return scrub_with(path, opts, by_name, inspector);
}

ScrubResult scrub_with(const fs::path& given, const ScrubOptions& options, const CleanFn& clean,
                       const InspectFn& inspector) {
    ScrubOptions opts = options;
    fs::path path = normalize_path(given);
    fs::path tmp;
    try {
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) return fail(N_("That file isn't there anymore."));
        if (!can_clean(path)) return fail(N_("Quietfile can't clean this type yet."));

        InspectResult before = inspector(path);
        if (!before.ok) {
            if (before.unsupported_type) return fail(N_("Quietfile can't clean this type yet."));
            return fail(before.message);
        }

        bool given_dir = !opts.in_place && !opts.out_dir.empty();
        fs::path dest = given_dir ? normalize_path(opts.out_dir) : path.parent_path();
        if (!_dir_writable(dest)) {
            ScrubResult r;
            r.code = "dest_readonly";
            r.dir = dest.string();
            r.message = given_dir ? tr("That folder is read-only, so Quietfile can't save the clean copy there. "
                                       "Choose another folder to save it in.")
                                  : tr("This folder is read-only, so Quietfile can't save the clean copy there. "
                                       "Choose another folder to save it in.");
            return r;
        }

        struct stat src_st {};
        if (::stat(path.c_str(), &src_st) != 0) throw_errno("stat");

        fs::path final_path = opts.in_place ? path : _scrubbed_path(path, dest);
        tmp = _tmp_path(dest, path);
        _safe_unlink(tmp);
        try {
            create_exclusive(tmp);
            write_clean(path, tmp, opts, clean);
        } catch (const ScrubError& e) {
            _safe_unlink(tmp);
            return fail(e.what());
        } catch (const NotYetSupported&) {
            _safe_unlink(tmp);
            return fail(N_("Quietfile can't clean this type yet."));
        } catch (const std::system_error& e) {
            _safe_unlink(tmp);
            return fail(_friendly_oserror(e.code()));
        } catch (const std::bad_alloc&) {
            _safe_unlink(tmp);
            return fail(tr("Scrub failed: {e}", {{"e", "out of memory"}}));
        } catch (const std::exception& e) {
            _safe_unlink(tmp);
            return fail(tr("Scrub failed: {e}", {{"e", e.what()}}));
        } catch (...) {
            _safe_unlink(tmp);
            return fail(tr("Scrub failed: {e}", {{"e", "unknown error"}}));
        }

        struct stat tmp_st {};
        if (::lstat(tmp.c_str(), &tmp_st) != 0 || !S_ISREG(tmp_st.st_mode) || tmp_st.st_size == 0) {
            _safe_unlink(tmp);
            return fail(N_("Quietfile couldn't write the cleaned file."));
        }

        ScrubResult r;
        try {
            finish_tmp(tmp, src_st.st_mode);
            if (opts.in_place) {
                fs::path backup = write_backup(path, src_st);
                r.backup_path = backup.string();
                r.backup_name = backup.filename().string();
                // The backup's name must be on disk before the source is replaced.
                fsync_dir(path.parent_path());
                if (::rename(tmp.c_str(), path.c_str()) != 0) throw_errno("rename");
            } else {
                while (!rename_noreplace(tmp, final_path)) final_path = _scrubbed_path(path, dest);
            }
            fsync_dir(dest);
        } catch (const std::exception& e) {
            _safe_unlink(tmp);
            return fail(_friendly_oserror(e));
        }

        InspectResult after = inspector(final_path);
        r.ok = true;
        r.out_path = final_path.string();
        r.out_name = final_path.filename().string();
        r.in_place = opts.in_place;
        r.before = int(before.fields.size());
        r.after = after.ok ? int(after.fields.size()) : 0;
        r.removed = std::max(0, r.before - r.after);
        r.kept = r.after;
        r.sensitive_removed = std::max(0, sensitive_count(before) - (after.ok ? sensitive_count(after) : 0));
        std::error_code sec;
        auto sz = fs::is_regular_file(final_path, sec) ? fs::file_size(final_path, sec) : 0;
        r.size = sec ? 0 : sz;
        return r;
    } catch (const std::exception& e) {
        if (!tmp.empty()) _safe_unlink(tmp);
        return fail(_friendly_oserror(e));
    } catch (...) {
        if (!tmp.empty()) _safe_unlink(tmp);
        return fail(tr("Scrub failed: {e}", {{"e", "unknown error"}}));
    }
}

ScrubResult scrub(const fs::path& path, const ScrubOptions& opts) {
    return scrub_with(path, opts, CleanFn(_run_handler), [](const fs::path& p) { return inspect(p); });
}

}  // namespace quietfile::engine
