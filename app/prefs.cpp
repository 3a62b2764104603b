#include "app/prefs.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/syscall.h>
#endif

namespace quietfile::app {

namespace fs = std::filesystem;

namespace {

enum class Kind { Text, Boolean, Whole, Number };

struct Default {
    const char* key;
    Kind kind;
};

constexpr Default SCHEMA[] = {
    {"mode", Kind::Text},           {"keep_profile", Kind::Boolean}, {"remove_comments", Kind::Boolean},
    {"in_place", Kind::Boolean},    {"rate_count", Kind::Whole},     {"rate_done", Kind::Boolean},
    {"rate_next_at", Kind::Whole},  {"tip_count", Kind::Whole},      {"tip_done", Kind::Boolean},
    {"tip_next_at", Kind::Whole},   {"update_check_enabled", Kind::Boolean},
    {"update_last_check", Kind::Number}, {"theme", Kind::Text},   {"language", Kind::Text},
};

constexpr std::pair<const char*, const char*> LEGACY[] = {
    {"donate_count", "tip_count"}, {"donate_done", "tip_done"}, {"donate_next_at", "tip_next_at"}};

bool has_kind(const Preferences& v, Kind k) {
    switch (k) {
        case Kind::Text: return v.is_string();
        case Kind::Boolean: return v.is_boolean();
        case Kind::Whole: return v.is_number_integer();
        case Kind::Number: return v.is_number();
    }
    return false;
}

unsigned long long thread_number() {
#if defined(__linux__)
    return static_cast<unsigned long long>(::syscall(SYS_gettid));
#elif defined(_WIN32)
    return GetCurrentThreadId();
#else
    return static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&errno));
#endif
}

#ifdef _WIN32
int open_new(const fs::path& p) { return ::_wopen(p.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE); }
int force_to_disk(int fd) { return ::_commit(fd); }
bool replace_file(const fs::path& from, const fs::path& to) {
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}
#else
int open_new(const fs::path& p) { return ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600); }
int force_to_disk(int fd) { return ::fsync(fd); }
bool replace_file(const fs::path& from, const fs::path& to) { return ::rename(from.c_str(), to.c_str()) == 0; }
#endif

bool write_all(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        auto n = ::write(fd, data.data() + done, static_cast<unsigned>(data.size() - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

#ifdef _WIN32
unsigned long long process_number() { return ::_getpid(); }
#else
unsigned long long process_number() { return static_cast<unsigned long long>(::getpid()); }
#endif

}  // namespace

const Preferences& default_prefs() {
    static const Preferences d = [] {
        Preferences p = Preferences::object();
        p["mode"] = "everything";
        p["keep_profile"] = true;
        p["remove_comments"] = true;
        p["in_place"] = false;
        p["rate_count"] = 0;
        p["rate_done"] = false;
        p["rate_next_at"] = 5;
        p["tip_count"] = 0;
        p["tip_done"] = false;
        p["tip_next_at"] = 25;
        p["update_check_enabled"] = true;
        p["update_last_check"] = 0;
        p["theme"] = "system";
        p["language"] = "auto";
        return p;
    }();
    return d;
}

Preferences load_prefs(const fs::path& path) {
    Preferences prefs = default_prefs();
    Preferences file;
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) return prefs;
        std::stringstream ss;
        ss << in.rdbuf();
        file = Preferences::parse(ss.str());
    } catch (...) {
        return prefs;
    }
    if (!file.is_object()) return prefs;
    for (auto& [k, v] : file.items()) prefs[k] = v;
    for (auto& [old_key, new_key] : LEGACY) {
        if (!prefs.contains(old_key)) continue;
        prefs[new_key] = prefs[old_key];
        prefs.erase(old_key);
    }
    // A hand-edited value of the wrong type would make every reader guess; the default applies.
    for (auto& d : SCHEMA)
        if (!has_kind(prefs[d.key], d.kind)) prefs[d.key] = default_prefs()[d.key];
    return prefs;
}

std::string serialize_prefs(const Preferences& prefs) {
    return prefs.dump(2, ' ', true, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

bool save_prefs(const fs::path& path, const Preferences& prefs) {
    fs::path tmp;
    int fd = -1;
    try {
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        if (ec) return false;
        tmp = path.string() + "." + std::to_string(process_number()) + "." + std::to_string(thread_number()) + ".tmp";
        fd = open_new(tmp);
        if (fd < 0) {
            tmp.clear();  // nothing was created under that name
            return false;
        }
        bool ok = write_all(fd, serialize_prefs(prefs)) && force_to_disk(fd) == 0;
        ok = (::close(fd) == 0) && ok;
        fd = -1;
        if (ok && replace_file(tmp, path)) return true;
    } catch (...) {
    }
    if (fd >= 0) ::close(fd);
    if (!tmp.empty()) {
        std::error_code ec;
        fs::remove(tmp, ec);
    }
    return false;
}

}  // namespace quietfile::app
