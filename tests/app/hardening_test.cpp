// What the page is given from files it does not trust: a value of many megabytes arrives capped,
// and a link named directly is shown as the file it points to, with a notice.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/engine.h"
#include "engine/formats/office/office.h"
#include "tests/app/bridge_fixture.h"

namespace qe = quietfile::engine;
namespace fs = std::filesystem;
using quietfile::app::Json;
using quietfile::testing::BridgeTest;
namespace app = quietfile::app;

namespace {

// The bridge with the real engine behind it.
class RealEngineBridge : public BridgeTest {
  protected:
    void customize(quietfile::app::Services& s) override {
        s.inspect = [](const std::string& path) { return qe::inspect(path); };
    }
};

}  // namespace

TEST_F(RealEngineBridge, HugeValueReachesThePageCapped) {
    // A small document whose Author is 30 MB.
    const std::size_t huge = std::size_t(30) << 20;
    fs::path doc = tmp / "huge.docx";
    qe::_make_min_docx(doc, std::string(huge, 'A'), "Bo");
    ASSERT_LT(fs::file_size(doc), 200'000u);

    api->add_files(json_list({doc.string()}));
    ASSERT_TRUE(shell.wait_finished());
    api->join_workers();
    Json card = api->_card_vm(api->files_snapshot().at(0));
    ASSERT_EQ(card["ok"], true) << card.dump().substr(0, 300);
    std::string author;
    for (auto& f : card["fields"])
        if (f["key"] == "Author") author = f["value"];
    EXPECT_EQ(author, std::string(qe::MAX_VALUE_BYTES, 'A') + "… (" + std::to_string(huge) + " characters)");
    // Everything the page is sent for the card stays small.
    EXPECT_LT(card.dump().size(), 3 * qe::MAX_VALUE_BYTES);
}

TEST_F(BridgeTest, LinkNamedDirectlyIsListedAsItsTargetAndSaidSo) {
    if (!quietfile::testing::symlinks_available()) GTEST_SKIP() << "no symbolic links here";
    fs::path target = file("private.jpg");
    fs::create_directories(tmp / "desk");
    fs::path link = tmp / "desk" / "photo.jpg";
    fs::create_symlink(target, link);

    api->add_files(json_list({link.string()}));
    ASSERT_TRUE(shell.wait_finished());
    api->join_workers();
    EXPECT_EQ(row_paths(), std::vector<std::string>{target.string()});
    std::string notice =
        "showToast warn: “photo.jpg” is a link, so Quietfile reads the file it points to: " + target.string();
    auto trace = shell.trace();
    EXPECT_NE(std::find(trace.begin(), trace.end(), notice), trace.end()) << ::testing::PrintToString(trace);
}

TEST_F(BridgeTest, ThePageAddsOnlyPathsTheUserGave) {
    fs::path dropped = file("dropped.jpg"), never = file("never given.jpg");
    app::DropEvent drop;
    drop.files.push_back(app::DroppedItem{dropped.string()});
    api->_on_drop(drop);
    ASSERT_TRUE(shell.wait_finished());
    api->join_workers();
    api->remove_file(dropped.string());
    ASSERT_TRUE(row_paths().empty());

    // A path the page makes up is not taken; one the user dropped before may come back.
    for (auto& p : {never, tmp / "files"}) api->call("add_files", Json::array({json_list({p.string()})}));
    api->join_workers();
    EXPECT_TRUE(row_paths().empty());
    api->call("add_files", Json::array({json_list({dropped.string(), never.string()})}));
    ASSERT_TRUE(shell.wait_finished(2));
    api->join_workers();
    EXPECT_EQ(row_paths(), std::vector<std::string>{dropped.string()});
}

TEST_F(BridgeTest, ThePageSetsOnlyKnownPreferencesToBoundedValues) {
    struct Case {
        const char* key;
        Json value, stored;  // stored: what the preference then holds
    } cases[] = {
        {"update_check_enabled", false, false},
        {"in_place", 1, true},
        {"mode", "gps_only", "gps_only"},
        {"mode", std::string(100000, 'x'), "gps_only"},
        {"theme", "dark", "dark"},
        {"theme", Json::object({{"a", 1}}), "dark"},
        {"language", "xx-YY", "auto"},
        // Kept by the program itself, never by the page.
        {"rate_done", true, false},
        {"update_last_check", 1e12, 0},
        {"note", "anything", nullptr},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.key);
        api->call("set_pref", Json::array({c.key, c.value}));
        EXPECT_EQ(api->pref(c.key), c.stored);
        // What is on disk is what is in memory: a refused value never reaches the file.
        make_api();
        EXPECT_EQ(api->pref(c.key), c.stored);
    }
}
