// The helpers that the self-check's steps share, and the steps that belong to no format. Each
// step builds its fixture in `dir`, runs it through the engine and throws SelftestFailure when a
// check does not hold.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "engine/selfcheck/selftest.h"

namespace quietfile::engine {

[[noreturn]] void _fail(const std::string& text);
// A failure text followed by a record or a list written out.
[[noreturn]] void _fail(std::string_view text, const std::string& detail);

// Records and lists written out as JSON for failure texts.
std::string _written(const InspectResult& r);
std::string _written(const ScrubResult& r);
std::string _written(const std::vector<Field>& fields);
std::string _written(const std::vector<std::string>& names);

bool _has_group(const std::vector<Field>& fields, std::string_view group);
bool _has_sensitive(const std::vector<Field>& fields);
bool _exists(const fs::path& path);

// Reveals a fixture, failing with the result unless it was read.
InspectResult _reveal_ok(const fs::path& path);
// Cleans a fixture, failing with the result unless the clean copy was written and is there.
ScrubResult _scrub_ok(const fs::path& path, const ScrubOptions& opts = {});
// Reveals a clean copy, failing with the result when the engine can no longer read it.
InspectResult _reveal_clean(const ScrubResult& r);

// A small JPEG whose EXIF holds a GPS position and its photographer's name, for the steps of
// containers that carry a photo as a member.
Bytes _member_photo();

// The steps that are no format's: each format's own step comes with its row of the registry.
void _check_unsupported(const fs::path& dir);
// Loads every catalogue in turn and leaves the language resolved for "auto"; returns how many
// languages there are.
std::size_t _check_locales();

// Per platform: a new, uniquely named folder "quietfile-selftest-XXXXXX" under the system's
// temporary folder, open to its owner alone; and a console for the report when the program was
// started without one.
fs::path _make_selftest_dir();
void _attach_console();

}  // namespace quietfile::engine
