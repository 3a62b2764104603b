// Preferences: the file's defaults, order, legacy names and damaged forms, the safe save, and the
// operations that read and change it.
#include <fstream>
#include <map>

#include "app/config.h"
#include "app/prefs.h"
#include "i18n/i18n.h"
#include "tests/app/bridge_fixture.h"

namespace quietfile::testing {
namespace {

using app::Json;

fs::path prefs_file(const TempDir& t) { return t.path() / "roaming" / "Quietfile" / "prefs.json"; }

// Keys come out in the order the object stores them, so the order checks below rely on Json
// keeping insertion order; a key-sorted object would put "alpha" before "zeta".
std::vector<std::string> keys_of(const Json& j) {
    std::vector<std::string> out;
    for (auto& [k, v] : j.items()) out.push_back(k);
    return out;
}

TEST_F(BridgeTest, WithoutAFileDefaultsApplyAndTheFirstChangeWritesIt) {
    // The fixture has already built a bridge at this point, so construction alone must not create
    // the settings folder.
    EXPECT_FALSE(fs::exists(prefs_file(tmp).parent_path()));
    Json state = Json::parse(api->get_initial_state());
    EXPECT_EQ(state["app"], "Quietfile");
    // The page gets camelCase names such as keepProfile, while the file checked further down holds
    // the same choices in snake_case.
    EXPECT_EQ(state["options"], Json({{"mode", "everything"},
                                      {"keepProfile", true},
                                      {"removeComments", true},
                                      {"inPlace", false},
                                      {"keepDateTaken", false},
                                      {"keepFileDates", false},
                                      {"randomNames", false}}));
    EXPECT_EQ(state["updateCheckEnabled"], false);  // the package manager updates a Linux copy
    EXPECT_EQ(state["theme"], "system");
    EXPECT_EQ(state["platform"], "linux");
    auto supported = state["supported"].get<std::vector<std::string>>();
    EXPECT_TRUE(std::is_sorted(supported.begin(), supported.end()));
    EXPECT_NE(std::find(supported.begin(), supported.end(), "jpg"), supported.end());
    EXPECT_FALSE(fs::exists(prefs_file(tmp)));

    api->store_pref("note", "\u00e9t\u00e9");
    api->_save_prefs();
    std::string text = read_text(prefs_file(tmp));
    // The bytes are read as unsigned because a plain char may be signed; a byte such as 0xC3 would
    // then be negative and pass the check.
    for (unsigned char c : text) ASSERT_LT(c, 0x80);
    EXPECT_NE(text.find("\n  \"mode\": \"everything\",\n"), std::string::npos);
    EXPECT_NE(text.find("\"note\": \"\\u00e9t\\u00e9\""), std::string::npos);
    auto keys = keys_of(Json::parse(text));
    // Known settings are written in a fixed order and the unknown "note" follows them. The extra
    // parentheses keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(keys,
              (std::vector<std::string>{
                  "mode", "keep_profile", "remove_comments", "in_place", "keep_date_taken", "keep_file_dates",
                  "random_names", "rate_count", "rate_done", "rate_next_at", "tip_count", "tip_done",
                  "tip_next_at", "update_check_enabled", "update_last_check", "theme", "language", "note"}));
    // Nothing but the finished file may remain in the folder, so a temporary file used by the save
    // must be gone by now.
    for (auto& e : fs::directory_iterator(prefs_file(tmp).parent_path()))
        EXPECT_EQ(e.path().filename(), "prefs.json");
}

// The package manager updates a Linux copy, so fresh preferences leave the weekly check off there;
// a stored choice still holds.
TEST(Prefs, TheWeeklyCheckIsOffUntilTheUserTurnsItOn) {
    TempDir t;
    fs::path p = t / "prefs.json";
    EXPECT_EQ(app::load_prefs(p)["update_check_enabled"], false);
    write_text(p, R"({"update_check_enabled": true})");
    EXPECT_EQ(app::load_prefs(p)["update_check_enabled"], true);
}

TEST(Prefs, LegacyNamesMoveAndUnknownKeysKeepTheirOrder) {
    TempDir t;
    fs::path p = t / "prefs.json";
    write_text(
        p,
        R"({"zeta": 1, "donate_count": 7, "tip_count": 2, "donate_done": true, "alpha": [1], "theme": "dark"})");
    Json prefs = app::load_prefs(p);
    // Both names are in the file with different values and the legacy one wins: 7 from
    // donate_count replaces the 2 under tip_count.
    EXPECT_EQ(prefs["tip_count"], 7);
    EXPECT_EQ(prefs["tip_done"], true);
    EXPECT_EQ(prefs["theme"], "dark");
    EXPECT_FALSE(prefs.contains("donate_count"));
    auto keys = keys_of(prefs);
    // In the file zeta stood first and alpha between known keys. Both end up behind the known
    // settings but keep their order relative to each other.
    EXPECT_EQ(std::vector<std::string>(keys.end() - 2, keys.end()),
              (std::vector<std::string>{"zeta", "alpha"}));
    ASSERT_TRUE(app::save_prefs(p, prefs));
    std::string text = read_text(p);
    // The old name must leave the disk too, or the next load would let it override tip_count
    // again.
    EXPECT_EQ(text.find("donate"), std::string::npos);
    EXPECT_NE(text.find("\"tip_count\": 7"), std::string::npos);
}

TEST(Prefs, DamagedFilesAndWrongTypesFallBackToDefaults) {
    TempDir t;
    fs::path p = t / "prefs.json";
    // In turn: broken syntax, valid JSON that is not an object (twice), and an empty file. Each
    // must load as the complete defaults.
    for (auto* text : {"{not json", "[1, 2]", "\"text\"", ""}) {
        write_text(p, text);
        EXPECT_EQ(app::load_prefs(p), app::default_prefs()) << text;
    }
    // Each field is judged on its own, so one bad value does not discard its neighbours: "5" is
    // not parsed into a number and "no" is not read as false, while the valid 9 survives.
    write_text(p, R"({"rate_count": "5", "theme": 3, "keep_profile": "no", "tip_next_at": 2.5,
                      "update_last_check": 17.25, "rate_next_at": 9})");
    Json prefs = app::load_prefs(p);
    EXPECT_EQ(prefs["rate_count"], 0);
    EXPECT_EQ(prefs["theme"], "system");
    EXPECT_EQ(prefs["keep_profile"], true);
    // The 25 is not derived from 2.5: a fraction is refused for this field, whereas
    // update_last_check accepts one and keeps 17.25.
    EXPECT_EQ(prefs["tip_next_at"], 25);
    EXPECT_EQ(prefs["update_last_check"], 17.25);
    EXPECT_EQ(prefs["rate_next_at"], 9);
}

