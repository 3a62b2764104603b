// The Windows long-path rules, checked with a scripted file system.
#include <set>

#include <gtest/gtest.h>

#include "app/platform.h"

namespace quietfile::testing {
namespace {

// Feeds paths to the platform helpers and compares the strings they return; for the Windows rules,
// existence comes from a callback that looks a path up in the case's own set. One helper adds the
// `\\?\` prefix when only the prefixed path is found, the other takes it off for the shell, and on
// Linux both leave a path as it is.
TEST(WindowsPaths, LongFormOnlyWhenOnlyItResolves) {
    const std::string dir300 = "C:\\" + std::string(290, 'd') + "\\file.jpg";
    const std::string unc300 = "\\\\server\\share\\" + std::string(280, 'u') + "\\file.jpg";
    struct Case {
        std::string in;
        std::set<std::string> existing;
        std::string out;
    };
    const Case cases[] = {
        {dir300, {"\\\\?\\" + dir300}, "\\\\?\\" + dir300},
        {dir300, {dir300, "\\\\?\\" + dir300}, dir300},
        {dir300, {}, dir300},
        {unc300, {"\\\\?\\UNC\\" + unc300.substr(2)}, "\\\\?\\UNC\\" + unc300.substr(2)},
        {"C:\\short.jpg", {"\\\\?\\C:\\short.jpg"}, "C:\\short.jpg"},
        {"\\\\?\\" + dir300, {}, "\\\\?\\" + dir300},
        {"", {}, ""},
    };
    for (auto& c : cases) {
        int queries = 0;
        auto exists = [&](const std::string& p) {
            ++queries;
            return c.existing.count(p) > 0;
        };
        EXPECT_EQ(app::io_path_windows(c.in, exists), c.out) << c.in.substr(0, 40);
        // Both short inputs, `C:\short.jpg` and the empty string, must be settled by length alone,
        // even though the set for the first holds its prefixed form.
        if (c.in.size() < 260) {
            EXPECT_EQ(queries, 0);
        }
    }
}

TEST(WindowsPaths, ShellFormDropsThePrefix) {
    EXPECT_EQ(app::shell_path_windows("\\\\?\\C:\\a\\b.jpg"), "C:\\a\\b.jpg");
    EXPECT_EQ(app::shell_path_windows("\\\\?\\UNC\\server\\share\\f"), "\\\\server\\share\\f");
    // The UNC marker is matched in lower case too.
    EXPECT_EQ(app::shell_path_windows("\\\\?\\unc\\server\\share\\f"), "\\\\server\\share\\f");
    EXPECT_EQ(app::shell_path_windows("C:\\plain"), "C:\\plain");
}

TEST(LinuxPaths, AreUsedAsGiven) {
    const std::string p = "/home/u/" + std::string(300, 'x') + ".jpg";
    EXPECT_EQ(app::_io_path(p), p);
    EXPECT_EQ(app::_shell_path(p), p);
}

}  // namespace
}  // namespace quietfile::testing
