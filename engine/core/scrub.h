// The scrub driver: options, results, output names and the handler contract.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include <nlohmann/json_fwd.hpp>

#include "engine/core/findings.h"

namespace quietfile::engine {

struct ScrubOptions {
    std::string mode = "everything";  // anything but "gps_only" means everything
    bool keep_profile = true;
    bool remove_comments = true;
    std::optional<bool> accept_changes;  // follows remove_comments when absent
    bool in_place = false;
    std::string out_dir;           // empty: the source's folder
    bool keep_date_taken = false;  // everything mode keeps the capture date and time
    bool keep_file_dates = false;  // the copy takes the source's modification (and creation) time
    bool random_names = false;     // copies get a random stem; never with in_place

    bool gps_only() const { return mode == "gps_only"; }
    // Location-only mode keeps every date already, so the choice only changes everything mode.
    bool keeps_date_taken() const { return keep_date_taken && !gps_only(); }
    bool accepts_changes() const { return accept_changes.value_or(remove_comments); }
};

// Reads the optional keys of a JSON options map; unknown keys and wrong types are ignored.
ScrubOptions scrub_options_from_json(const nlohmann::json& j);

struct ScrubResult {
    bool ok = false;
    std::string message;
    std::string code;  // "dest_readonly" or empty
    std::string dir;
    std::string out_path;
    std::string out_name;
    bool in_place = false;
    int removed = 0;
    int kept = 0;
    int sensitive_removed = 0;
    int before = 0;
    int after = 0;
    std::uint64_t size = 0;
    std::string backup_path;
    std::string backup_name;
    // The choices that shaped this copy, as the record shows them.
    bool keep_date_taken = false;
    bool keep_file_dates = false;
    bool random_names = false;
    // What the user should know about a copy that succeeded (its picture kept damaged, or
    // encoded again); a translation key, empty for an ordinary copy.
    std::string note;
    // What reading the copy back found, for a caller that lists what the copy kept without
    // reading it again; not part of the record's JSON.
    std::shared_ptr<const InspectResult> copy_read;
};

inline constexpr std::string_view NOTE_DAMAGED_KEPT =
    N_("The picture itself is damaged; the clean copy keeps it exactly as it was.");
inline constexpr std::string_view NOTE_UNDECODED_KEPT =
    N_("Quietfile can't decode JPEG 2000 pictures; the clean copy keeps this one exactly as it was.");
inline constexpr std::string_view NOTE_ENCODED_AGAIN =
    N_("The picture was encoded again: the clean copy may look slightly different.");

nlohmann::ordered_json to_json(const ScrubResult& r);

// The failure of a clean copy that does not read back as a faithful copy of the source: the
// driver's re-read and the handlers' own checks give it.
inline constexpr std::string_view NOT_CLEANED_SAFELY =
    N_("Quietfile couldn't clean this file safely: the clean copy didn't read back correctly, so it wasn't "
       "saved.");

// Raised by a handler for a failure it recognised; carries the user-facing message.
class ScrubError : public std::runtime_error {
  public:
    explicit ScrubError(const std::string& message) : std::runtime_error(message) {}
};

class OutputFile;

// A cleaner as the driver runs it: it fills the temporary file the driver opened (the contract
// is in engine/format.h).
using CleanFn = std::function<void(const fs::path& src, OutputFile& out, const ScrubOptions&)>;
// A handler that is given the temporary file's name instead, while the driver holds it open.
// Tests inject these, misbehaving ones included, to exercise the driver's failure paths.
using HandlerFn = std::function<void(const fs::path& src, const fs::path& tmp, const ScrubOptions&)>;
using InspectFn = std::function<InspectResult(const fs::path&)>;

// Makes a clean copy of one file; never throws.
ScrubResult scrub(const fs::path& path, const ScrubOptions& opts = {});
// The same with the handler chosen by the caller (tests inject failing handlers through it).
ScrubResult scrub_with(const fs::path& path, const ScrubOptions& opts, const HandlerFn& handler);
// The same with the inspection chosen too, so the driver can be exercised without a format reader.
ScrubResult scrub_with(const fs::path& path, const ScrubOptions& opts, const HandlerFn& handler,
                       const InspectFn& inspector);
ScrubResult scrub_with(const fs::path& path, const ScrubOptions& opts, const CleanFn& clean,
                       const InspectFn& inspector);

// Runs the cleaner of the path's format into `out`; throws NotYetSupported when it has none.
void _run_handler(const fs::path& path, OutputFile& out, const ScrubOptions& opts);

std::string _friendly_oserror(const std::error_code& ec);
std::string _friendly_oserror(const std::exception& e);

fs::path _scrubbed_path(const fs::path& path, const fs::path& dest_dir);
// A free name of a random stem (from the system's cryptographic source) and the source's
// extension in `dest_dir`; it says nothing of the source's name.
fs::path _random_path(const fs::path& path, const fs::path& dest_dir);
fs::path _backup_path(const fs::path& path);
fs::path _tmp_path(const fs::path& dest_dir, const fs::path& path);
// First free name of "<stem> (<word>)<ext>", "<stem> (<word> 2)<ext>", ... in `dir`.
fs::path _unique(const fs::path& dir, const std::string& stem, const std::string& word,
                 const std::string& ext);
bool _dir_writable(const fs::path& folder);
void _safe_unlink(const fs::path& path) noexcept;

}  // namespace quietfile::engine
