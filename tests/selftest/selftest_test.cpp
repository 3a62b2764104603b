// The whole self-check against the real engine and catalogues: its summary, its folder, the
// language it leaves behind, and the failure texts of the translation step.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdlib>
#include <optional>
#include <string>

#include "engine/io/path_text.h"
#include "engine/selfcheck/selftest.h"
#include "i18n/i18n.h"
#include "tests/support/support.h"

namespace fs = std::filesystem;
namespace qe = quietfile::engine;
namespace i18n = quietfile::i18n;
using quietfile::engine::utf8_of;
using quietfile::testing::list_dir;
using quietfile::testing::set_env;
using quietfile::testing::source_dir;
using quietfile::testing::TEMP_FOLDER_VARIABLE;
using quietfile::testing::TempDir;
using quietfile::testing::write_text;

namespace {

// Compared whole with both the returned summary and the printed report, so a change in wording or
// in the locale count fails two tests. Adjacent literals join with nothing between them, which is
// why each piece but the last ends in its own space.
const std::string SUMMARY =
    "selftest OK — image GPS/identity stripped, docx author blanked, comments+tracked-changes removed, "
    "mp3 ID3 stripped, mp4 GPS blanked losslessly, pdf producer blanked, flac tags stripped, wav broadcast "
    "chunks stripped, opus comments stripped, aiff text chunks stripped, mkv tags voided losslessly, avi "
    "camera chunks junked losslessly, svg editor traces and metadata removed, odt properties, changes, "
    "comments and printer removed, epub people, dates and tools removed, identifier kept, doc summary author "
    "blanked in place, zip members cleaned, comments+times+extra fields removed, tar members cleaned, "
    "owners+times reset, 13 locales load";

// Holds an environment variable at a value for one scope. Nested objects on the same variable
// unwind in reverse order, so an inner one puts back the outer one's value. The name is kept as a
// pointer, not copied, so it must outlive the object; string literals do.
class EnvVar {
  public:
    EnvVar(const char* name, const std::string& value) : name_(name) {
        // The old value is copied before the variable changes, because getenv's pointer need not
        // stay valid after that. An unset variable leaves old_ without a value, which is distinct
        // from one set to an empty string.
        if (const char* old = std::getenv(name)) old_ = old;
        set_env(name, value.c_str());
    }
    ~EnvVar() { set_env(name_, old_ ? old_->c_str() : nullptr); }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// A copy of the shipped catalogues that the engine reads instead of the real ones.
class LocalesCopy {
  public:
    // dir_ is a member, so its folder exists before this body runs. A copy without the recursive
    // option takes the files directly inside the folder and does not descend into subfolders.
    LocalesCopy() {
        fs::copy(source_dir() / "locales", dir_ / "locales");
        i18n::set_locales_dir_override(path());
    }
    // The body runs before dir_ is destroyed, so the override is cleared while the folder it names
    // is still held.
    ~LocalesCopy() { i18n::set_locales_dir_override({}); }
    fs::path path() const { return dir_.path() / "locales"; }

  private:
    TempDir dir_;
};

// Runs the self-check with the system's temporary folder pointed at a fresh folder.
struct SelfcheckRun {
    // Held as a member so that the files a run leaves can still be inspected after the constructor
    // returns.
    TempDir tmp;
    std::string summary;
    std::string failure;
    bool ok = false;

