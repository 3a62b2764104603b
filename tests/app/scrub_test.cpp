// Cleaning from the window: single cleans, batches, read-only folders, the notices and their
// order, and two cleans of one file at once. Real MP3 files through the real engine.
#include <chrono>
#include <thread>

#include "engine/formats/id3/id3.h"
#include "tests/app/bridge_fixture.h"

namespace quietfile::testing {
namespace {

using app::Json;
using Trace = std::vector<std::string>;
namespace qe = quietfile::engine;

// These bytes serve twice: as the audio part of every test file, and as the exact content expected
// of a clean copy, since cleaning must remove the tag and leave the audio untouched.
qe::Bytes audio_frames() {
    qe::Bytes a(421, 0);  // one MPEG frame header, then silence
    a[0] = 0xFF;
    a[1] = 0xFB;
    a[2] = 0x90;
    return a;
}

// An MP3 whose ID3 tag carries `fields` text frames, so cleaning it removes that many fields.
fs::path mp3(const fs::path& dir, const std::string& name, int fields) {
    // There are five frame names, so `fields` must be from 0 to 5; a larger value would read past
    // the end of this array.
    static const char* IDS[] = {"TPE1", "TSSE", "TIT2", "TALB", "TCON"};
    qe::Bytes frames;
    for (int i = 0; i < fields; ++i) {
        qe::Bytes f = qe::_text(IDS[i], "value");
        frames.insert(frames.end(), f.begin(), f.end());
    }
    qe::Bytes file = qe::id3_tag(frames);
    qe::Bytes audio = audio_frames();
    file.insert(file.end(), audio.begin(), audio.end());
    // Callers can name a folder that does not exist yet. Calling again with the same name replaces
    // the file, which the test for a file changed on disk uses.
    fs::create_directories(dir);
    write_bytes(dir / name, file);
    return dir / name;
}

// A folder that the system refuses to write to even for root: a read-only bind mount of `src`.
class ReadOnlyDir {
  public:
    explicit ReadOnlyDir(const fs::path& root) : src(root / "ro-src"), dst(root / "ro") {
        fs::create_directories(src);
        fs::create_directories(dst);
    }
    // Mounts; afterwards files appear under `dst` read-only. Empty on success, else why not.
    std::string mount() {
        std::string out;
        // The command's error output is joined to its normal output so that the skip message can
        // say why the mount was refused.
        if (run_command("mount --bind '" + src.string() + "' '" + dst.string() + "' 2>&1", &out) != 0)
            return "cannot bind-mount: " + out;
        // Set before the remount, not after it: if the second command fails, the plain bind mount
        // already exists and the destructor still has to undo it.
        mounted_ = true;
        if (run_command("mount -o remount,ro,bind '" + dst.string() + "' 2>&1", &out) != 0)
            return "cannot remount read-only: " + out;
        // Success of both commands is not taken as proof; the engine's own check must also find
        // the folder unwritable, since that is what the tests depend on.
        if (qe::_dir_writable(dst)) return "the read-only mount still takes writes";
        return "";
    }
    ~ReadOnlyDir() {
        if (mounted_) run_command("umount '" + dst.string() + "' 2>/dev/null");
    }
    fs::path src, dst;

  private:
    bool mounted_ = false;
};

// Runs the bridge with the real engine behind a gate. A test calls hold_next(), starts a clean on
// another thread, calls wait_held(), checks what the bridge does meanwhile, and then calls
// let_go(). The wrapper also counts how many cleans of the same path overlap.
class ScrubTest : public BridgeTest {
  protected:
    void customize(app::Services& s) override {
        s.inspect = [](const std::string& p) { return qe::inspect(p); };
        s.scrub = [this](const std::string& p, const qe::ScrubOptions& o) {
            {
                // The lock covers only the bookkeeping in this block. It is released before the
                // engine runs, because holding it there would serialise the cleans and hide the
                // very overlap that is being counted.
                std::unique_lock<std::mutex> g(hold_m_);
                int now = ++running_[p];
                max_running_ = std::max(max_running_, now);
                if (hold_next_) {
                    // Clearing the request at once means only one clean is held; later ones pass
                    // straight through, even while the first still waits.
                    hold_next_ = false;
                    held_ = true;
                    hold_cv_.notify_all();
                    // Waiting releases the mutex, so other cleans can be counted and let_go() can
                    // get in. The predicate also covers wake-ups that were meant for wait_held(),
                    // which shares this condition variable.
                    hold_cv_.wait(g, [&] { return !held_; });
                }
            }
            qe::ScrubResult r = qe::scrub(p, o);
            std::lock_guard<std::mutex> g(hold_m_);
            --running_[p];
            return r;
        };
    }

    void TearDown() override {
        // A clean still held when a test ends must be released first, or the base teardown could
        // wait for a worker that never finishes.
        let_go();
        BridgeTest::TearDown();
    }

