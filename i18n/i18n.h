// The translation catalogue: supported languages, language resolution and the lookup `tr`.
// English text is the key; placeholders in braces are filled after the lookup.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "i18n/mark.h"

namespace quietfile::i18n {

struct Language {
    std::string_view code;
    std::string_view name;
};

inline constexpr Language SUPPORTED[] = {
    {"en", "English"},    {"es", "Español"},  {"fr", "Français"},
    {"de", "Deutsch"},    {"it", "Italiano"}, {"pt-BR", "Português (Brasil)"},
    {"nl", "Nederlands"}, {"pl", "Polski"},   {"ru", "Русский"},
    {"tr", "Türkçe"},     {"ja", "日本語"},   {"zh-Hans", "简体中文"},
    {"ko", "한국어"},
};

std::vector<std::string> CODES();
bool is_supported(std::string_view code);

std::filesystem::path locales_dir();
// Overrides where catalogues are read from (tests and the self-check); empty restores the default.
void set_locales_dir_override(const std::filesystem::path& dir);

// The best supported match for a preferred-language list (names such as "de-AT"), or "en".
std::string match_language(const std::vector<std::string>& preferred);
// The operating system's preferred-language list, in the user's order.
std::vector<std::string> _preferred_languages();
// The folder that holds the running executable; empty when the system cannot say.
std::filesystem::path _exe_dir();
// The folders an installed copy keeps its data in, given the executable's folder, best first.
std::vector<std::filesystem::path> _installed_data_dirs(const std::filesystem::path& exe_dir);
std::string detect_system_language();
std::string resolve(std::string_view pref);

std::string set_language(std::string_view code);
std::string current();
// The catalogue in use, an object (possibly empty); shared and never changed once published.
std::shared_ptr<const nlohmann::json> strings();

// A placeholder value: text, or a whole number written in plain decimal.
struct Param {
    std::string name;
    std::string value;
    Param(std::string n, std::string v) : name(std::move(n)), value(std::move(v)) {}
    Param(std::string n, const char* v) : name(std::move(n)), value(v) {}
    Param(std::string n, long long v) : name(std::move(n)), value(std::to_string(v)) {}
    Param(std::string n, int v) : name(std::move(n)), value(std::to_string(v)) {}
    Param(std::string n, std::size_t v) : name(std::move(n)), value(std::to_string(v)) {}
};

std::string tr(std::string_view key, std::initializer_list<Param> params = {});
std::string tr(std::string_view key, const std::vector<Param>& params);

// Fills placeholders without a lookup.
std::string fill(std::string text, const std::vector<Param>& params);

}  // namespace quietfile::i18n