    // The variable is redirected only while this constructor runs; a test that starts the
    // self-check again must set it again. Only SelftestFailure becomes a recorded failure, while
    // another exception leaves the constructor and no object is made.
    SelfcheckRun() {
        EnvVar tmpdir(TEMP_FOLDER_VARIABLE, utf8_of(tmp.path()));
        try {
            summary = qe::selftest();
            // Reached only when selftest() returns, so a thrown failure leaves ok false and the
            // summary empty.
            ok = true;
        } catch (const qe::SelftestFailure& e) {
            failure = e.what();
        }
    }
    // Gives an empty path unless the temporary folder holds exactly one entry, so callers check
    // the count first.
    fs::path folder() const {
        auto names = list_dir(tmp.path());
        return names.size() == 1 ? tmp.path() / names[0] : fs::path();
    }
};

}  // namespace

TEST(Selftest, PassesAndLeavesItsFilesInItsOwnFolder) {
    LocalesCopy locales;
    SelfcheckRun run;
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_EQ(run.summary, SUMMARY);

    // Exactly one new folder, private, named with the prefix and a unique part.
    ASSERT_EQ(list_dir(run.tmp.path()).size(), 1u);
    fs::path folder = run.folder();
    std::string name = quietfile::engine::utf8_name(folder);
    // Searching backwards from position 0 can match only at the start: the result is 0 for the
    // prefix and npos otherwise.
    EXPECT_EQ(name.rfind("quietfile-selftest-", 0), 0u) << name;
    // The prefix has 19 characters and the unique part 6, so the whole name has 25.
    EXPECT_EQ(name.size(), std::string("quietfile-selftest-").size() + 6);
#ifndef _WIN32
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions; 0700 gives access to the owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
#endif

    // The fixtures and their clean copies stay behind.
    EXPECT_EQ(list_dir(folder), (std::vector<std::string>{"book (scrubbed).epub",
                                                          "book.epub",
                                                          "camera (scrubbed).avi",
                                                          "camera.avi",
                                                          "clip (scrubbed).mp4",
                                                          "clip.mp4",
                                                          "doc (scrubbed).pdf",
                                                          "doc.pdf",
                                                          "drawing (scrubbed).svg",
                                                          "drawing.svg",
                                                          "loop (scrubbed).aiff",
                                                          "loop.aiff",
                                                          "memo (scrubbed).doc",
                                                          "memo (scrubbed).docx",
                                                          "memo (scrubbed).opus",
                                                          "memo.doc",
                                                          "memo.docx",
                                                          "memo.opus",
                                                          "notes (scrubbed).odt",
                                                          "notes.odt",
                                                          "notes.xyz",
                                                          "photo (scrubbed).jpg",
                                                          "photo.jpg",
                                                          "photos (scrubbed).tar",
                                                          "photos (scrubbed).zip",
                                                          "photos.tar",
                                                          "photos.zip",
                                                          "review (scrubbed).docx",
                                                          "review.docx",
                                                          "screen (scrubbed).mkv",
                                                          "screen.mkv",
                                                          "take (scrubbed).wav",
                                                          "take.wav",
                                                          "voice (scrubbed).flac",
                                                          "voice (scrubbed).mp3",
                                                          "voice.flac",
                                                          "voice.mp3"}));
    // 421 bytes is the audio alone, as the fixture's own test has it: 4 header bytes and 417
    // zeros, with no tag in front.
    EXPECT_EQ(fs::file_size(folder / "voice (scrubbed).mp3"), 421u);
    // The two sizes must match because the metadata is blanked, not cut out. MP4 chunk offsets are
    // positions in the file, so removing bytes ahead of the media would leave them pointing wrong.
    EXPECT_EQ(fs::file_size(folder / "clip.mp4"), 4299u);
    EXPECT_EQ(fs::file_size(folder / "clip (scrubbed).mp4"), 4299u);

    // A second run makes a folder of its own rather than reusing the first.
    EnvVar tmpdir(TEMP_FOLDER_VARIABLE, utf8_of(run.tmp.path()));
    qe::selftest();
    EXPECT_EQ(list_dir(run.tmp.path()).size(), 2u);
}

TEST(Selftest, EndsInTheLanguageResolvedForAuto) {
    LocalesCopy locales;
    // Starts from a language that neither later check expects, so a self-check that left the
    // language alone would not pass.
    i18n::set_language("fr");
#ifdef _WIN32
    // Windows' own language list decides "auto"; the locale variables play no part.
    SelfcheckRun system_run;
    ASSERT_TRUE(system_run.ok) << system_run.failure;
    EXPECT_EQ(i18n::current(), i18n::detect_system_language());
#else
    {
        // LC_ALL outranks the other locale variables, so this value decides whatever else is set.
        // It is declared before the run and restored at the end of the block, ahead of the second
        // run.
        EnvVar lc_all("LC_ALL", "de_DE.UTF-8");
        SelfcheckRun run;
        ASSERT_TRUE(run.ok) << run.failure;
        EXPECT_EQ(i18n::current(), "de");
        // The language code alone would not show that its catalogue was loaded too.
        EXPECT_FALSE(i18n::strings()->empty());
    }
    SelfcheckRun run;  // the suite's environment resolves "auto" to English
    ASSERT_TRUE(run.ok) << run.failure;
    // The run before ended in German, so English here has to be resolved afresh.
    EXPECT_EQ(i18n::current(), "en");
#endif
}

TEST(Selftest, TranslationFailures) {
    struct Case {
        const char* code;
        std::optional<std::string> content;  // none: the file is missing
        std::string failure;                 // "{file}" stands for the catalogue file
    };
    // An empty object, broken JSON and a JSON array all give the same "loaded empty" text; only a
    // missing file has a text of its own, with the full path.
    const Case cases[] = {
        {"ja", "{}", "ja.json loaded empty"},
        {"en", "{}", "en.json loaded empty"},
        {"pt-BR", "{\"Open\": ", "pt-BR.json loaded empty"},  // not JSON at all
        {"ko", "[\"Open\"]", "ko.json loaded empty"},         // JSON, but no object
        {"zh-Hans", std::nullopt, "missing locale: {file}"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Each case gets a fresh copy, so a catalogue spoiled by one case cannot be the one
        // reported in the next.
        LocalesCopy locales;
        fs::path file = locales.path() / (std::string(c.code) + ".json");
        if (c.content)
            write_text(file, *c.content);
        else
            fs::remove(file);
        SelfcheckRun run;
        ASSERT_FALSE(run.ok);
        // The path is known only at run time, so it is filled in here; texts without the
        // placeholder are compared as they stand.
        EXPECT_EQ(run.failure, i18n::fill(c.failure, {{"file", utf8_of(file)}}));
    }
}

TEST(Selftest, CommandLineReport) {
    LocalesCopy locales;
    TempDir tmp;
    EnvVar tmpdir(TEMP_FOLDER_VARIABLE, utf8_of(tmp.path()));

    ::testing::internal::CaptureStdout();
    int status = qe::run_selfcheck_cli();
    // The output must be the summary and one newline, with nothing else printed.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), SUMMARY + "\n");
    EXPECT_EQ(status, 0);

    // Spoils one catalogue in the copy already in use, so the same call that has just passed must
    // now fail.
    write_text(locales.path() / "nl.json", "{}");
    ::testing::internal::CaptureStdout();
    status = qe::run_selfcheck_cli();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "SELFCHECK FAILED: nl.json loaded empty\n");
    EXPECT_EQ(status, 1);

    // Any other error ends it too, with its own description: here the folder can't be made. The
    // capture's own file is made in the temporary folder before that folder goes.
    ::testing::internal::CaptureStdout();
    {
        EnvVar missing(TEMP_FOLDER_VARIABLE, utf8_of(tmp.path() / "gone"));
        status = qe::run_selfcheck_cli();
    }
    std::string out = ::testing::internal::GetCapturedStdout();
    // The description depends on the system, so only the prefix is fixed.
    EXPECT_EQ(out.rfind("SELFCHECK FAILED: ", 0), 0u) << out;
    // Prefix and newline make 19 characters, so at least 20 means that some description was
    // printed.
    EXPECT_GT(out.size(), std::string("SELFCHECK FAILED: \n").size()) << out;
    EXPECT_EQ(status, 1);
}