    // Adds the files, waits for their inspection and forgets the pushes it made.
    std::vector<std::string> load(const std::vector<fs::path>& files) {
        std::vector<std::string> paths;
        // Paths are normalised as the bridge does it, so the returned strings can be compared with
        // the `path` of the listed entries.
        for (auto& f : files) paths.push_back(app::API::normalize(f.string()));
        shell.clear();
        api->add_files(json_list(paths));
        EXPECT_TRUE(shell.wait_finished());
        // The finishing push can arrive before the workers have ended. Joining them before the
        // clear keeps a late push out of the trace that the test checks next.
        api->join_workers();
        shell.clear();
        return paths;
    }

    Json card(const std::string& path) {
        for (auto& e : api->files_snapshot())
            if (e.path == path) return api->_card_vm(e);
        // An unlisted path gives a JSON null, so a check on one of its fields fails by comparison
        // instead of crashing.
        return nullptr;
    }

    std::vector<Push> progress() {
        std::vector<Push> out;
        for (auto& p : shell.pushes())
            if (p.fn == "scanProgress") out.push_back(p);
        return out;
    }

    // The next clean waits inside the engine call until let_go().
    void hold_next() {
        // Call this before the clean starts, and run that clean on another thread: on the test's
        // own thread it would block with nobody left to call let_go().
        std::lock_guard<std::mutex> g(hold_m_);
        hold_next_ = true;
    }
    void wait_held() {
        std::unique_lock<std::mutex> g(hold_m_);
        // The time limit turns a clean that never reaches the engine into a failure instead of a
        // hang. ASSERT leaves only this helper, so the calling test carries on after such a
        // failure.
        ASSERT_TRUE(hold_cv_.wait_for(g, std::chrono::seconds(10), [&] { return held_; }));
    }
    void let_go() {
        {
            std::lock_guard<std::mutex> g(hold_m_);
            held_ = false;
            // A request that no clean has used yet is withdrawn too, so it cannot catch a later
            // clean by surprise.
            hold_next_ = false;
        }
        hold_cv_.notify_all();
    }
    int max_running() {
        std::lock_guard<std::mutex> g(hold_m_);
        return max_running_;
    }

    fs::path dir() { return tmp / "files"; }

  private:
    std::mutex hold_m_;
    std::condition_variable hold_cv_;
    bool hold_next_ = false, held_ = false;
    // Counted per path: two different files being cleaned at once leave the maximum at 1, and only
    // an overlap on the same file raises it to 2.
    std::map<std::string, int> running_;
    int max_running_ = 0;
};

// A macro and not a function, because GTEST_SKIP returns from the function it stands in and has to
// leave the test body itself. The do/while makes it act as one statement.
#define MOUNT_READ_ONLY(ro)                                                 \
    do {                                                                    \
        std::string why_ = (ro).mount();                                    \
        if (!why_.empty()) GTEST_SKIP() << "no read-only folder: " << why_; \
    } while (0)

TEST_F(ScrubTest, SingleCleanWritesTheCopyThenPushesListAndNotice) {
    struct Case {
        int fields;
        bool in_place;
        std::string notice;
    };
    // One field takes the singular wording and three the plural. The third case is numbered 2 by
    // the counter below, which is why its backup is called song2.
    const Case cases[] = {
        {1, false, "Cleaned — 1 hidden field removed"},
        {3, false, "Cleaned — 3 hidden fields removed"},
        {2, true, "Cleaned — 2 hidden fields removed · backup: song2 (original).mp3"},
    };
    int n = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.notice);
        std::string name = "song" + std::to_string(n++) + ".mp3";
        fs::path src = mp3(dir(), name, c.fields);
        qe::Bytes original = read_bytes(src);
        std::string path = load({src})[0];
        api->set_option("in_place", c.in_place);

        // Going through call() exercises the dispatch by name that the page uses. The answer is a
        // JSON value holding a string, which must be taken out and parsed again.
        Json r = Json::parse(api->call("scrub_file", Json::array({path})).get<std::string>());
        ASSERT_EQ(r["ok"], true) << r.dump();
        // The whole trace is compared, so the order counts: the list is updated before the notice
        // appears, and nothing else is pushed.
        EXPECT_EQ(shell.trace(), (Trace{"patchFiles 1", "showToast ok: " + c.notice}));
        EXPECT_EQ(r["removed"], c.fields);
        EXPECT_EQ(read_bytes(r["out_path"].get<std::string>()), audio_frames());
        Json cr = card(path)["result"];
        EXPECT_EQ(cr["outPath"], r["out_path"]);
        EXPECT_EQ(cr["inPlace"], c.in_place);
        if (c.in_place) {
            EXPECT_EQ(r["out_path"], path);
            // In place, the cleaned bytes take over the original path, and the untouched original
            // lives on under the backup name.
            EXPECT_EQ(read_bytes(dir() / "song2 (original).mp3"), original);
        } else {
            EXPECT_EQ(r["out_name"], fs::path(name).stem().string() + " (scrubbed).mp3");
            EXPECT_EQ(read_bytes(src), original);
        }
        shell.clear();
    }
}

