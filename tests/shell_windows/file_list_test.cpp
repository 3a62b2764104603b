// The window's file list on Windows: names compare as the file system compares them.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>

#include "app/api.h"
#include "engine/io/path_text.h"
#include "tests/support/support.h"

namespace {

using quietfile::app::API;
using quietfile::app::Json;
using quietfile::engine::utf8_of;
using quietfile::testing::TempDir;

// Goes through unsigned char because toupper is undefined for negative values, which bytes of
// non-ASCII text can be.
std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return s;
}

TEST(WindowsFileList, TwoSpellingsOfOneFileAreOneRow) {
    TempDir dir;
    const std::string photo = utf8_of(dir.path() / "Beach.jpg");
    quietfile::testing::write_text(dir.path() / "Beach.jpg", "not a photo");
    API api;
    // One call brings two spellings and the next a third, so duplicates are met both within a call
    // and across calls. Neither is an error: both calls answer "ok".
    ASSERT_EQ(api.add_files(Json::array({photo, upper(photo)}).dump()), "ok");
    ASSERT_EQ(api.add_files(Json::array({utf8_of(dir.path() / "beach.JPG")}).dump()), "ok");
    api.join_workers();
    Json files = Json::parse(api.get_files())["files"];
    ASSERT_EQ(files.size(), 1u) << files.dump();
    // The row keeps the spelling that was added first.
    EXPECT_EQ(files[0]["path"], photo);
}

}  // namespace
