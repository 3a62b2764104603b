// The window's command line, and the file types its desktop entry offers to open.
#include <algorithm>
#include <sstream>

#include <gtest/gtest.h>

#if __has_include(<gio/gio.h>)
#include <gio/gio.h>
#define QF_TEST_HAVE_GIO 1
#endif

#include "app/command_line.h"
#include "engine/engine.h"
#include "tests/support/support.h"

namespace quietfile::testing {
namespace {

app::WindowCommandLine parse(std::vector<std::string> args) {
    args.insert(args.begin(), "quietfile");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    return app::parse_window_command_line(static_cast<int>(argv.size()), argv.data());
}

TEST(WindowCommandLine, SwitchesAnywhereAndPathsInOrder) {
    auto c = parse({"b.jpg", "--debug", "/tmp/a folder", "-"});
    EXPECT_TRUE(c.debug);
    EXPECT_FALSE(c.help);
    EXPECT_FALSE(c.version);
    EXPECT_EQ(c.paths, (std::vector<std::string>{"b.jpg", "/tmp/a folder", "-"}));
    EXPECT_EQ(c.unknown, "");

    EXPECT_TRUE(parse({"x.pdf", "-h"}).help);
    EXPECT_TRUE(parse({"--help"}).help);
    EXPECT_TRUE(parse({"--debug", "--version"}).version);
    // --selfcheck is taken before the window's switches are read; it is no unknown option.
    EXPECT_EQ(parse({"--selfcheck"}).unknown, "");
}

TEST(WindowCommandLine, DoubleDashEndsOptionsAndUnknownOptionsAreKept) {
    auto c = parse({"--", "--debug", "-v.jpg", ""});
    EXPECT_FALSE(c.debug);
    EXPECT_EQ(c.paths, (std::vector<std::string>{"--debug", "-v.jpg"}));
    EXPECT_EQ(c.unknown, "");

    auto u = parse({"--in-place", "a.jpg", "--verbose"});
    EXPECT_EQ(u.unknown, "--in-place");  // the first one, for the message
    EXPECT_EQ(u.paths, (std::vector<std::string>{"a.jpg"}));
    // Switches are matched exactly: no prefixes, no values.
    EXPECT_EQ(parse({"--debu"}).unknown, "--debu");
    EXPECT_EQ(parse({"--debug=1"}).unknown, "--debug=1");
}

#ifdef QF_TEST_HAVE_GIO
// Every extension the engine reads maps, in the system's MIME database, to a type the desktop
// entry lists, so that file managers offer the program for it.
TEST(DesktopEntry, MimeTypesCoverEverySupportedExtension) {
    gboolean uncertain = FALSE;
    gchar* probe = g_content_type_guess("probe.jpg", nullptr, 0, &uncertain);
    bool have_db = probe && std::string(probe) == "image/jpeg";
    g_free(probe);
    if (!have_db) GTEST_SKIP() << "no shared MIME database on this machine";

    std::string entry = read_text(fs::path(QUIETFILE_SOURCE_DIR) / "app/data/quietfile.desktop.in");
    std::vector<std::string> listed;
    std::istringstream lines(entry);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("MimeType=")) continue;
        std::istringstream types(line.substr(9));
        for (std::string t; std::getline(types, t, ';');)
            if (!t.empty()) listed.push_back(t);
    }
    ASSERT_FALSE(listed.empty()) << "no MimeType= line";

    // Types the program defines itself, for extensions the system's database does not know.
    std::string own = read_text(fs::path(QUIETFILE_SOURCE_DIR) / "app/data/quietfile.mime.xml");
    auto own_type = [&](const std::string& ext) -> std::string {
        auto glob = own.find("<glob pattern=\"*." + ext + "\"/>");
        if (glob == std::string::npos) return "";
        auto open = own.rfind("<mime-type type=\"", glob);
        if (open == std::string::npos) return "";
        open += 17;
        return own.substr(open, own.find('"', open) - open);
    };

    auto exts = engine::supported_exts_sorted();
    ASSERT_FALSE(exts.empty());
    for (auto ext : exts) {
        if (ext.starts_with(".")) ext.erase(0, 1);
        gchar* type = g_content_type_guess(("file." + ext).c_str(), nullptr, 0, &uncertain);
        if (uncertain && !own_type(ext).empty()) {
            g_free(type);
            type = g_strdup(own_type(ext).c_str());
        }
        std::string name = type ? type : "";
        bool offered = std::any_of(listed.begin(), listed.end(), [&](const std::string& t) {
            return g_content_type_equals(type, t.c_str()) || g_content_type_is_a(type, t.c_str());
        });
        g_free(type);
        EXPECT_TRUE(offered) << ext << " is " << name << ", which the desktop entry does not list";
    }
}
#endif

}  // namespace
}  // namespace quietfile::testing