// The stored choices shape the clean: a random name for a copy (the card names it), and none
// while in-place is on, where the replaced file keeps its own name.
TEST_F(ScrubTest, StoredChoicesReachTheCleanAndRandomNamesWaitWhileInPlace) {
    fs::path src = mp3(dir(), "IMG_Paris.mp3", 2);
    std::string path = load({src})[0];
    api->set_option("random_names", true);
    api->set_option("keep_file_dates", true);
    Json r = Json::parse(api->scrub_file(path));
    ASSERT_EQ(r["ok"], true) << r.dump();
    EXPECT_EQ(r["random_names"], true);
    EXPECT_EQ(r["keep_file_dates"], true);
    const std::string name = r["out_name"];
    // Sixteen characters of random name plus the four of ".mp3".
    EXPECT_EQ(name.size(), 16u + 4u) << name;
    EXPECT_EQ(name.find("Paris"), std::string::npos);
    EXPECT_EQ(card(path)["result"]["outName"], name);

    api->set_option("in_place", true);
    r = Json::parse(api->scrub_file(path));
    ASSERT_EQ(r["ok"], true) << r.dump();
    // The stored option is still on; the result reports what was applied to this clean, not what
    // is stored.
    EXPECT_EQ(r["random_names"], false);
    EXPECT_EQ(r["out_path"], path);
    EXPECT_EQ(r["backup_name"], "IMG_Paris (original).mp3");
}

TEST_F(ScrubTest, RowsThatCannotBeCleanedAreRefusedOrReportTheirError) {
    fs::path gone = mp3(dir(), "gone.mp3", 2);
    fs::path text = dir() / "notes.txt";
    write_text(text, "plain");
    auto paths = load({gone, text});

    // Not in the list: nothing at all.
    EXPECT_EQ(Json::parse(api->scrub_file((dir() / "other.mp3").string())), Json({{"ok", false}}));
    EXPECT_TRUE(shell.trace().empty());

    // The text file is listed but of a type that cannot be cleaned. Unlike the unlisted path, it
    // gets a notice, though its card is not updated.
    EXPECT_EQ(Json::parse(api->scrub_file(paths[1])), Json({{"ok", false}}));
    EXPECT_EQ(shell.trace(), Trace{"showToast warn: Quietfile can't clean this file type yet"});
    shell.clear();

    // The file went away after it was read: it is read again, and the reader's message shows on
    // the card and as an error.
    fs::remove(gone);
    Json r = Json::parse(api->scrub_file(paths[0]));
    EXPECT_EQ(r["ok"], false);
    EXPECT_EQ(shell.trace(), (Trace{"patchFiles 1", "showToast error: That file isn't there anymore."}));
    EXPECT_EQ(card(paths[0])["ok"], false);
    EXPECT_EQ(card(paths[0])["message"], "That file isn't there anymore.");
    // A failed clean does not count towards the rating prompt.
    EXPECT_EQ(api->pref("rate_count"), 0);
}

TEST_F(ScrubTest, ReadOnlyFolderAsksForAnotherFolder) {
    ReadOnlyDir ro(tmp.path());
    // The file is written through `src` before mounting, and afterwards reached through `dst`,
    // where nothing can be created.
    fs::path src = mp3(ro.src, "voice.mp3", 2);
    qe::Bytes original = read_bytes(src);
    MOUNT_READ_ONLY(ro);
    std::string path = load({ro.dst / "voice.mp3"})[0];

    // Cancelled: the row keeps the failed attempt, which the card shows.
    Json r = Json::parse(api->scrub_file(path));
    EXPECT_EQ(r["code"], "dest_readonly");
    // No folder answer has been set yet, which stands for the user cancelling the prompt.
    EXPECT_EQ(shell.folder_asks.load(), 1);
    EXPECT_EQ(
        shell.trace(),
        (Trace{"showToast warn: Cancelled — pick a writable folder to save the clean copy", "patchFiles 1"}));
    EXPECT_EQ(card(path)["scrubError"], r["message"]);
    shell.clear();

    // A chosen folder that is read-only as well: the failure shows on the card only.
    shell.folder_answer = ro.dst.string();
    r = Json::parse(api->scrub_file(path));
    EXPECT_EQ(r["code"], "dest_readonly");
    EXPECT_EQ(shell.trace(), Trace{"patchFiles 1"});
    shell.clear();

    // In-place mode too gets a separate clean copy in the chosen folder; the source stays.
    fs::path out = tmp / "out";
    fs::create_directories(out);
    shell.folder_answer = out.string();
    api->set_option("in_place", true);
    r = Json::parse(api->scrub_file(path));
    ASSERT_EQ(r["ok"], true) << r.dump();
    // The option asks for in-place, but the result says false: the read-only source cannot be
    // replaced, so this clean falls back to a copy.
    EXPECT_EQ(r["in_place"], false);
    EXPECT_EQ(fs::path(r["out_path"].get<std::string>()), out / "voice (scrubbed).mp3");
    EXPECT_EQ(read_bytes(out / "voice (scrubbed).mp3"), audio_frames());
    EXPECT_EQ(read_bytes(ro.dst / "voice.mp3"), original);
    EXPECT_EQ(list_dir(ro.src), std::vector<std::string>{"voice.mp3"});
    EXPECT_EQ(shell.trace(), (Trace{"patchFiles 1", "showToast ok: Cleaned — 2 hidden fields removed"}));
}

