/*
 * Checks how a language is chosen and how its texts are then found. The Languages tests go from
 * the locale variables, or on Windows the system's own list, to a preferred list and from there to
 * one supported code. The Catalogue tests point the catalogue at a folder, call set_language and
 * read the result back through current, tr and strings. Environment and catalogue are shared by
 * the whole process, so Env and the fixture put them back after use.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "i18n/i18n.h"
#include "tests/support/support.h"

namespace qi = quietfile::i18n;
namespace fs = std::filesystem;
using quietfile::testing::set_env;
using quietfile::testing::source_dir;
using quietfile::testing::TempDir;
using quietfile::testing::write_text;

namespace {

// Every test leaves the catalogue as the process started: English, empty, default folder.
class Catalogue : public ::testing::Test {
  protected:
    // The override goes first: set_language reads the folder in force at the time, which would
    // otherwise still be that of the finished test.
    void TearDown() override {
        qi::set_locales_dir_override({});
        qi::set_language("en");
    }
};

// Sets the locale variables for one scope and restores them afterwards.
class Env {
  public:
    // The old value is copied into a string before set_env runs, since the pointer from getenv may
    // not outlive the change. An unset variable is saved as nullopt, apart from an empty one.
    // Names must be distinct, because the destructor restores from front to back and a repeated
    // name would end with the wrong value.
    Env(std::initializer_list<std::pair<const char*, const char*>> vars) {
        for (auto& [name, value] : vars) {
            const char* old = std::getenv(name);
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            set_env(name, value);
        }
    }
    ~Env() {
        for (auto& [name, value] : saved_) set_env(name.c_str(), value ? value->c_str() : nullptr);
    }

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Collects each "{...}" with its braces. Being a set, it ignores order and repeats, so a
// translation may move or repeat a placeholder: "Hello {name}, {name}!" gives just "{name}". A
// brace that is never closed ends the search.
std::set<std::string> placeholders(const std::string& s) {
    std::set<std::string> out;
    for (auto open = s.find('{'); open != std::string::npos; open = s.find('{', open + 1)) {
        auto close = s.find('}', open);
        if (close == std::string::npos) break;
        out.insert(s.substr(open, close - open + 1));
    }
    return out;
}

}  // namespace

TEST(Languages, TableOrder) {
    EXPECT_EQ(qi::CODES(), (std::vector<std::string>{"en", "es", "fr", "de", "it", "pt-BR", "nl", "pl", "ru",
                                                     "tr", "ja", "zh-Hans", "ko"}));
    EXPECT_EQ(qi::SUPPORTED[5].name, "Português (Brasil)");
}

// The first entry that fits a supported language wins, even when a later one fits exactly: sv-SE
// has no match, so de-AT gives "de" before en-US is reached. Letter case is ignored, another
// region or script of the same language will do, and English is the last resort.
TEST(Languages, MatchPreferredList) {
    struct Case {
        std::vector<std::string> list;
        const char* expected;
    } cases[] = {
        {{"sv-SE", "de-AT", "en-US"}, "de"},
        {{"zh-TW"}, "zh-Hans"},
        {{"zh-Hant-HK"}, "zh-Hans"},
        {{"pt-PT"}, "pt-BR"},
        {{"en-GB"}, "en"},
        {{}, "en"},
        {{"FR-CA"}, "fr"},
        {{"", "xx", "ja-JP", "ko"}, "ja"},
        {{"nb-NO", "sv"}, "en"},
        {{"zh-hans"}, "zh-Hans"},
    };
    for (auto& c : cases) {
        std::string joined;
        for (auto& n : c.list) joined += n + ",";
        EXPECT_EQ(qi::match_language(c.list), c.expected) << joined;
    }
}

#ifdef _WIN32
// Windows names the user's languages itself (GetUserPreferredUILanguages); the locale variables
// play no part.
TEST(Languages, PreferredListFromTheSystem) {
    // These values would lead to German if they were read, so a list taken from them by mistake
    // can differ from the system's.
    Env env{{"LANGUAGE", "sv:de"}, {"LANG", "de_DE.UTF-8"}};
    auto list = qi::_preferred_languages();
    ASSERT_FALSE(list.empty());
    for (auto& name : list) {
        EXPECT_FALSE(name.empty());
        EXPECT_EQ(name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-"),
                  std::string::npos)
            << name;
    }
    EXPECT_EQ(qi::detect_system_language(), qi::match_language(list));
}
#else
// LC_ALL outranks LC_MESSAGES, which outranks LANG, and an empty value counts as unset. LANGUAGE
// entries come before that locale, with empty ones dropped. Each name loses its codeset and
// modifier and gets hyphens: "sr_RS@latin" becomes "sr-RS".
TEST(Languages, PreferredListFromEnvironment) {
    struct Case {
        const char *language, *lc_all, *lc_messages, *lang;
        std::vector<std::string> expected;
    } cases[] = {
        {nullptr, nullptr, nullptr, "de_AT.UTF-8", {"de-AT"}},
        {"fr:de", nullptr, nullptr, "en_US.UTF-8", {"fr", "de", "en-US"}},
        {"zh_TW::", nullptr, nullptr, "en_US", {"zh-TW", "en-US"}},
        {nullptr, "ja_JP.UTF-8", "ko_KR.UTF-8", "de_DE.UTF-8", {"ja-JP"}},
        {nullptr, "", "ko_KR.UTF-8", "de_DE.UTF-8", {"ko-KR"}},
        {nullptr, nullptr, nullptr, "sr_RS@latin", {"sr-RS"}},
        // A C locale turns the LANGUAGE list off, as gettext does.
        {"fr", "C", nullptr, "de_DE.UTF-8", {}},
        {"fr", nullptr, nullptr, "C.UTF-8", {}},
        {nullptr, nullptr, nullptr, nullptr, {}},
    };
    for (auto& c : cases) {
        // All four variables are set or cleared in every case, so the locale of the machine
        // running the tests cannot leak in.
        Env env{
            {"LANGUAGE", c.language}, {"LC_ALL", c.lc_all}, {"LC_MESSAGES", c.lc_messages}, {"LANG", c.lang}};
        EXPECT_EQ(qi::_preferred_languages(), c.expected)
            << (c.language ? c.language : "-") << " " << (c.lc_all ? c.lc_all : "-") << " "
            << (c.lang ? c.lang : "-");
    }
    Env env{{"LANGUAGE", "sv:de"}, {"LC_ALL", nullptr}, {"LC_MESSAGES", nullptr}, {"LANG", "en_US.UTF-8"}};
    EXPECT_EQ(qi::detect_system_language(), "de");
}
#endif

// The translations are found from the running program's own location.
TEST(Languages, ExecutableFolder) {
#ifdef _WIN32
    const char* self = "test_i18n.exe";
#else
    const char* self = "test_i18n";
#endif
    auto dir = qi::_exe_dir();
    ASSERT_FALSE(dir.empty());
    // The name in self must match the built test program; renaming one means renaming the other.
    EXPECT_TRUE(fs::is_regular_file(dir / self)) << dir;
}

TEST(Languages, Resolve) {
    // Polish as the system language keeps two outcomes apart: "auto" and the empty preference
    // follow the system, while an unsupported code gives English.
    Env env{{"LANGUAGE", nullptr}, {"LC_ALL", nullptr}, {"LC_MESSAGES", nullptr}, {"LANG", "pl_PL.UTF-8"}};
#ifdef _WIN32
    const std::string detected = qi::detect_system_language();
#else
    const std::string detected = "pl";
#endif
    struct Case {
        const char* pref;
        std::string expected;
    } cases[] = {{"fr", "fr"},   {"zh-Hans", "zh-Hans"}, {"auto", detected},
                 {"", detected}, {"xx", "en"},           {"sv-SE", "en"}};
    for (auto& c : cases) EXPECT_EQ(qi::resolve(c.pref), c.expected) << c.pref;
}

TEST_F(Catalogue, LookupAndPlaceholders) {
    // With the empty start-up catalogue every key is its own text.
    EXPECT_EQ(qi::tr("Reading {n} files…", {{"n", 5}}), "Reading 5 files…");
    EXPECT_EQ(qi::tr("Couldn't read this file ({e})."), "Couldn't read this file ({e}).");

    TempDir dir;
    write_text(dir / "fr.json", R"({"Hello {name}, {name}!": "Bonjour {name}, {name}\u202f!",
                                    "Reading {n} files…": ["Lecture de {n} fichier…", "Lecture de {n} fichiers…"],
                                    "Size {n}": "Taille {n} — {e}"})");
    qi::set_locales_dir_override(dir.path());
    EXPECT_EQ(qi::set_language("fr"), "fr");
    EXPECT_EQ(qi::current(), "fr");
    EXPECT_EQ(qi::tr("Hello {name}, {name}!", {{"name", "Ana"}}), "Bonjour Ana, Ana\u202f!");
    EXPECT_EQ(qi::tr("Reading {n} files…", {{"n", 2}}), "Reading 2 files…");  // plural arrays are the page's
    // A placeholder without an argument stays as written, and the number gets no digit grouping.
    EXPECT_EQ(qi::tr("Size {n}", {{"n", 1234567}}), "Taille 1234567 — {e}");
    EXPECT_EQ(qi::tr("Not in the catalogue"), "Not in the catalogue");
    EXPECT_EQ(qi::strings()->size(), 3u);
}

TEST_F(Catalogue, UnusableFilesGiveEnglish) {
    struct Case {
        const char* code;
        std::optional<std::string> content;
        const char* now;
    } cases[] = {
        {"ja", std::nullopt, "ja"},
        {"de", "{\"History\": \"Verlauf\"", "de"},
        {"ko", "[{\"History\": \"기록\"}]", "ko"},
        {"xx", std::nullopt, "en"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.code);
        TempDir dir;
        write_text(dir / "fr.json", "{\"History\": \"Historique\"}");
        write_text(dir / "en.json", "{\"History\": \"History\"}");
        if (c.content) write_text(dir / (std::string(c.code) + ".json"), *c.content);
        qi::set_locales_dir_override(dir.path());
        // French is loaded first so that a catalogue left over from the previous language would
        // show up as "Historique".
        ASSERT_EQ(qi::set_language("fr"), "fr");
        ASSERT_EQ(qi::tr("History"), "Historique");
        EXPECT_EQ(qi::set_language(c.code), c.now);
        EXPECT_EQ(qi::current(), c.now);
        EXPECT_EQ(qi::tr("History"), "History");
        // A supported language whose file is missing, cut short or not an object stays selected
        // with an empty catalogue; en.json is not borrowed. The unsupported "xx" switches to
        // English and so loads the one entry of en.json.
        EXPECT_EQ(qi::strings()->size(), std::string(c.now) == "en" ? 1u : 0u);
    }
}

TEST_F(Catalogue, ShippedFilesHoldEveryKeyWithItsPlaceholders) {
    EXPECT_EQ(qi::locales_dir(), source_dir() / "locales");
    std::ifstream en_in(qi::locales_dir() / "en.json");
    auto en = nlohmann::json::parse(en_in);
    ASSERT_TRUE(en.is_object());
    for (auto& code : qi::CODES()) {
        SCOPED_TRACE(code);
        EXPECT_EQ(qi::set_language(code), code);
        auto cat = qi::strings();
        for (auto& [key, value] : en.items()) {
            auto it = cat->find(key);
            ASSERT_NE(it, cat->end()) << key;
            // Plural arrays are checked for presence alone; a plain text must also be non-empty
            // and use the same placeholders as its key.
            if (it->is_string()) {
                EXPECT_EQ(placeholders(it->get<std::string>()), placeholders(key)) << key;
                EXPECT_FALSE(it->get<std::string>().empty()) << key;
            }
        }
    }
    qi::set_language("de");
    EXPECT_EQ(qi::tr("History"), "Verlauf");
    EXPECT_EQ(qi::tr("Couldn't read this file ({e}).", {{"e", "EOF"}}),
              "Diese Datei konnte nicht gelesen werden (EOF).");
}