TEST(Prefs, FailedSaveLeavesNoTemporaryFile) {
    TempDir t;
    // The final rename is refused: the target is a folder that holds something.
    fs::path p = t / "prefs.json";
    fs::create_directories(p / "inside");
    EXPECT_FALSE(app::save_prefs(p, app::default_prefs()));
    EXPECT_EQ(list_dir(t.path()), std::vector<std::string>{"prefs.json"});
    EXPECT_TRUE(fs::is_directory(p / "inside"));
    // The folder cannot be made: a file stands where it should be.
    write_text(t / "blocker", "");
    EXPECT_FALSE(app::save_prefs(t / "blocker" / "prefs.json", app::default_prefs()));
    EXPECT_EQ(list_dir(t.path()), (std::vector<std::string>{"blocker", "prefs.json"}));
}

TEST_F(BridgeTest, DamagedFileIsOverwrittenAtTheFirstChange) {
    fs::create_directories(prefs_file(tmp).parent_path());
    write_text(prefs_file(tmp), "{\"theme\": \"dark\", oops");
    // The fixture's first bridge was built before this file existed, so a new one is needed to
    // read it.
    make_api();
    // The theme stands before the damage, yet nothing is salvaged from text that does not parse as
    // a whole.
    EXPECT_EQ(Json::parse(api->get_initial_state())["theme"], "system");
    // No explicit save follows, so set_option has to write the file itself.
    api->set_option("in_place", true);
    Json saved = Json::parse(read_text(prefs_file(tmp)));
    EXPECT_EQ(saved["in_place"], true);
    EXPECT_TRUE(api->_opts().in_place);
}

TEST_F(BridgeTest, InvalidValuesFromThePageAreReplaced) {
    api->set_theme("blue");
    EXPECT_EQ(api->pref("theme"), "system");
    api->set_theme("dark");
    EXPECT_TRUE(api->effective_dark());

    Json i18n = Json::parse(api->set_language("xx-YY"));
    EXPECT_EQ(api->pref("language"), "auto");
    EXPECT_EQ(i18n["pref"], "auto");
    // Comparing with resolve() instead of a fixed code keeps the test independent of which
    // language "auto" picks.
    EXPECT_EQ(i18n["lang"], i18n::resolve("auto"));
    EXPECT_EQ(i18n["languages"].size(), std::size(i18n::SUPPORTED));
    EXPECT_TRUE(i18n["strings"].is_object());

    Json before = Json::parse(read_text(prefs_file(tmp)));
    // An unknown option still answers "ok", so only the unchanged file and the null preference
    // show that it was ignored.
    EXPECT_EQ(api->set_option("colour", "red"), "ok");
    EXPECT_EQ(Json::parse(read_text(prefs_file(tmp))), before);
    EXPECT_TRUE(api->pref("colour").is_null());
}