TEST_F(ScrubTest, BatchesOfMoreThanThreeShowProgress) {
    // Three and four lie on either side of the limit: a batch of three runs without progress
    // pushes, one of four reports each file.
    for (int count : {3, 4}) {
        SCOPED_TRACE(count);
        api->clear_all();
        std::vector<fs::path> files;
        for (int i = 0; i < count; ++i)
            files.push_back(mp3(dir() / std::to_string(count), "t" + std::to_string(i) + ".mp3", 2));
        load(files);
        notified.clear();

        Json r = Json::parse(api->scrub_all());
        EXPECT_EQ(r, Json({{"ok", true}, {"count", count}, {"failed", 0}, {"skipped", 0}}));
        std::string notice = "showToast ok: Cleaned " + std::to_string(count) + " files — " +
                             std::to_string(2 * count) + " hidden fields removed";
        std::string list = "patchFiles " + std::to_string(count);
        if (count == 3) {
            EXPECT_EQ(shell.trace(), (Trace{list, notice}));
        } else {
            // Four steps for four files, then one more 4/4 once the batch is over. That last push
            // carries no label, only the two numbers, as checked below.
            EXPECT_EQ(shell.trace(), (Trace{"scanProgress 1/4", "scanProgress 2/4", "scanProgress 3/4",
                                            "scanProgress 4/4", "scanProgress 4/4", list, notice}));
            auto steps = progress();
            for (int i = 0; i < 4; ++i) EXPECT_EQ(steps[i].payload["label"], "Cleaning");
            EXPECT_EQ(steps[4].payload, Json({{"done", 4}, {"total", 4}}));
        }
        EXPECT_EQ(notified, std::vector<std::string>{"Quietfile: Quietfile cleaned " + std::to_string(count) +
                                                     " files"});
        for (auto& f : files)
            EXPECT_TRUE(fs::exists(f.parent_path() / (f.stem().string() + " (scrubbed).mp3")));
        shell.clear();
    }
    // Each batch is one action, whatever it cleaned.
    EXPECT_EQ(api->pref("rate_count"), 2);
    EXPECT_EQ(api->pref("tip_count"), 2);
}

TEST_F(ScrubTest, MixedBatchNamesCleanedFailedAndSkipped) {
    ReadOnlyDir ro(tmp.path());
    mp3(ro.src, "r1.mp3", 2);
    mp3(ro.src, "r2.mp3", 2);
    MOUNT_READ_ONLY(ro);
    fs::path good = mp3(dir(), "good.mp3", 1), gone = mp3(dir(), "gone.mp3", 2);
    // Four rows for three outcomes: one is cleaned, one fails because it is removed next, and two
    // are skipped because the folder prompt is cancelled.
    load({good, gone, ro.dst / "r1.mp3", ro.dst / "r2.mp3"});
    fs::remove(gone);

    Json r = Json::parse(api->scrub_all());
    EXPECT_EQ(r, Json({{"ok", true}, {"count", 1}, {"failed", 1}, {"skipped", 2}}));
    // Two rows sit in a read-only folder, but the batch asks for a folder only once.
    EXPECT_EQ(shell.folder_asks.load(), 1);
    // Skipped rows make no progress step.
    EXPECT_EQ(
        shell.trace(),
        (Trace{"scanProgress 1/4", "scanProgress 2/4", "scanProgress 4/4", "patchFiles 2",
               "showToast ok: Cleaned 1 file — 1 hidden field removed · 1 couldn't be cleaned · 2 skipped "
               "(read-only folder)"}));
    EXPECT_EQ(shell.pushes().back().payload["stay"], true);  // files were left behind
    EXPECT_TRUE(notified.empty());
    shell.clear();

    // The skipped rows are still to clean; the cleaned one is not, and the failed one waits for
    // its own Scrub button rather than failing again in every batch.
    shell.folder_answer = (tmp / "files").string();
    // The missing file is put back, so if the batch leaves it out, that is due to its recorded
    // failure and not to the file being absent.
    mp3(dir(), "gone.mp3", 2);
    r = Json::parse(api->scrub_all());
    // The two are r1 and r2, now written to the chosen folder.
    EXPECT_EQ(r, Json({{"ok", true}, {"count", 2}, {"failed", 0}, {"skipped", 0}}));
    EXPECT_TRUE(fs::exists(dir() / "r1 (scrubbed).mp3"));
    // A second clean of good.mp3 would have taken this numbered name, so its absence shows the row
    // was left out.
    EXPECT_FALSE(fs::exists(dir() / "good (scrubbed 2).mp3"));
    EXPECT_FALSE(fs::exists(dir() / "gone (scrubbed).mp3"));
    EXPECT_EQ(Json::parse(api->scrub_file(app::API::normalize((dir() / "gone.mp3").string())))["ok"], true);
}

