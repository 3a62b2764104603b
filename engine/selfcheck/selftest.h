// The engine's self-check: it builds a small file of every supported kind in a fresh temporary
// folder, reveals and cleans each one through `inspect` and `scrub` exactly as the application
// does, checks that every translation file loads, and returns one summary line. The fixture
// builders live here too, so the check needs no data files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/io/bytes.h"

namespace quietfile::engine {

namespace fs = std::filesystem;

// A check of the self-check that did not hold; what() is the failure text (it may be empty).
class SelftestFailure : public std::runtime_error {
  public:
    explicit SelftestFailure(const std::string& text) : std::runtime_error(text) {}
};

// Prefix of the folder the self-check creates under the system's temporary folder.
inline constexpr std::string_view SELFTEST_DIR_PREFIX = "quietfile-selftest-";

// Runs every check in order and returns the summary line. Throws SelftestFailure at the first
// check that does not hold; any other error on the way escapes as it is. The temporary folder
// and everything in it stay behind. Ends with the language resolved for "auto".
std::string selftest();

// The "--selfcheck" switch: runs `selftest`, prints the summary line or "SELFCHECK FAILED: "
// and the failure text to standard output; returns the exit status (0 or 1).
int run_selfcheck_cli();

// ---- fixture builders --------------------------------------------------------------------

// An MP3 of an ID3v2.3 tag (TPE1, TSSE, TIT2 "Memo", COMM, PRIV "WM/Provider") and 421 bytes of
// audio; returns the audio bytes that follow the tag.
Bytes _make_min_mp3(const fs::path& path, std::string_view artist = "Artist",
                    std::string_view encoder = "Encoder", std::string_view comment = "hush");

inline constexpr std::string_view MP4_FIXTURE_GPS = "+38.6270-090.1994/";
inline constexpr std::uint32_t MP4_FIXTURE_CREATED = 3'800'000'000u;
// The size of the fixture's media data.
inline constexpr std::size_t MP4_FIXTURE_MDAT_LEN = 4096;

// An MP4 of "ftyp", "moov" (an "mvhd" and a "udta" with the non-empty texts, plus a keyed
// "meta" for mdta_location or an iTunes "meta" for ilst_tags) and "mdat"; returns the media
// data's payload. Each ilst tag is a four-byte item code and its text.
Bytes _make_min_mp4(
    const fs::path& path, std::string_view gps = MP4_FIXTURE_GPS, std::string_view make = "Apple",
    std::string_view software = "", std::string_view artist = "", std::string_view mdta_location = "",
    const std::optional<std::vector<std::pair<std::string, std::string>>>& ilst_tags = std::nullopt,
    std::uint32_t created = MP4_FIXTURE_CREATED);

}  // namespace quietfile::engine
