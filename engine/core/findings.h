// The findings model shared by every reader and by the user interface: groups, Field,
// InspectResult, the extension questions, value formatting and size text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/io/bytes.h"
#include "i18n/mark.h"

namespace quietfile::engine {

namespace fs = std::filesystem;

inline constexpr std::string_view GROUP_LOCATION = "Location";
inline constexpr std::string_view GROUP_IDENTITY = "Identity";
inline constexpr std::string_view GROUP_DEVICE = "Device";
inline constexpr std::string_view GROUP_HISTORY = "History";
inline constexpr std::string_view GROUP_TIMESTAMPS = "Timestamps";
inline constexpr std::string_view GROUP_OTHER = "Other";

inline constexpr std::string_view GROUP_ORDER[] = {GROUP_LOCATION, GROUP_IDENTITY,   GROUP_DEVICE,
                                                   GROUP_HISTORY,  GROUP_TIMESTAMPS, GROUP_OTHER};
inline constexpr std::string_view SENSITIVE_GROUPS[] = {GROUP_LOCATION, GROUP_IDENTITY, GROUP_DEVICE,
                                                        GROUP_HISTORY};

// Position of a group in GROUP_ORDER; unknown names sort last.
int group_rank(std::string_view group);
bool is_sensitive_group(std::string_view group);

// The lower-cased extension of the last path component, dot included; "" when there is none.
// A dot at the very start of the name does not begin an extension. A compressed TAR's two
// extensions (".tar.gz", ".tar.xz", ".tar.bz2") count as one.
std::string extension_of(const fs::path& path);
// The last component split at its last dot (the extension keeps its dot and letter case).
std::pair<std::string, std::string> split_stem_ext(const fs::path& path);

// The questions below are answered from the table of formats (engine/core/registry.cpp).
bool in_set(std::string_view ext, std::span<const std::string_view> set);
// Every supported extension without its dot, sorted.
std::vector<std::string> supported_exts_sorted();
bool is_supported(const fs::path& path);

// "image", "pdf", "office", "av", "archive" or "unknown".
std::string category_for(const fs::path& path);

std::string human_size(std::uint64_t n);

// A raw metadata value as readers hand it over: absent, text, a byte string, a list or a number.
class Value {
  public:
    enum class Kind { None, Text, ByteString, List, Integer, Real };

    Value() = default;
    Value(std::nullopt_t) {}
    Value(const char* s) : kind_(Kind::Text), text_(s ? s : "") {
        if (!s) kind_ = Kind::None;
    }
    Value(std::string s) : kind_(Kind::Text), text_(std::move(s)) {}
    Value(std::string_view s) : kind_(Kind::Text), text_(s) {}
    Value(const Bytes& b) : kind_(Kind::ByteString), text_(b.begin(), b.end()) {}
    Value(ByteSpan b) : kind_(Kind::ByteString), text_(b.begin(), b.end()) {}
    Value(std::vector<Value> items) : kind_(Kind::List), items_(std::move(items)) {}
    Value(const std::vector<std::string>& items) : kind_(Kind::List) {
        for (auto& s : items) items_.emplace_back(s);
    }
    Value(int v) : kind_(Kind::Integer), int_(v) {}
    Value(long v) : kind_(Kind::Integer), int_(v) {}
    Value(long long v) : kind_(Kind::Integer), int_(v) {}
    Value(unsigned v) : kind_(Kind::Integer), int_(v) {}
    Value(unsigned long v) : kind_(Kind::Integer), int_(static_cast<long long>(v)) {}
    Value(unsigned long long v) : kind_(Kind::Integer), int_(static_cast<long long>(v)) {}
    Value(double v) : kind_(Kind::Real), real_(v) {}

    static Value bytes(std::string_view raw) { return Value(as_bytes(raw)); }

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }
    const std::vector<Value>& items() const { return items_; }
    long long integer() const { return int_; }
    double real() const { return real_; }

  private:
    Kind kind_ = Kind::None;
    std::string text_;
    std::vector<Value> items_;
    long long int_ = 0;
    double real_ = 0;
};

// Display text of a raw value: bytes decoded as UTF-8 (invalid sequences become U+FFFD),
// lists joined by ", " without their blank items, other values with NULs turned into
// spaces and surrounding white space trimmed.
std::string _fmt(const Value& v);
bool _nonempty(const Value& v);

struct Field {
    std::string group;
    std::string key;
    std::string value;
    bool sensitive = false;
    // The path of the archive member the finding was read from ("photos/a.jpg"); empty for
    // the file's own findings. The window groups an archive's findings by it.
    std::string member;

    bool operator==(const Field&) const = default;
};

// Most bytes of a finding's value that are kept. A value can be megabytes (an Author of 30 MB in
// a small document), which no card can show and which stalls the page that lays it out; the
// rest is told as a count: "… (N characters)".
inline constexpr std::size_t MAX_VALUE_BYTES = 4096;
// `text` cut to MAX_VALUE_BYTES at a character boundary, with the count of all its characters.
std::string _capped(std::string text);

// Makes a finding, its value capped by `_capped`; `sensitive` defaults to the group rule.
Field _field(std::string_view group, std::string_view key, const Value& value,
             std::optional<bool> sensitive = std::nullopt);

// Raised by a reader that cannot open the file at all; carries the user-facing message.
class Unreadable : public std::runtime_error {
  public:
    explicit Unreadable(const std::string& message) : std::runtime_error(message) {}
};

// Raised by a reader or handler whose format support is not part of this build yet; the
// drivers answer as they do for an unknown type.
class NotYetSupported : public std::runtime_error {
  public:
    NotYetSupported() : std::runtime_error("not supported yet") {}
};

struct Format;

struct InspectResult {
    std::string path;
    std::string name;
    std::string category;
    bool ok = false;
    std::uint64_t size = 0;
    std::vector<Field> fields;
    std::string summary;
    std::string message;
    // Set with the message when no reader handles this type, so the scrub driver answers that it
    // cannot clean the type either. Not part of the record's JSON.
    bool unsupported_type = false;
    // The format that read the file (by its content, or its extension); not part of the JSON.
    const Format* format = nullptr;
    bool scrubbable = false;
    std::vector<std::pair<std::string, int>> groups;
    int sensitive_count = 0;
};

// Most findings one file reports; the rest would only bury the ones that matter.
inline constexpr std::size_t MAX_FINDINGS = 10'000;

// Drops empty values and repeats of an earlier (group, key, value, member), keeping the first; orders
// by group (file order within a group) and keeps at most MAX_FINDINGS.
std::vector<Field> _dedupe(std::vector<Field> fields);
std::vector<std::pair<std::string, int>> _group_counts(const std::vector<Field>& fields);
std::string _summarize(const std::vector<Field>& fields);

// Inspects one file; never throws.
InspectResult inspect(const fs::path& path);

// The record with exactly the keys that consumers read (absent members left out).
nlohmann::ordered_json to_json(const Field& f);
nlohmann::ordered_json to_json(const InspectResult& r);

// Absolute, normalised form of a path (relative paths resolve against the current folder).
fs::path normalize_path(const fs::path& path);

}  // namespace quietfile::engine