// Closing during a batch asks the page first; stopping lets the file being written finish, cleans
// no further file, leaves nothing of the program's beside the files, and then closes.
TEST_F(ScrubTest, CloseWhileCleaningAsksAndStoppingEndsTheBatchCleanly) {
    std::vector<fs::path> files;
    for (int i = 0; i < 5; ++i) files.push_back(mp3(dir(), "f" + std::to_string(i) + ".mp3", 2));
    load(files);
    EXPECT_TRUE(api->_on_close_requested());  // nothing runs: the window may close at once
    EXPECT_TRUE(shell.trace().empty());

    // The request comes before the thread starts; otherwise the batch could pass the gate before
    // the hold is set.
    hold_next();
    std::string answer;
    // scrub_all() blocks until the batch ends, so it needs its own thread. `answer` is read only
    // after join(), which makes the access free of a race.
    std::thread batch([&] { answer = api->scrub_all(); });
    wait_held();
    EXPECT_TRUE(api->cleaning());
    EXPECT_FALSE(api->_on_close_requested());
    EXPECT_EQ(shell.trace().back(), "confirmClose");
    EXPECT_EQ(api->call("stop_and_close", Json::array()), "ok");
    EXPECT_EQ(shell.close_calls.load(), 0);  // the file being written comes first
    let_go();
    batch.join();

    // One of five files was in the engine when the stop came, so it is finished and 5 - 1 = 4 are
    // reported as stopped, apart from failed and skipped.
    EXPECT_EQ(Json::parse(answer),
              Json({{"ok", true}, {"count", 1}, {"failed", 0}, {"skipped", 0}, {"stopped", 4}}));
    EXPECT_EQ(shell.close_calls.load(), 1);
    Push notice = shell.pushes().back();
    EXPECT_EQ(notice.payload["msg"], "Cleaned 1 file — 2 hidden fields removed · Stopped — 4 not cleaned");
    EXPECT_EQ(notice.payload["stay"], true);
    // Directory iteration has no fixed order; the set sorts the names, and the exact comparison
    // also catches any stray temporary file.
    std::set<std::string> names;
    for (auto& f : fs::directory_iterator(dir())) names.insert(f.path().filename().string());
    EXPECT_EQ(names,
              (std::set<std::string>{"f0 (scrubbed).mp3", "f0.mp3", "f1.mp3", "f2.mp3", "f3.mp3", "f4.mp3"}));
    EXPECT_TRUE(api->_on_close_requested());  // once stopped, a close goes through
}

// A file rewritten after it was read is read again before it is cleaned: the card and the clean
// follow what it holds now.
TEST_F(ScrubTest, FileChangedOnDiskIsReadAgainBeforeItIsCleaned) {
    fs::path f = mp3(dir(), "song.mp3", 1);
    std::string path = load({f})[0];
    ASSERT_EQ(card(path)["fields"].size(), 1u);
    mp3(dir(), "song.mp3", 3);
    // The time is moved ahead by five seconds so that the change shows even where file times are
    // coarse and both writes would get the same stamp.
    fs::last_write_time(f, fs::last_write_time(f) + std::chrono::seconds(5));

    Json r = Json::parse(api->scrub_file(path));
    EXPECT_EQ(r["ok"], true);
    // Three is the count of the rewritten file; a clean relying on the first reading would have
    // reported one.
    EXPECT_EQ(r["removed"], 3);
    EXPECT_EQ(card(path)["fields"].size(), 3u);
    EXPECT_EQ(shell.trace().back(), "showToast ok: Cleaned — 3 hidden fields removed");
}

TEST_F(ScrubTest, BatchThatCleansNothingNamesWhy) {
    fs::path gone = mp3(dir(), "gone.mp3", 2);
    load({gone});
    fs::remove(gone);
    Json r = Json::parse(api->scrub_all());
    EXPECT_EQ(r, Json({{"ok", false}, {"count", 0}, {"failed", 1}, {"skipped", 0}}));
    EXPECT_EQ(shell.trace(),
              (Trace{"patchFiles 1",
                     "showToast error: Nothing could be cleaned · That file isn't there anymore."}));
    shell.clear();
    // The row failed for a reason of its own: no batch takes it again.
    api->scrub_all();
    EXPECT_EQ(shell.trace(), Trace{"showToast warn: Nothing left to clean"});
}