TEST_F(BridgeTest, LanguageChoiceLoadsItsCatalogue) {
    Json i18n = Json::parse(api->set_language("de"));
    EXPECT_EQ(i18n["lang"], "de");
    EXPECT_EQ(i18n["strings"]["Reading {n} files…"], "{n} Dateien werden gelesen …");
    EXPECT_EQ(i18n::tr("Reading {n} files…", {{"n", 3}}), "3 Dateien werden gelesen …");
    // A new bridge picks the stored language up at construction.
    api->set_language("auto");
    api->set_pref("language", "fr");
    make_api();
    EXPECT_EQ(i18n::current(), "fr");
    // The current language is set through a free function and is not held by the bridge, so
    // English is put back for whatever runs next in this process.
    i18n::set_language("en");
}

TEST_F(BridgeTest, OptionsConvertForTheEngine) {
    api->set_option("mode", "gps_only");
    // Values may be of another JSON type than the option: the number 0 and the empty string both
    // turn into false.
    api->set_option("keep_profile", 0);
    api->set_option("remove_comments", "");
    auto o = api->_opts();
    EXPECT_TRUE(o.gps_only());
    EXPECT_FALSE(o.keep_profile);
    EXPECT_FALSE(o.remove_comments);
    Json state = Json::parse(api->get_initial_state());
    EXPECT_EQ(state["options"]["keepProfile"], false);
}

TEST(SupportDir, FollowsTheEnvironment) {
    // The optional separates a variable that is unset (nullopt) from one that is set but empty.
    struct Case {
        std::optional<std::string> appdata, xdg, home;
        std::string expected;
    };
    // APPDATA comes first, then XDG_CONFIG_HOME, then .config under HOME. An empty APPDATA is
    // passed over, and so is a relative XDG path.
    const Case cases[] = {
        {"/r/appdata", "/r/xdg", "/r/home", "/r/appdata/Quietfile"},
        {"", "/r/xdg", "/r/home", "/r/xdg/Quietfile"},
        {std::nullopt, "relative/xdg", "/r/home", "/r/home/.config/Quietfile"},
        {std::nullopt, std::nullopt, "/r/home", "/r/home/.config/Quietfile"},
    };
    for (auto& c : cases) {
        // These are named objects so that they last to the end of the loop body; temporaries would
        // be destroyed before support_dir() runs.
        ScopedEnv a("APPDATA", c.appdata), x("XDG_CONFIG_HOME", c.xdg), h("HOME", c.home);
        EXPECT_EQ(app::support_dir().string(), c.expected);
        EXPECT_EQ(app::prefs_path().string(), c.expected + "/prefs.json");
    }
}

TEST(SiteSettings, AddressesUseTheBuildHost) {
    std::string host(app::site_host());
    EXPECT_EQ(app::updates_feed(), "https://" + host + "/dl/quietfile/windows-latest.json");
    EXPECT_EQ(app::updates_page_fallback(), "https://" + host + "/quietfile/windows/");
    EXPECT_EQ(app::site_url(""), "https://" + host + "/");
    auto hosts = app::allowed_hosts();
    // The assertion stops the test before the indexing below could run past a shorter list.
    ASSERT_EQ(hosts.size(), 3u);
    EXPECT_EQ(hosts[0], host);
    EXPECT_EQ(hosts[1], "www." + host);
}

// The page shows each category by the tag the engine's formats give it, translated on its side,
// so every tag must be a key of the English catalogue.
TEST_F(BridgeTest, InitialStateNamesEveryCategoryWithATranslatableTag) {
    Json labels = Json::parse(api->get_initial_state())["categoryLabels"];
    using Labels = std::map<std::string, std::string>;
    // The Labels alias is needed because the comma in the map's template arguments would otherwise
    // split the macro's arguments.
    EXPECT_EQ(
        labels.get<Labels>(),
        (Labels{
            {"image", "IMAGE"}, {"pdf", "PDF"}, {"office", "OFFICE"}, {"av", "AV"}, {"archive", "ARCHIVE"}}));
    Json en = Json::parse(read_text(source_dir() / "locales" / "en.json"));
    for (auto& [category, label] : labels.items())
        EXPECT_TRUE(en.contains(label.get<std::string>())) << category;
}

}  // namespace
}  // namespace quietfile::testing
