// The file list: adding, folder expansion and its limits, background inspection and its pushes.
#include <map>
#include <thread>

#include "tests/app/bridge_fixture.h"

namespace quietfile::testing {
namespace {

using app::Json;
using Trace = std::vector<std::string>;

// Rows sent by the patchFiles pushes of a trace, from position `from` on.
int rows_pushed(const Trace& t, std::size_t from = 0) {
    int n = 0;
    // The number starts after the 11 characters of "patchFiles ", and stoi stops at the first
    // character that is no digit. "patchFiles 0 -1" and "patchFiles 0 cleared" therefore count as
    // 0 rows.
    for (std::size_t i = from; i < t.size(); ++i)
        if (t[i].starts_with("patchFiles ")) n += std::stoi(t[i].substr(11));
    return n;
}

// Counts the pushes themselves, however many rows each holds, where rows_pushed adds up the rows.
// Batching tests need both: few pushes, but no row lost.
int list_pushes(const Trace& t, std::size_t from = 0) {
    int n = 0;
    for (std::size_t i = from; i < t.size(); ++i) n += t[i].starts_with("patchFiles ");
    return n;
}

TEST_F(BridgeTest, AddingPushesPendingRowsThenInspectedRowsInVersionOrder) {
    std::string a = file("a.jpg").string(), b = file("b.jpg").string(), d = file("d.jpg").string();
    // Holds the inspection of b.jpg until release(). It has to be set before the add, or the
    // worker could pass b.jpg first.
    blocked = {"b.jpg"};
    ASSERT_EQ(api->add_files(json_list({a, b, d})), "ok");
    wait_parked(1);
    // The first result goes out at once, while the next file is still being read.
    for (int i = 0; i < 200 && shell.trace().size() < 4; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Released only after four pushes have arrived, or about a second (200 waits of 5 ms) has
    // passed. That is how t[2] and t[3] are known to come from a.jpg alone.
    release();
    // The closing push comes from a worker that may still be running, so the workers are joined as
    // well before the trace is read.
    ASSERT_TRUE(shell.wait_finished());
    api->join_workers();
    Trace t = shell.trace();
    ASSERT_GE(t.size(), 6u);
    EXPECT_EQ(t[0], "patchFiles 3");
    EXPECT_EQ(t[1], "showToast ok: Reading 3 files…");
    EXPECT_EQ(t[2], "patchFiles 1");
    EXPECT_EQ(t[3], "scanProgress 1/3");
    EXPECT_EQ(rows_pushed(t, 2), 3);  // every row once more, inspected
    EXPECT_EQ(t[t.size() - 2], "scanProgress 3/3");
    EXPECT_EQ(t.back(), "scanProgress 3/3 finished");

    auto pushes = shell.pushes();
    // Compared as a whole object: a pending row carries these three keys and nothing else.
    EXPECT_EQ(pushes[0].payload["rows"][0], Json({{"path", a}, {"name", "a.jpg"}, {"pending", true}}));
    EXPECT_EQ(pushes[2].payload["rows"][0]["path"], a);
    EXPECT_EQ(pushes[2].payload["rows"][0]["pending"], false);
    // Versions count up by one, and the whole list asked for later carries the latest.
    std::uint64_t version = 0;
    for (auto& p : pushes)
        if (p.fn == "patchFiles") {
            // Incrementing inside the comparison demands 1, 2, 3 and so on, so a skipped, repeated
            // or swapped version fails.
            EXPECT_EQ(p.payload["version"].get<std::uint64_t>(), ++version);
        }
    Json whole = Json::parse(api->get_files());
    EXPECT_EQ(whole["version"], version);
    ASSERT_EQ(whole["files"].size(), 3u);
    EXPECT_EQ(whole["files"][2]["path"], d);
    EXPECT_EQ(whole["files"][2]["pending"], false);
}

TEST_F(BridgeTest, InspectionPushesAreBatchedAtMostEveryTenthOfASecond) {
    struct Case {
        double step;     // seconds each inspection takes on the fake clock
        int max_pushes;  // list pushes allowed while the 20 files are read
    };
    // A clock that stands still allows the first push and the last; 0.05 s a file at most one
    // push per two files, plus the first and the last.
    for (auto c : {Case{0.0, 2}, Case{0.05, 12}}) {
        SCOPED_TRACE(c.step);
        // Both cases use the same 20 paths, and a path already in the list is not added again.
        // Without the clear the second case would have nothing to read.
        api->clear_all();
        // Drops the push made by clear_all, so that t[0] is the one with the pending rows.
        shell.clear();
        step = c.step;
        std::vector<std::string> paths;
        for (int i = 0; i < 20; ++i) paths.push_back(file("s" + std::to_string(i) + ".jpg").string());
        api->add_files(json_list(paths));
        ASSERT_TRUE(shell.wait_finished());
        api->join_workers();
        Trace t = shell.trace();
        ASSERT_GE(t.size(), 2u);
        EXPECT_EQ(t[0], "patchFiles 20");
        // Batching may delay a row but not drop or repeat it. Position 1 skips the push of the 20
        // pending rows.
        EXPECT_EQ(rows_pushed(t, 1), 20);
        EXPECT_GE(list_pushes(t, 1), 1);
        // For 0.05 s a file, 20 files take 1 s on the fake clock. At one push per 0.1 s that makes
        // 10, and the first and the last bring it to 12.
        EXPECT_LE(list_pushes(t, 1), c.max_pushes);
        EXPECT_EQ(t.back(), "scanProgress 20/20 finished");
    }
}

// A bridge whose inspections run on four threads.
class PoolTest : public BridgeTest {
    void customize(app::Services& s) override { s.inspect_threads = 4; }
};

// Reads run under the work budget: a file that declares more than the whole budget (a huge
// picture) is read alone, while small ones still share the pool.
class BudgetTest : public BridgeTest {
  protected:
    void customize(app::Services& s) override {
        s.inspect_threads = 4;
        // 10 MiB. Four small files at 2 MiB each come to 8 MiB, so for them the thread count is
        // the limit, not the budget. The huge file claims 1 TiB and can never fit beside another.
        s.work_budget = 10 << 20;
        s.work_cost = [this](const std::string& p, engine::WorkKind k) -> std::uint64_t {
            // The kind of work is part of the question, so an estimate asked for anything but a
            // read is counted here and fails the test at the end.
            if (k != engine::WorkKind::read) ++not_reads;
            return fs::path(p).filename() == "huge.jpg" ? 1ull << 40 : 2 << 20;
        };
        s.inspect = [this](const std::string& p) {
            // Counts this read too, so a file that starts alone sees 1.
            int now = ++running;
            {
                // Several workers run this function at once, and the map and the maximum are not
                // atomic.
                std::lock_guard<std::mutex> g(m);
                // Keeps the highest number of reads under way when a file of this name began.
                seen[fs::path(p).filename().string()] = std::max(seen[fs::path(p).filename().string()], now);
                most = std::max(most, now);
            }
            // Keeps each read open long enough for others to start beside it. Without the pause
            // small files could finish one after another and "most" might stay at 1.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            // Still alone at the end of its read: nothing started meanwhile.
            if (fs::path(p).filename() == "huge.jpg") {
                std::lock_guard<std::mutex> g(m);
                huge_alone_at_end = running.load() == 1;
            }
            // Lowered only after the check above, which expects the huge file's own read to be the
            // one still counted.
            --running;
            return fake_inspect(p);
        };
    }
    // Changed outside the mutex by several workers, hence atomic, whereas the plain members below
    // are touched under m.
    std::atomic<int> running{0};
    std::atomic<int> not_reads{0};  // reads estimated as cleans
    std::mutex m;
    std::map<std::string, int> seen;
    int most = 0;
    bool huge_alone_at_end = false;
};

TEST_F(BudgetTest, AFileThatDeclaresMoreThanTheBudgetIsReadAlone) {
    std::vector<std::string> paths;
    // The huge file stands in the middle on purpose. It has to wait for the small reads already
    // running, and the small ones behind it have to wait for its end.
    for (const char* n : {"a.jpg", "b.jpg", "c.jpg", "huge.jpg", "d.jpg", "e.jpg", "f.jpg"})
        paths.push_back(file(n).string());
    api->add_files(json_list(paths));
    ASSERT_TRUE(shell.wait_finished());
    api->join_workers();
    std::lock_guard<std::mutex> g(m);
    EXPECT_EQ(seen["huge.jpg"], 1);
    EXPECT_TRUE(huge_alone_at_end);
    EXPECT_GT(most, 1);  // the small ones were read together
    // Seven files wait, but only four threads read.
    EXPECT_LE(most, 4);
    EXPECT_EQ(not_reads.load(), 0);  // a read is budgeted as a read, not as the larger clean
}

TEST_F(PoolTest, FilesAreInspectedAtOnceOnThePool) {
    std::vector<std::string> paths;
    for (const char* n : {"p1.jpg", "p2.jpg", "p3.jpg", "p4.jpg", "p5.jpg"})
        paths.push_back(file(n).string());
    // As many files are held as there are threads, so p5.jpg can begin only after the release.
    blocked = {"p1.jpg", "p2.jpg", "p3.jpg", "p4.jpg"};
    api->add_files(json_list(paths));
    wait_parked(4);  // four inspections inside the engine at the same time
    release();
    ASSERT_TRUE(shell.wait_finished());
    api->join_workers();
    for (auto& e : api->files_snapshot()) EXPECT_TRUE(e.info.has_value()) << e.path;
    // Five calls for five files: no two workers picked the same one.
    EXPECT_EQ(inspected.load(), 5);
    Trace t = shell.trace();
    // Position 2 skips the push of the pending rows and the "Reading…" notice.
    EXPECT_EQ(rows_pushed(t, 2), 5);
    EXPECT_EQ(t.back(), "scanProgress 5/5 finished");
}

TEST_F(BridgeTest, PreviewsTravelByReferenceAndLeaveWithTheirRow) {
    std::string a = file("a.jpg").string();
    api->add_files(json_list({a}));
    ASSERT_TRUE(shell.wait_finished());
    api->join_workers();
    Json card = api->_card_vm(api->files_snapshot().at(0));
    ASSERT_TRUE(card["thumb"].is_string());
    std::string ref = card["thumb"].get<std::string>();
    EXPECT_TRUE(ref.starts_with("quietfile-thumb://")) << ref;
    // The picture itself never travels with the list. Pushes hold just the reference, and the page
    // fetches the bytes through it.
    for (auto& p : shell.pushes()) EXPECT_EQ(p.payload.dump().find("data:"), std::string::npos) << p.fn;
    std::optional<app::Thumb> thumb = api->thumb(ref);
    ASSERT_TRUE(thumb.has_value());
    EXPECT_EQ(thumb->mime, "image/png");
    // The bytes are binary and may hold zeros, so the expected value is built from a length.
    EXPECT_EQ(thumb->bytes, std::string(3, '\0'));
    api->remove_file(a);
    // Once its row is gone the reference answers nothing, even if the page still holds it.
    EXPECT_FALSE(api->thumb(ref).has_value());
}

// Counts the previews made, and makes none for a file named "*.noprev".
class LazyPreviewTest : public BridgeTest {
  protected:
    void customize(app::Services& s) override {
        s.thumbnail = [this](const std::string& p) -> std::optional<app::Thumb> {
            ++made;
            if (p.ends_with(".noprev")) return std::nullopt;
            // The bytes name the file, so a test can tell that a reference led to the preview of
            // its own file.
            return app::Thumb{"image/png", "png:" + fs::path(p).filename().string()};
        };
    }
    std::atomic<int> made{0};
};

TEST_F(LazyPreviewTest, PreviewsAreMadeOnlyWhenThePageAsksAndOnce) {
    std::vector<std::string> paths;
    for (int i = 0; i < 6; ++i) paths.push_back(file("p" + std::to_string(i) + ".jpg").string());
    paths.push_back(file("broken.noprev").string());
    api->add_files(json_list(paths));
    ASSERT_TRUE(shell.wait_finished());
    api->join_workers();
    // Reading the list makes no preview.
    EXPECT_EQ(made.load(), 0);
    std::map<std::string, std::string> refs;
    // Each row has a reference, broken.noprev included: whether a preview can be made shows only
    // when it is asked for.
    for (auto& e : api->files_snapshot()) {
        ASSERT_TRUE(e.thumb.has_value()) << e.path;
        refs[fs::path(e.path).filename().string()] = *e.thumb;
    }

    EXPECT_EQ(api->thumb(refs["p0.jpg"])->bytes, "png:p0.jpg");
    // The second request is served from what the first one made, so the counter below stays at 1.
    EXPECT_EQ(api->thumb(refs["p0.jpg"])->bytes, "png:p0.jpg");
    EXPECT_EQ(made.load(), 1);

    // Off the caller's thread, as the window asks; one that cannot be made answers nothing.
    std::mutex m;
    std::condition_variable cv;
    std::map<std::string, std::optional<std::string>> got;
    // p0.jpg was made above, so this loop adds three attempts, not four.
    for (const char* name : {"p1.jpg", "p2.jpg", "p0.jpg", "broken.noprev"})
        api->thumb_async(refs[name], [&, name = std::string(name)](std::optional<app::Thumb> t) {
            std::lock_guard<std::mutex> g(m);
            // A failed preview is stored as an empty entry. It still counts towards the four
            // answers awaited below.
            got[name] = t ? std::optional<std::string>(t->bytes) : std::nullopt;
            // Notified while the lock is held, so the waiting test cannot go on and destroy cv
            // before this call has finished.
            cv.notify_all();
        });
    {
        std::unique_lock<std::mutex> g(m);
        // All four answers must be in before the test ends, because the callbacks write to its
        // local variables by reference.
        ASSERT_TRUE(cv.wait_for(g, std::chrono::seconds(10), [&] { return got.size() == 4; }));
    }
    EXPECT_EQ(got["p1.jpg"], "png:p1.jpg");
    EXPECT_EQ(got["p2.jpg"], "png:p2.jpg");
    EXPECT_EQ(got["p0.jpg"], "png:p0.jpg");
    EXPECT_FALSE(got["broken.noprev"].has_value());
    // One from the direct request plus p1.jpg, p2.jpg and the failed broken.noprev. The next two
    // lines show that a failure is remembered too and not tried again.
    EXPECT_EQ(made.load(), 4);
    EXPECT_FALSE(api->thumb(refs["broken.noprev"]).has_value());
    EXPECT_EQ(made.load(), 4);
}

TEST_F(BridgeTest, OneFileSaysReadingOneFile) {
    api->add_files(json_list({file("a.jpg").string()}));
    ASSERT_TRUE(shell.wait_finished());
    // The push of the pending row comes first, so the notice is at position 1.
    EXPECT_EQ(shell.trace().at(1), "showToast ok: Reading 1 file…");
}

// What an add leaves out for the limit is counted in a notice that stays, told to the page with
// the list, and added by one call; choosing single files over the limit counts the same way.
TEST_F(BridgeTest, FolderOverTheCapAddsFirst2000AndCountsTheRest) {
    fs::path dir = tmp / "many";
    fs::create_directories(dir);
    // One file more than the limit. The numbers are padded with zeros so that the order by name is
    // also the order by number.
    for (int i = 0; i < 2001; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "p%04d.jpg", i);
        write_text(dir / name, "");
    }
    // The folder's 2001 files and the single one make 2002. The first 2000 are taken, which leaves
    // p2000.jpg and later.jpg.
    api->add_files(json_list({dir.string(), file("later.jpg").string()}));
    auto rows = row_paths();
    ASSERT_EQ(rows.size(), 2000u);
    EXPECT_EQ(fs::path(rows.front()).filename(), "p0000.jpg");
    EXPECT_EQ(fs::path(rows.back()).filename(), "p1999.jpg");
    std::vector<Push> p = shell.pushes();
    ASSERT_GE(p.size(), 2u);
    EXPECT_EQ(p[0].fn, "patchFiles");
    // The count comes in the same push as the rows, and get_files gives it as well, so a page that
    // loads the list afresh still learns of it.
    EXPECT_EQ(p[0].payload["notTaken"], 2);
    EXPECT_EQ(p[1].payload,
              Json({{"msg", "Reading 2000 files… · 2 files were not added: Quietfile reads 2000 at a time"},
                    {"kind", "warn"},
                    {"stay", true}}));
    ASSERT_TRUE(shell.wait_finished());
    api->join_workers();
    EXPECT_EQ(Json::parse(api->get_files())["notTaken"], 2);

    shell.clear();
    // The list already holds 2000 rows and grows to 2002: the limit applies to one add, not to the
    // length of the list.
    api->add_rest();
    rows = row_paths();
    ASSERT_EQ(rows.size(), 2002u);
    EXPECT_EQ(fs::path(rows[2000]).filename(), "p2000.jpg");
    EXPECT_EQ(fs::path(rows[2001]).filename(), "later.jpg");
    EXPECT_EQ(shell.pushes().at(0).payload["notTaken"], 0);
    EXPECT_EQ(shell.trace().at(1), "showToast ok: Reading 2 files…");
    ASSERT_TRUE(shell.wait_finished());
    api->join_workers();
    shell.clear();
    api->add_rest();
    // The remainder was used up by the first call, so a second one finds nothing and says so.
    EXPECT_EQ(shell.trace(), Trace{"showToast warn: Nothing to add — drop files or a folder"});
}

TEST_F(BridgeTest, MoreThan2000DirectFilesAreCutAndCounted) {
    fs::path dir = tmp / "direct";
    fs::create_directories(dir);
    std::vector<std::string> given;
    for (int i = 0; i < 2003; ++i) {
        fs::path p = dir / ("f" + std::to_string(i) + ".txt");
        write_text(p, "");
        given.push_back(p.string());
    }
    api->add_files(json_list(given));
    EXPECT_EQ(row_paths().size(), 2000u);
    // Files named one by one keep the order they were given in. By name, f999.txt would come after
    // f1999.txt.
    EXPECT_EQ(row_paths().back(), given[1999]);
    EXPECT_EQ(shell.trace().at(1),
              "showToast warn: Reading 2000 files… · 3 files were not added: Quietfile reads 2000 at a time");
}

TEST_F(BridgeTest, FolderSkipsHiddenEntriesAndCleanCopiesButTakesBackups) {
    fs::path root = tmp / "album";
    // Expected to drop out: both clean copies, the hidden file, the file inside a hidden folder
    // and the text file. The "(original)" backup stays in.
    for (auto* name : {"a (scrubbed).jpg", "a (scrubbed 3).jpg", ".hidden.jpg", ".cache/inner.jpg",
                       "b (original).jpg", "notes.txt", "Z.jpg", "c.png", "sub/d.jpg"}) {
        fs::create_directories((root / name).parent_path());
        write_text(root / name, "");
    }
    api->add_files(json_list({root.string()}));
    std::vector<std::string> names;
    for (auto& p : row_paths()) names.push_back(fs::relative(p, root).string());
    // Capital letters sort before small ones, which puts Z.jpg first.
    EXPECT_EQ(names, (std::vector<std::string>{"Z.jpg", "b (original).jpg", "c.png", "sub/d.jpg"}));

    // The same text file, and a clean copy, chosen directly are taken.
    api->add_files(json_list({(root / "notes.txt").string(), (root / "a (scrubbed).jpg").string()}));
    // Four from the folder and two named directly. The filters apply to what a folder brings in,
    // not to a file the user names.
    EXPECT_EQ(row_paths().size(), 6u);
}

TEST_F(BridgeTest, NothingNewToAddSaysSo) {
    std::string a = file("a.jpg").string();
    api->add_files(json_list({a}));
    ASSERT_TRUE(shell.wait_finished());
    api->join_workers();
    // Three ways to bring nothing new: a path already listed, one that does not exist, and a
    // second spelling of the listed path that normalises to the same text.
    for (auto& given :
         std::vector<std::vector<std::string>>{{a}, {(tmp / "missing.jpg").string()}, {a + "/../a.jpg"}}) {
        shell.clear();
        api->add_files(json_list(given));
        EXPECT_EQ(shell.trace(), Trace{"showToast warn: Nothing to add — drop files or a folder"});
    }
    // Text that is not a list, or an empty list, says nothing.
    shell.clear();
    api->add_files("not json");
    api->add_files("[]");
    EXPECT_TRUE(shell.trace().empty());
    EXPECT_EQ(row_paths().size(), 1u);
}

TEST_F(BridgeTest, PathsAreStoredAbsoluteAndNormalised) {
    file("a.jpg");
    std::error_code ec;
    fs::path old = fs::current_path();
    // A relative path has meaning only against the current folder, so it is changed for the add
    // and put back right after.
    fs::current_path(tmp / "files");
    api->add_files(json_list({"./sub/../a.jpg"}));
    fs::current_path(old, ec);
    // Nothing in this test creates a folder "sub", so "sub/.." has to be removed from the text of
    // the path.
    EXPECT_EQ(row_paths(), std::vector<std::string>{(tmp / "files" / "a.jpg").string()});
}

TEST_F(BridgeTest, DropsTakeFullPathsOnly) {
    std::string a = file("a.jpg").string();
    // A drop of plain text carries no files: nothing happens.
    api->_on_drop({});
    EXPECT_TRUE(shell.trace().empty());
    // Items without a local path (a picture dragged out of a web page).
    api->_on_drop({{app::DroppedItem{std::nullopt}, app::DroppedItem{std::string()}}});
    EXPECT_EQ(shell.trace(), Trace{"showToast warn: Drag files in from your file manager to inspect them"});
    shell.clear();
    // One usable path is enough: the item without one is passed over and the other is added.
    api->_on_drop({{app::DroppedItem{std::nullopt}, app::DroppedItem{a}}});
    EXPECT_EQ(row_paths(), std::vector<std::string>{a});
}

TEST_F(BridgeTest, PickAndPasteGoThroughTheShell) {
    std::string a = file("a.jpg").string(), b = file("b.jpg").string();
    // No dialog answer is set yet, which stands for a cancelled dialog. That is no error: the call
    // returns "ok" and the list stays as it was.
    EXPECT_EQ(api->call("pick_files", nlohmann::ordered_json::array()), "ok");  // cancelled
    EXPECT_TRUE(row_paths().empty());
    shell.dialog_answer = std::vector<std::string>{a};
    api->call("pick_files", nlohmann::ordered_json::array());
    EXPECT_EQ(row_paths(), std::vector<std::string>{a});

    shell.clear();
    EXPECT_EQ(api->paste_files(), "ok");
    EXPECT_EQ(shell.trace(),
              Trace{"showToast warn: No files on the clipboard — copy files in your file manager first"});
    shell.clipboard = {b};
    api->paste_files();
    EXPECT_EQ(row_paths(), (std::vector<std::string>{a, b}));

    // Without a window dialogs count as cancelled and pushes are dropped.
    api->set_window(nullptr);
    api->pick_files();
    api->paste_files();
    EXPECT_EQ(row_paths().size(), 2u);
}

TEST_F(BridgeTest, RemovingAMissingRowPushesNothing) {
    std::string a = file("a.jpg").string();
    api->add_files(json_list({a}));
    ASSERT_TRUE(shell.wait_finished());
    api->join_workers();
    shell.clear();
    api->remove_file((tmp / "other.jpg").string());
    EXPECT_TRUE(shell.trace().empty());
    api->remove_file(a);
    // No row is sent and one is taken out, so the page is not given the whole list again.
    EXPECT_EQ(shell.trace(), Trace{"patchFiles 0 -1"});
}

TEST_F(BridgeTest, RemovalDuringARunDropsThatResult) {
    // The worker is held in a.jpg, which leaves b.jpg listed but not yet reached when it is
    // removed.
    blocked = {"a.jpg"};
    std::string a = file("a.jpg").string(), b = file("b.jpg").string(), c = file("c.jpg").string();
    api->add_files(json_list({a, b, c}));
    wait_parked(1);
    api->remove_file(b);
    release();
    ASSERT_TRUE(shell.wait_finished());
    api->join_workers();
    EXPECT_EQ(row_paths(), (std::vector<std::string>{a, c}));
    for (auto& e : api->files_snapshot()) EXPECT_TRUE(e.info.has_value());
    // The total was fixed when the run began. The removed file still counts, so the progress
    // reaches its end.
    EXPECT_EQ(shell.trace().back(), "scanProgress 3/3 finished");
}

TEST_F(BridgeTest, ClearDuringARunLeavesTheListEmpty) {
    blocked = {"d.jpg"};
    std::string d = file("d.jpg").string(), e = file("e.jpg").string();
    api->add_files(json_list({d, e}));
    // At this point d.jpg is being read and e.jpg is still waiting, so the clear meets one file in
    // each state.
    wait_parked(1);
    api->clear_all();
    release();
    ASSERT_TRUE(shell.wait_finished());
    api->join_workers();
    EXPECT_TRUE(row_paths().empty());
    // The run still reports its progress, and nothing it read after the clear reaches the page.
    Trace t = shell.trace();
    // Rows pushed before the clear are legitimate, so the check for stray rows starts from this
    // push.
    auto cleared = std::find(t.begin(), t.end(), "patchFiles 0 cleared");
    ASSERT_NE(cleared, t.end());
    EXPECT_EQ(rows_pushed(t, static_cast<std::size_t>(cleared - t.begin())), 0);
    // The page needs this closing push even for an empty list, or its progress display would not
    // end.
    EXPECT_EQ(t.back(), "scanProgress 2/2 finished");
}

TEST_F(BridgeTest, ANewerRunTakesOverRowsLeftPending) {
    blocked = {"a.jpg"};
    std::string a = file("a.jpg").string(), b = file("b.jpg").string(), c = file("c.jpg").string();
    api->add_files(json_list({a, b}));
    // The first run is now inside a.jpg and has not reached b.jpg, so both rows are pending when
    // the second add arrives.
    wait_parked(1);
    api->add_files(json_list({c}));  // supersedes the first run while it is inside a.jpg
    release();
    ASSERT_TRUE(shell.wait_finished());
    api->join_workers();
    for (auto& e : api->files_snapshot()) EXPECT_TRUE(e.info.has_value()) << e.path;
    // The superseded run ended quietly: only the newer run announced its end.
    int finished = 0;
    // Adds 1 for each line with that ending. Two would mean that the superseded run had also
    // announced an end.
    for (auto& line : shell.trace()) finished += line.ends_with("finished");
    EXPECT_EQ(finished, 1);
}

TEST_F(BridgeTest, OverlappingAddsNeverListAPathTwice) {
    std::vector<std::string> paths;
    for (int i = 0; i < 40; ++i) paths.push_back(file("f" + std::to_string(i) + ".jpg").string());
    std::vector<std::thread> adders;
    // Four threads add the same 40 paths at once. Checking for a known path and listing it must be
    // one step, or two threads could both find it missing.
    for (int t = 0; t < 4; ++t) adders.emplace_back([&] { api->add_files(json_list(paths)); });
    for (auto& t : adders) t.join();
    api->join_workers();
    auto rows = row_paths();
    EXPECT_EQ(rows.size(), 40u);
    // 40 rows and 40 different paths together mean that none is doubled and none is lost.
    EXPECT_EQ(std::set<std::string>(rows.begin(), rows.end()).size(), 40u);
}

TEST_F(BridgeTest, FailedInspectionBecomesAnUnreadableCard) {
    std::string bad = file("broken.bad").string();
    api->add_files(json_list({bad}));
    ASSERT_TRUE(shell.wait_finished());
    api->join_workers();
    Json card = api->_card_vm(api->files_snapshot().at(0));
    EXPECT_EQ(card["ok"], false);
    EXPECT_EQ(card["category"], "unknown");
    // The text in brackets is the reason the failed inspection gave. The row stays in the list as
    // a card without picture or fields.
    EXPECT_EQ(card["message"], "Couldn't read this file (boom).");
    EXPECT_TRUE(card["thumb"].is_null());
    EXPECT_TRUE(card["fields"].empty());
}

TEST_F(BridgeTest, CardModelCarriesScrubOutcome) {
    // Built by hand and never added to the list: the card is made from the entry passed in.
    app::FileEntry e;
    e.path = "/x/pic.jpg";
    e.info = fake_inspect(e.path);
    e.thumb = "data:image/png;base64,QQ==";
    Json card = api->_card_vm(e);
    EXPECT_EQ(card["sizeh"], engine::human_size(2048));
    EXPECT_EQ(card["groups"], Json({{"Location", 1}}));
    EXPECT_EQ(card["fields"][0]["key"], "GPS position");
    // The card hands on the stored text as it is, whatever its form.
    EXPECT_EQ(card["thumb"], "data:image/png;base64,QQ==");
    // With no result yet, both keys are absent rather than false or empty, so their presence alone
    // tells that a clean was tried.
    EXPECT_FALSE(card.contains("scrubbed"));
    EXPECT_FALSE(card.contains("scrubError"));

    // A default result is a failure without a message, which brings up the general text. A
    // message, when there is one, takes its place.
    e.result = engine::ScrubResult{};
    EXPECT_EQ(api->_card_vm(e)["scrubError"], "Scrub failed");
    e.result->message = "Disk full";
    EXPECT_EQ(api->_card_vm(e)["scrubError"], "Disk full");

    engine::ScrubResult ok;
    ok.ok = true;
    ok.out_name = "pic (scrubbed).jpg";
    ok.out_path = "/x/pic (scrubbed).jpg";
    ok.removed = 4;
    ok.sensitive_removed = 1;
    ok.kept = 2;
    ok.size = 1000;
    e.result = ok;
    card = api->_card_vm(e);
    EXPECT_EQ(card["scrubbed"], true);
    // The whole object is compared, so a key added to the result, or a renamed one, has to be
    // entered here too. Fields not set above appear with their defaults, and the size goes out as
    // readable text.
    EXPECT_EQ(card["result"], Json({{"outName", "pic (scrubbed).jpg"},
                                    {"outPath", "/x/pic (scrubbed).jpg"},
                                    {"removed", 4},
                                    {"sensitiveRemoved", 1},
                                    {"kept", 2},
                                    {"sizeh", engine::human_size(1000)},
                                    {"inPlace", false},
                                    {"backupName", ""},
                                    {"backupPath", ""},
                                    {"gpsOnly", false},
                                    {"checked", false},
                                    {"note", ""},
                                    {"keptFields", Json::array()},
                                    {"sensitiveKept", 0}}));
}

}  // namespace
}  // namespace quietfile::testing