TEST_F(ScrubTest, CleanReadsItsOutputAgainAndInPlaceRefreshesTheRow) {
    struct Case {
        bool in_place;
        std::string out_name;
    };
    for (const Case& c : {Case{false, "copy (scrubbed).mp3"}, Case{true, "place.mp3"}}) {
        SCOPED_TRACE(c.out_name);
        std::string path = load({mp3(dir(), c.in_place ? "place.mp3" : "copy.mp3", 2)})[0];
        const int sensitive = card(path)["sensitiveCount"].get<int>();
        // Without a sensitive field to begin with, the later comparison of counts would hold for
        // both modes and prove nothing.
        ASSERT_GT(sensitive, 0);
        api->set_option("in_place", c.in_place);
        ASSERT_EQ(Json::parse(api->scrub_file(path))["ok"], true);
        Json cv = card(path);
        EXPECT_EQ(cv["result"]["outName"], c.out_name);
        // "checked" together with an empty keptFields says the output was read again and nothing
        // was found, as opposed to never having been looked at.
        EXPECT_EQ(cv["result"]["checked"], true);
        EXPECT_EQ(cv["result"]["keptFields"], Json::array());
        EXPECT_EQ(cv["result"]["sensitiveKept"], 0);
        // A copy leaves the source as it was; in place the card shows the replaced file.
        EXPECT_EQ(cv["fields"].size(), c.in_place ? 0u : 2u);
        EXPECT_EQ(cv["sensitiveCount"], c.in_place ? 0 : sensitive);
        EXPECT_EQ(cv["path"], path);
        api->clear_all();
    }
}

// Counts the window's own reads of clean copies.
class CopyReadTest : public ScrubTest {
  protected:
    void customize(app::Services& s) override {
        // The base version runs first to install the real engine and the gate; this one then adds
        // the counter on top.
        ScrubTest::customize(s);
        s.inspect_copy = [this](const std::string& p) {
            ++copy_reads;
            return qe::inspect_copy(p);
        };
    }
    // Atomic because the bridge may call the service from one of its worker threads while the test
    // reads it.
    std::atomic<int> copy_reads{0};
};

TEST_F(CopyReadTest, TheEnginesReadOfTheCopyListsWhatStayedWithoutASecondRead) {
    std::vector<std::string> paths = load({mp3(dir(), "a.mp3", 2), mp3(dir(), "b.mp3", 3)});
    ASSERT_EQ(Json::parse(api->scrub_file(paths[0]))["ok"], true);
    // The first row is already clean, so this batch handles only b.mp3. A single clean and a batch
    // are thus both covered by the count at the end.
    ASSERT_EQ(Json::parse(api->scrub_all())["ok"], true);
    for (auto& p : paths) {
        Json cv = card(p);
        EXPECT_EQ(cv["result"]["checked"], true) << p;
        EXPECT_EQ(cv["result"]["keptFields"], Json::array()) << p;
    }
    EXPECT_EQ(copy_reads.load(), 0);
}

// A clean that the engine reports done while its output still carries the sensitive field.
class KeptTest : public BridgeTest {
  protected:
    void customize(app::Services& s) override {
        s.scrub = [](const std::string& p, const qe::ScrubOptions& o) {
            qe::ScrubResult r;
            r.ok = true;
            r.out_path = p + ".clean";
            r.out_name = fs::path(r.out_path).filename().string();
            // One field before, the same one after, and that one kept: nothing was removed.
            r.before = r.after = r.kept = 1;
            r.in_place = o.in_place;
            return r;
        };
    }
};

TEST_F(KeptTest, SensitiveFieldsKeptAreListedAndNeverASuccess) {
    for (const std::string mode : {"gps_only", "everything"}) {
        SCOPED_TRACE(mode);
        api->clear_all();
        std::string path = app::API::normalize(file(mode + ".jpg").string());
        api->add_files(json_list({path}));
        ASSERT_TRUE(shell.wait_finished());
        api->join_workers();
        api->set_option("mode", mode);
        shell.clear();
        api->scrub_file(path);
        // The wording depends on the mode: with location only, other fields are meant to stay,
        // while with everything a kept sensitive field is a shortfall. Both are warnings, not an
        // "ok" notice.
        std::string notice = mode == "gps_only" ? "Nothing removed — location only keeps the rest"
                                                : "Nothing sensitive was removed";
        EXPECT_EQ(shell.trace(), (Trace{"patchFiles 1", "showToast warn: " + notice}));
        Json result;
        // The list was cleared and holds one row, so the value left after the loop is that row's
        // result.
        for (auto& e : api->files_snapshot()) result = api->_card_vm(e)["result"];
        EXPECT_EQ(result["gpsOnly"], mode == "gps_only");
        EXPECT_EQ(result["sensitiveKept"], 1);
        EXPECT_EQ(result["keptFields"], Json::array({{{"group", "Location"},
                                                      {"key", "GPS position"},
                                                      {"value", "52.1, 4.3"},
                                                      {"sensitive", true}}}));
    }
}

