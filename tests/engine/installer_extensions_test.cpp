// The installer registers "Open with" and "Clean with Quietfile" for the extensions listed in
// its own file; that list must be the engine's, or Explorer offers Quietfile for files it refuses
// and hides it for files it reads.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/core/findings.h"

namespace {

TEST(InstallerExtensions, ListMatchesTheFormatTable) {
    std::ifstream in(std::string(QUIETFILE_SOURCE_DIR) + "/scripts/windows/installer/extensions.txt");
    ASSERT_TRUE(in) << "scripts/windows/installer/extensions.txt is missing";
    std::vector<std::string> listed;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        listed.push_back(line);
    }
    std::vector<std::string> engine;
    std::string expected;
    for (auto& e : quietfile::engine::supported_exts_sorted()) {
        engine.push_back("." + e);
        expected += "." + e + "\n";
    }
    EXPECT_EQ(listed, engine) << "the engine's extensions, one a line:\n" << expected;
}

}  // namespace
