/*
 * Drives the self-check: `selftest` makes one temporary folder, hands it to the step of each
 * registered format that has one, then runs the unsupported-file and locale steps and joins the
 * claims into a summary. A step reports failure by throwing, so the first failure skips everything
 * after it, and `run_selfcheck_cli` turns the exception into a line of text and status 1. The
 * helpers in between wrap `inspect` and `scrub` and put the whole result into the failure text.
 */
#include "engine/selfcheck/selftest.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "engine/core/registry.h"
#include "engine/io/fileio.h"
#include "engine/io/path_text.h"
#include "engine/selfcheck/selftest_steps.h"
#include "i18n/i18n.h"

namespace quietfile::engine {

namespace {

std::string dump(const nlohmann::ordered_json& j) {
    // The replace handler swaps invalid UTF-8 for U+FFFD; the default one would throw here and
    // hide the failure being reported.
    return j.dump(-1, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

void _fail(const std::string& text) { throw SelftestFailure(text); }

void _fail(std::string_view text, const std::string& detail) { _fail(std::string(text) + ": " + detail); }

std::string _written(const InspectResult& r) { return dump(to_json(r)); }
std::string _written(const ScrubResult& r) { return dump(to_json(r)); }

std::string _written(const std::vector<Field>& fields) {
    auto list = nlohmann::ordered_json::array();
    for (auto& f : fields) list.push_back(to_json(f));
    return dump(list);
}

std::string _written(const std::vector<std::string>& names) { return dump(nlohmann::ordered_json(names)); }

bool _has_group(const std::vector<Field>& fields, std::string_view group) {
    for (auto& f : fields)
        if (f.group == group) return true;
    return false;
}

bool _has_sensitive(const std::vector<Field>& fields) {
    for (auto& f : fields)
        if (f.sensitive) return true;
    return false;
}

bool _exists(const fs::path& path) {
    std::error_code ec;
    // The error_code overload does not throw: a path that cannot be examined counts as missing.
    return fs::exists(path, ec);
}

InspectResult _reveal_ok(const fs::path& path) {
    InspectResult r = inspect(path);
    if (!r.ok) _fail(_written(r));
    return r;
}

ScrubResult _scrub_ok(const fs::path& path, const ScrubOptions& opts) {
    ScrubResult r = scrub(path, opts);
    if (!r.ok || r.out_path.empty() || !_exists(r.out_path)) _fail(_written(r));
    return r;
}

InspectResult _reveal_clean(const ScrubResult& r) {
    // A clean copy the engine cannot read back would pass every "nothing survived" check below
    // without proving anything, so it fails here.
    InspectResult after = inspect(r.out_path);
    if (!after.ok) _fail(_written(after));
    return after;
}

void _check_unsupported(const fs::path& dir) {
    fs::path notes = dir / "notes.xyz";
    write_file(notes, as_bytes("hi"));
    InspectResult r = inspect(notes);
    // The test is reversed here: the unknown extension must be refused, and a refusal without a
    // message fails too.
    if (r.ok || r.message.empty()) _fail(_written(r));
}

std::size_t _check_locales() {
    auto codes = i18n::CODES();
    for (auto& code : codes) {
        fs::path file = i18n::locales_dir() / (code + ".json");
        if (!_exists(file)) _fail("missing locale: " + utf8_of(file));
        if (i18n::set_language(code) != code) _fail("");
        if (i18n::strings()->empty()) _fail(code + ".json loaded empty");
    }
    // The loop leaves the last catalogue active, so the language is resolved afresh.
    i18n::set_language(i18n::resolve("auto"));
    return codes.size();
}

std::string selftest() {
    fs::path dir = _make_selftest_dir();
    std::string summary = "selftest OK — ";
    for (const Format* format : formats()) {
        if (!format->selfcheck) continue;
        format->selfcheck(dir);
        // Added only after the step returned, so the summary names no check that failed. Claims
        // "a" and "b" with 12 languages end as "a, b, 12 locales load".
        summary += std::string(format->selfcheck_claim) + ", ";
    }
    _check_unsupported(dir);
    std::size_t languages = _check_locales();
    return summary + std::to_string(languages) + " locales load";
}

int run_selfcheck_cli() {
    // Comes before any output, since on Windows it may reopen stdout onto the parent's console.
    _attach_console();
    std::string line;
    int status = 0;
    try {
        line = selftest();
    } catch (const std::exception& e) {
        line = std::string("SELFCHECK FAILED: ") + e.what();
        status = 1;
    } catch (...) {
        line = "SELFCHECK FAILED: unknown error";
        status = 1;
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    return status;
}

}  // namespace quietfile::engine