TEST_F(KeptTest, RevealSaysWhenNoFileManagerAnswered) {
    fs::path f = file("a.jpg");
    api->add_files(json_list({f.string()}));
    ASSERT_TRUE(shell.wait_finished());
    api->join_workers();
    EXPECT_EQ(api->call("reveal_path", Json::array({f.string()})), "ok");
    file_manager_works = false;
    EXPECT_EQ(api->call("reveal_path", Json::array({f.string()})), "failed");
    // The file manager is still set to fail, so "ok" here means the path was dropped before any
    // file manager was asked.
    EXPECT_EQ(api->call("reveal_path", Json::array({(tmp / "missing.jpg").string()})), "ok");
}

TEST_F(ScrubTest, ReadOnlyBatchesWithoutAFolderCleanNothing) {
    ReadOnlyDir ro(tmp.path());
    mp3(ro.src, "a.mp3", 2);
    mp3(ro.src, "b.mp3", 2);
    MOUNT_READ_ONLY(ro);
    load({ro.dst / "a.mp3", ro.dst / "b.mp3"});

    // The folder prompt cancelled: both skipped.
    Json r = Json::parse(api->scrub_all());
    EXPECT_EQ(r, Json({{"ok", false}, {"count", 0}, {"failed", 0}, {"skipped", 2}}));
    // Skipped rows do not change, so no patchFiles push comes before the notice.
    EXPECT_EQ(shell.trace(), (Trace{"showToast warn: Skipped — those files are in a read-only folder"}));
    shell.clear();

    // In place, no folder is asked for and the engine refuses each file.
    api->set_option("in_place", true);
    r = Json::parse(api->scrub_all());
    EXPECT_EQ(r, Json({{"ok", false}, {"count", 0}, {"failed", 2}, {"skipped", 0}}));
    // Still the one request from the first batch: the in-place batch asked for nothing, and its
    // two rows count as failed instead of skipped.
    EXPECT_EQ(shell.folder_asks.load(), 1);
    EXPECT_EQ(shell.trace(), (Trace{"patchFiles 2", "showToast error: Nothing could be cleaned"}));
    EXPECT_EQ(list_dir(ro.src), (std::vector<std::string>{"a.mp3", "b.mp3"}));
    EXPECT_EQ(api->pref("rate_count"), 0);
}

TEST_F(ScrubTest, ChosenFolderTakesOnlyTheCopiesOfReadOnlyRows) {
    ReadOnlyDir ro(tmp.path());
    mp3(ro.src, "ro.mp3", 2);
    MOUNT_READ_ONLY(ro);
    fs::path rw = mp3(dir(), "rw.mp3", 1);
    fs::path out = tmp / "out";
    fs::create_directories(out);
    shell.folder_answer = out.string();
    load({ro.dst / "ro.mp3", rw});

    Json r = Json::parse(api->scrub_all());
    EXPECT_EQ(r, Json({{"ok", true}, {"count", 2}, {"failed", 0}, {"skipped", 0}}));
    // The chosen folder receives only the copy whose source folder is read-only; the other copy
    // goes beside its own source.
    EXPECT_EQ(list_dir(out), std::vector<std::string>{"ro (scrubbed).mp3"});
    EXPECT_TRUE(fs::exists(dir() / "rw (scrubbed).mp3"));
    // Two fields from ro.mp3 and one from rw.mp3 make the three.
    EXPECT_EQ(shell.trace().back(), "showToast ok: Cleaned 2 files — 3 hidden fields removed");
}

