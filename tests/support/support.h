// Shared helpers for the test suites: temporary folders and small file utilities.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quietfile::testing {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

  private:
    fs::path path_;
};

void write_bytes(const fs::path& p, const std::vector<std::uint8_t>& data);
void write_text(const fs::path& p, const std::string& text);
std::vector<std::uint8_t> read_bytes(const fs::path& p);
std::string read_text(const fs::path& p);
// Names of the entries of a folder, sorted.
std::vector<std::string> list_dir(const fs::path& dir);

// Runs a shell command, returning its exit status and capturing standard output.
int run_command(const std::string& cmd, std::string* out = nullptr);

fs::path source_dir();
fs::path quietfile_binary();

}  // namespace quietfile::testing
