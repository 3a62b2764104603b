// Shared helpers for the test suites: temporary folders and small file utilities.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quietfile::testing {

namespace fs = std::filesystem;

// Whether the address sanitizer runs: it brings its own allocator, keeps freed memory resident in
// its quarantine and runs slower, so peaks and timings say little there.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool SANITIZED = true;
#else
inline constexpr bool SANITIZED = false;
#endif
#else
inline constexpr bool SANITIZED = false;
#endif

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    // `name` is UTF-8, as every name in the tests is.
    fs::path operator/(const std::string& name) const;

  private:
    fs::path path_;
};

void write_bytes(const fs::path& p, const std::vector<std::uint8_t>& data);
void write_text(const fs::path& p, const std::string& text);
std::vector<std::uint8_t> read_bytes(const fs::path& p);
std::string read_text(const fs::path& p);
// Names of the entries of a folder, sorted.
std::vector<std::string> list_dir(const fs::path& dir);

// Runs a shell command, returning its exit status and capturing standard output. The shell is
// the system's (sh on Linux, cmd.exe on Windows): tests that need a POSIX shell or host tools
// check for them first.
int run_command(const std::string& cmd, std::string* out = nullptr);

struct RunOptions {
    bool merge_stderr = false;           // standard error joins the captured output (else dropped)
    fs::path cwd;                        // empty: the test's own
    std::vector<std::string> unset_env;  // variables the program does not inherit
};
// Runs a program from an argument list, no shell involved (args[0] is the program's path, UTF-8),
// capturing its standard output; the exit status, or -1 when it could not be started or did not
// exit normally.
int run_program(const std::vector<std::string>& args, std::string* out = nullptr,
                const RunOptions& opts = {});

// Whether this system and user can make symbolic links (Windows needs a privilege for them);
// the cases about links are skipped where they cannot exist.
bool symlinks_available();

// Sets an environment variable of this process, or removes it when `value` is null.
void set_env(const char* name, const char* value);
// The variable that names the system's temporary folder (TMPDIR; TMP on Windows).
#ifdef _WIN32
inline constexpr const char* TEMP_FOLDER_VARIABLE = "TMP";
#else
inline constexpr const char* TEMP_FOLDER_VARIABLE = "TMPDIR";
#endif

fs::path source_dir();
fs::path quietfile_binary();

// A ZIP archive of stored (uncompressed) members, in the order given, with no extra fields.
std::vector<std::uint8_t> stored_zip(
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& members);

}  // namespace quietfile::testing