TEST_F(ScrubTest, SelectionCleansOnlyItsRows) {
    auto paths = load({mp3(dir(), "a.mp3", 1), mp3(dir(), "b.mp3", 2)});

    // Text that does not parse, an object where a list is due, and an empty list all end the same
    // way, as a selection without rows.
    for (const char* bad : {"not json", "{\"a\": 1}", "[]"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(Json::parse(api->call("scrub_selected", Json::array({bad})).get<std::string>()),
                  Json({{"ok", false}, {"count", 0}}));
        EXPECT_EQ(shell.trace(), Trace{"showToast warn: Nothing left to clean"});
        shell.clear();
    }

    // The unlisted path is dropped silently: it appears neither as failed nor as skipped.
    Json r = Json::parse(api->scrub_selected(json_list({paths[1], (dir() / "unlisted.mp3").string()})));
    EXPECT_EQ(r, Json({{"ok", true}, {"count", 1}, {"failed", 0}, {"skipped", 0}}));
    EXPECT_EQ(shell.trace().back(), "showToast ok: Cleaned 1 file — 2 hidden fields removed");
    // A row that was not cleaned lacks the key altogether, so the page must not expect a false.
    EXPECT_FALSE(card(paths[0]).contains("scrubbed"));
    EXPECT_EQ(card(paths[1])["scrubbed"], true);
    shell.clear();

    // A batch over everything picks up only what the selection left, here the one field of a.mp3.
    r = Json::parse(api->scrub_all());
    EXPECT_EQ(r["count"], 1);
    EXPECT_EQ(shell.trace().back(), "showToast ok: Cleaned 1 file — 1 hidden field removed");
    shell.clear();
    api->scrub_all();
    EXPECT_EQ(shell.trace(), Trace{"showToast warn: Nothing left to clean"});
}

TEST_F(ScrubTest, TwoCleansOfOneFileNeverRunTogether) {
    std::string path = load({mp3(dir(), "busy.mp3", 2)})[0];
    hold_next();
    std::string first;
    std::thread t([&] { first = api->scrub_file(path); });
    wait_held();

    // While the first clean writes, a second one is refused and batches leave the row alone.
    EXPECT_EQ(Json::parse(api->scrub_file(path)), Json({{"ok", false}}));
    // The busy row is not a candidate at all, so the answer is that of an empty batch and carries
    // no failed or skipped counts.
    EXPECT_EQ(Json::parse(api->scrub_all()), Json({{"ok", false}, {"count", 0}}));
    EXPECT_EQ(shell.trace(), (Trace{"showToast warn: This file is being cleaned already",
                                    "showToast warn: Nothing left to clean"}));
    let_go();
    t.join();
    EXPECT_EQ(Json::parse(first)["ok"], true);
    // The wrapper saw at most one engine call for this path, so the refusals came before the
    // engine was reached.
    EXPECT_EQ(max_running(), 1);
    EXPECT_EQ(list_dir(dir()), (std::vector<std::string>{"busy (scrubbed).mp3", "busy.mp3"}));

    // Once it is done the row may be cleaned again, to the next free name.
    EXPECT_EQ(Json::parse(api->scrub_file(path))["out_name"], "busy (scrubbed 2).mp3");
}

TEST_F(ScrubTest, BatchLeavesARowThatASingleCleanHolds) {
    auto paths = load({mp3(dir(), "a.mp3", 1), mp3(dir(), "b.mp3", 1)});
    hold_next();
    std::thread t([&] { api->scrub_file(paths[0]); });
    wait_held();
    // Runs while a.mp3 is still held in the engine. The hold was used up by that clean, so b.mp3
    // passes the gate and the batch can finish on this thread.
    Json r = Json::parse(api->scrub_all());
    let_go();
    t.join();
    EXPECT_EQ(r, Json({{"ok", true}, {"count", 1}, {"failed", 0}, {"skipped", 0}}));
    // Both files were in the engine's wrapper at the same time, but the maximum is kept per path
    // and so stays at 1.
    EXPECT_EQ(max_running(), 1);
    EXPECT_EQ(list_dir(dir()),
              (std::vector<std::string>{"a (scrubbed).mp3", "a.mp3", "b (scrubbed).mp3", "b.mp3"}));
}

TEST_F(ScrubTest, FifthCleanBringsTheRatePromptBetweenListAndNotice) {
    // Both counters start one short of five. The clean takes the rating counter to 5 and brings
    // its prompt, while the tip counter at the same value brings none.
    api->store_pref("rate_count", 4);
    api->store_pref("tip_count", 4);
    std::string path = load({mp3(dir(), "a.mp3", 1)})[0];
    api->scrub_file(path);
    EXPECT_EQ(shell.trace(),
              (Trace{"patchFiles 1", "ratePrompt", "showToast ok: Cleaned — 1 hidden field removed"}));
    EXPECT_EQ(api->pref("rate_count"), 5);
}

TEST_F(ScrubTest, RevealShowsOnlyListedFilesThatExist) {
    fs::path f = mp3(dir(), "a.mp3", 1);
    fs::path gone = mp3(dir(), "gone.mp3", 1);
    fs::path other = mp3(dir(), "not listed.mp3", 1);
    std::string path = load({f, gone})[0];
    fs::remove(gone);
    api->scrub_file(path);
    std::string copy;
    for (auto& e : api->files_snapshot())
        if (e.path == path && e.result) copy = e.result->out_path;
    ASSERT_FALSE(copy.empty());
    // The page may name a listed file or its clean copy; nothing else, however real, is shown.
    for (const std::string& p :
         {std::string(), gone.string(), other.string(), dir().string(), f.string(), copy})
        EXPECT_EQ(api->call("reveal_path", Json::array({p})), "ok");
    EXPECT_EQ(revealed, (std::vector<std::string>{f.string(), copy}));
}

}  // namespace
}  // namespace quietfile::testing
