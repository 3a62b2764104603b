// The inspect and scrub subcommands, run as the real program.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/formats/id3/id3.h"
#include "engine/io/path_text.h"
#include "tests/support/support.h"

namespace fs = std::filesystem;
using nlohmann::json;
using quietfile::engine::path_from_utf8;
using quietfile::engine::utf8_of;
using quietfile::testing::list_dir;
using quietfile::testing::quietfile_binary;
using quietfile::testing::read_bytes;
using quietfile::testing::read_text;
using quietfile::testing::run_program;
using quietfile::testing::TempDir;
using quietfile::testing::write_bytes;
using quietfile::testing::write_text;

namespace {

// What one finished run leaves to check. A test that expects JSON must leave merge off, since any
// text from standard error in out would break the parse.
struct Run {
    int status;
    std::string out;  // standard output, or both streams with merge
};

using Args = std::vector<std::string>;

// The program started from an argument list; standard error is dropped unless merged.
Run program(const Args& args, bool merge = false, const fs::path& cwd = {}) {
    // The program's own path goes first, as argv[0]. Each argument stays one element of the list,
    // so a name with spaces such as "a (scrubbed).jpg" needs no quoting here.
    Args argv{utf8_of(quietfile_binary())};
    argv.insert(argv.end(), args.begin(), args.end());
    quietfile::testing::RunOptions opts;
    opts.merge_stderr = merge;
    opts.cwd = cwd;
    // Without these two variables a run behaves the same on a desktop as on a machine with no
    // screen. The "-- --in-place" case relies on it: with a display to open, it would not end with
    // status 1.
    opts.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
    Run r;
    r.status = run_program(argv, &r.out, opts);
    return r;
}

// "a b c" as {"a", "b", "c"}, for the cases that name no path.
Args words(const std::string& text) {
    // Splits at spaces only and knows no quotes, so a path with a space in it would be cut in two.
    // "inspect -j= a.jpg" gives {"inspect", "-j=", "a.jpg"}.
    Args out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto end = text.find(' ', pos);
        // The last word has no space after it, so it ends with the text; pos then becomes size + 1
        // and the loop stops.
        if (end == std::string::npos) end = text.size();
        // Two spaces in a row give end == pos, which must not add an empty argument.
        if (end > pos) out.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

std::string u8(const fs::path& p) { return utf8_of(p); }
// With "/" between the parts on every system.
std::string generic_u8(const fs::path& p) {
    // The element type of this string is char or char8_t depending on the C++ standard in use;
    // copying by iterators compiles with both.
    auto g = p.generic_u8string();
    return std::string(g.begin(), g.end());
}

// Comparing whole sets of keys makes an unexpected key fail a test just as a missing one does,
// while the order of the keys does not matter.
std::set<std::string> keys_of(const json& j) {
    std::set<std::string> out;
    for (auto& [k, v] : j.items()) out.insert(k);
    return out;
}

// A small but complete PDF: catalog, page tree, one page, a correct cross-reference table; with an
// author, a document information dictionary that names it in UTF-16 (so control characters
// arrive as they are, not mapped through PDFDocEncoding).
std::string tiny_pdf(const std::string& ascii_author = "") {
    std::string s = "%PDF-1.4\n";
    std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>",
                                     "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>"};
    if (!ascii_author.empty()) {
        std::string hex = "FEFF";
        for (unsigned char c : ascii_author) {
            char h[8];
            std::snprintf(h, sizeof h, "00%02X", c);
            hex += h;
        }
        objs.push_back("<< /Author <" + hex + "> >>");
    }
    std::vector<std::size_t> offsets;
    for (auto& obj : objs) {
        offsets.push_back(s.size());
        s += std::to_string(offsets.size()) + " 0 obj\n" + obj + "\nendobj\n";
    }
    std::size_t xref = s.size();
    s += "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
    for (auto off : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        s += line;
    }
    s += "trailer\n<< /Size " + std::to_string(objs.size() + 1) + " /Root 1 0 R" +
         (ascii_author.empty() ? "" : " /Info 4 0 R") + " >>\nstartxref\n" + std::to_string(xref) +
         "\n%%EOF\n";
    return s;
}

}  // namespace

// A mistake in the arguments ends with status 2, while a file that can't be handled gives status
// 1. The cases cover options the subcommand doesn't take, bad values, values left out and a
// missing path.
TEST(Cli, UsageErrorsNameTheArgument) {
    struct Case {
        const char* args;
        const char* named;
    } cases[] = {
        {"inspect --bogus a.jpg", "--bogus"},
        {"inspect --in-place a.jpg", "--in-place"},
        {"scrub --mode fast a.jpg", "fast"},
        {"inspect -j 0 a.jpg", "-j"},
        {"inspect -j", "-j"},
        {"inspect -j= a.jpg", "-j"},
        {"scrub --lang xx a.jpg", "xx"},
        {"scrub --out-dir", "--out-dir"},
        {"inspect --json", "PATH"},
    };
    for (auto& c : cases) {
        // The streams are merged so that the newline count covers everything printed: exactly one
        // line, with no usage text after it.
        auto r = program(words(c.args), /*merge=*/true);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.out.find(c.named), std::string::npos) << c.args << " -> " << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << c.args << " -> " << r.out;
    }
}

TEST(Cli, JobCountForms) {
    // Every spelling of the job count takes its own value, never the path after it.
    for (const char* form : {"-j 2", "-j2", "-j=2", "--jobs 2", "--jobs=2"}) {
        // "-j 2" is split into two arguments here while "-j2" stays one, so both ways of passing
        // the value are covered.
        Args args = words(std::string("inspect ") + form);
        args.push_back("/nonexistent/a.jpg");
        auto r = program(args, true);
        // Status 1 rather than 2 shows that the options were accepted and the run got as far as
        // the file. Had the "2" been taken for a path, the output would hold a second line.
        EXPECT_EQ(r.status, 1) << form << " -> " << r.out;
        EXPECT_EQ(r.out, "a.jpg: That file isn't there anymore.\n") << form;
    }
}

TEST(Cli, HelpExitsZero) {
    for (const char* sub : {"inspect", "scrub"}) {
        auto r = program({sub, "--help"});
        EXPECT_EQ(r.status, 0) << sub;
        // Searching backwards from position 0 can only match at the very start, so this tests for
        // a prefix.
        EXPECT_EQ(r.out.rfind("usage: quietfile " + std::string(sub), 0), 0u) << r.out;
    }
    EXPECT_NE(program({"scrub", "--help"}).out.find("--out-dir DIR"), std::string::npos);
}

// The window's face answers --version, --help and a mistyped option without a display.
TEST(Cli, VersionHelpAndUnknownOptionsNeedNoWindow) {
    std::string version = read_text(quietfile::testing::source_dir() / "VERSION");
    // The file may end in a line break that the program's answer doesn't repeat. If the file were
    // all blanks, npos + 1 would wrap to 0 and leave an empty string.
    version.erase(version.find_last_not_of(" \t\r\n") + 1);
    auto run = [&](const std::string& args) { return program(words(args), /*merge=*/true); };
    // The version is printed whatever stands before the option, be it another option or a file.
    for (const char* args : {"--version", "--debug --version", "a.jpg --version"}) {
        auto r = run(args);
        EXPECT_EQ(r.status, 0) << args;
        EXPECT_EQ(r.out, "quietfile " + version + "\n") << args;
    }
    auto help = run("--help");
    EXPECT_EQ(help.status, 0);
    for (const char* face : {"inspect", "scrub", "--selfcheck", "--debug", "--version", "FILE|FOLDER"})
        EXPECT_NE(help.out.find(face), std::string::npos) << face;
    EXPECT_EQ(run("-h").out, help.out);

    // No subcommand is given here, so the window's own option list decides, and "--in-place" is
    // not on it.
    auto unknown = run("photo.jpg --in-place");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.out, "quietfile: unknown option '--in-place' (see --help)\n");
    // "--" ends the options: what follows is a file for the window, which needs a display.
    EXPECT_EQ(run("-- --in-place").status, 1);
}

TEST(Cli, FailuresArePerFileMessagesWithStatusOne) {
    TempDir dir;
    // Both files in this folder are passed over, one for its type and one for its leading dot, so
    // the walk ends with nothing to do.
    fs::create_directory(dir / "nothing");
    write_text(dir / "nothing" / "notes.txt", "x");
    write_text(dir / "nothing" / ".hidden.jpg", "x");
    write_text(dir / "a.xyz", "x");

    auto missing = program({"inspect", u8(dir / "missing.jpg")}, true);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "missing.jpg: That file isn't there anymore.\n");

    auto empty = program({"inspect", u8(dir / "nothing")}, true);
    EXPECT_EQ(empty.status, 1);
    EXPECT_NE(empty.out.find("no supported files"), std::string::npos) << empty.out;

    // One failure among successes still fails the run, and the other files are reported.
    auto mixed = program({"scrub", u8(dir / "missing.jpg"), u8(dir / "a.xyz")});
    EXPECT_EQ(mixed.status, 1);
    // Standard error is dropped in this run, so the match also shows that the messages for single
    // files go to standard output.
    EXPECT_EQ(mixed.out,
              "missing.jpg: That file isn't there anymore.\na.xyz: Quietfile can't clean this type yet.\n");
    // Failed scrubs leave nothing behind: no copy and no temporary file next to the sources.
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"a.xyz", "nothing"}));

    // A translated run translates the fixed messages where they are shown.
    auto de = program({"inspect", "--lang", "de", u8(dir / "missing.jpg")});
    EXPECT_EQ(de.out, "missing.jpg: Diese Datei ist nicht mehr vorhanden.\n");
}

// A missing --out-dir is named as missing and not made: a mistyped name would otherwise put the
// copies in a folder the user never looks in.
TEST(Cli, MissingOutDirIsNamedAsMissing) {
    TempDir dir;
    fs::path pdf = dir / "a.pdf";
    write_text(pdf, tiny_pdf());
    if (!quietfile::engine::inspect(pdf).ok) GTEST_SKIP() << "this build reads no format yet";
    auto r = program({"scrub", "--out-dir", u8(dir / "no-such-folder"), u8(pdf)});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(
        r.out,
        "a.pdf: That folder doesn't exist, so Quietfile can't save the clean copy there. Choose another "
        "folder to save it in.\n");
    auto j = json::parse(
        program({"scrub", "--json", "--out-dir", "no-such-folder", u8(pdf)}, false, dir.path()).out);
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(keys_of(j[0]), (std::set<std::string>{"path", "ok", "message", "code", "dir"}));
    EXPECT_EQ(j[0]["code"], "dest_readonly");
    EXPECT_EQ(j[0]["dir"], u8(dir / "no-such-folder"));
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"a.pdf"});
    EXPECT_EQ(read_text(pdf), tiny_pdf());
}

TEST(Cli, JsonIsOneArrayInInputOrderWithTheRecordKeys) {
    TempDir dir;
    write_text(dir / "b.xyz", "bb");
    write_text(dir / "a.pdf", tiny_pdf());
    std::vector<std::string> names = {"b.xyz", "missing.jpg", "a.pdf"};
    Args args;
    for (auto& n : names) args.push_back(u8(dir / n));
    auto with = [&](Args head) {
        head.insert(head.end(), args.begin(), args.end());
        return head;
    };

    const std::set<std::string> failed = {"path", "name",   "category", "ok",
                                          "size", "fields", "summary",  "message"};
    const std::set<std::string> read = {"path",   "name",    "category",   "ok",     "size",
                                        "fields", "summary", "scrubbable", "groups", "sensitiveCount"};
    auto j = json::parse(program(with({"inspect", "--json"})).out);
    ASSERT_TRUE(j.is_array());
    ASSERT_EQ(j.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(j[i]["name"], names[i]);
        EXPECT_EQ(j[i]["path"], u8(dir / names[i]));
        EXPECT_EQ(keys_of(j[i]), j[i]["ok"].get<bool>() ? read : failed);
    }
    EXPECT_EQ(j[0]["size"], 2);
    EXPECT_EQ(j[0]["category"], "unknown");
    EXPECT_EQ(j[1]["size"], 0);

    auto s = json::parse(program(with({"scrub", "--json"})).out);
    ASSERT_TRUE(s.is_array());
    ASSERT_EQ(s.size(), names.size());
    EXPECT_EQ(keys_of(s[0]), (std::set<std::string>{"path", "ok", "message"}));
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(s[i]["path"], u8(dir / names[i]));
    EXPECT_EQ(s[0]["message"], "Quietfile can't clean this type yet.");
    EXPECT_EQ(s[1]["message"], "That file isn't there anymore.");
    if (s[2]["ok"].get<bool>()) {
        EXPECT_EQ(keys_of(s[2]),
                  (std::set<std::string>{"path", "ok", "out_path", "out_name", "in_place", "removed", "kept",
                                         "sensitive_removed", "before", "after", "size", "keep_date_taken",
                                         "keep_file_dates", "random_names"}));
    }
}

TEST(Cli, FolderWalkSkipsHiddenEntriesAndCleanCopies) {
    TempDir dir;
    fs::path d = dir / "photos";
    // Only one level is made per call, so "photos" has to come before the folders inside it.
    for (const char* sub : {"photos", "photos/.git", "photos/sub", "photos/.cache"})
        fs::create_directory(dir / sub);
    for (const char* f : {"a.jpg", "B.pdf", "a (scrubbed).jpg", "a (scrubbed 2).jpg", "a (original).jpg",
                          ".hidden.jpg", ".git/x.jpg", ".cache/y.pdf", "sub/c.mp3", "notes.txt", "song.MP3"})
        write_text(d / f, "x");
    // A link to a folder is never followed; systems without links skip that part.
    std::error_code link_error;
    // The overload with an error code is used because it doesn't throw where links are refused. If
    // the walk followed the link, "link-to-sub/c.mp3" would turn up as an extra record.
    fs::create_directory_symlink(d / "sub", d / "link-to-sub", link_error);

    // A file named directly is taken whatever its name.
    auto r = program({"inspect", "--json", u8(d), u8(d / "a (scrubbed).jpg"), u8(d / "a.jpg")});
    auto j = json::parse(r.out);
    std::vector<std::string> got;
    for (auto& rec : j)
        got.push_back(generic_u8(fs::relative(path_from_utf8(rec["path"].get<std::string>()), d)));
    // The walk gives byte order: "B" sorts before "a", and the space in "a (original).jpg" before
    // the dot in "a.jpg". Only the "(scrubbed)" names count as clean copies, and ".MP3" matches in
    // capitals too. "a.jpg" was already found by the walk, so naming it again adds nothing, while
    // the scrubbed copy named directly comes last.
    EXPECT_EQ(got, (std::vector<std::string>{"B.pdf", "a (original).jpg", "a.jpg", "song.MP3", "sub/c.mp3",
                                             "a (scrubbed).jpg"}));

    // A folder named again, or inside one already named, adds nothing and is no failure.
    auto again = program({"inspect", u8(d), u8(d), u8(d / "sub")}, true);
    EXPECT_EQ(again.out.find("no supported files"), std::string::npos) << again.out;
    // One line for each of the five files found by the first mention of the folder; a repeated
    // file would raise the count.
    EXPECT_EQ(std::count(again.out.begin(), again.out.end(), '\n'), 5) << again.out;
}

// Names outside ASCII (and outside the Windows ANSI code page) pass from the command line through
// the folder walk to the records and the clean copy's name.
TEST(Cli, NamesOutsideAsciiRoundTrip) {
    TempDir dir;
    fs::path folder = dir / "dossier été";
    fs::create_directory(folder);
    write_text(folder / path_from_utf8("résumé ü.pdf"), tiny_pdf());
    write_text(folder / path_from_utf8("写真 ё.xyz"), "x");

    auto walked = json::parse(program({"inspect", "--json", u8(folder)}).out);
    // The walk leaves out the .xyz file because of its type; named directly below, the same file
    // gets a message.
    ASSERT_EQ(walked.size(), 1u) << walked.dump();
    EXPECT_EQ(walked[0]["name"], "résumé ü.pdf");
    EXPECT_EQ(walked[0]["path"], u8(folder / path_from_utf8("résumé ü.pdf")));
    EXPECT_EQ(walked[0]["size"], tiny_pdf().size());

    auto named = program({"inspect", u8(folder / path_from_utf8("写真 ё.xyz"))}, true);
    EXPECT_EQ(named.out, "写真 ё.xyz: Quietfile can't read metadata from this type yet.\n");

    if (!walked[0]["ok"].get<bool>()) GTEST_SKIP() << "this build reads no PDF";
    auto scrubbed =
        json::parse(program({"scrub", "--json", u8(folder / path_from_utf8("résumé ü.pdf"))}).out);
    ASSERT_EQ(scrubbed.size(), 1u);
    EXPECT_EQ(scrubbed[0]["out_name"], "résumé ü (scrubbed).pdf");
    // The name is checked on disk as well, since the record could spell it correctly while the
    // file was written under another name.
    EXPECT_TRUE(fs::is_regular_file(folder / path_from_utf8("résumé ü (scrubbed).pdf")));
}

TEST(Cli, ParallelRunsGiveIdenticalOutput) {
    TempDir dir;
    const char* exts[] = {".jpg", ".pdf", ".docx", ".mp4", ".mp3", ".png", ".xlsx", ".mov"};
    for (int i = 0; i < 48; ++i) {
        fs::path sub = dir / ("d" + std::to_string(i % 3));
        fs::create_directories(sub);
        // Folder, type and size all follow from i: file 10 is "d1/f10.docx" with 370 bytes, and
        // file 0 is empty.
        write_text(sub / ("f" + std::to_string(i) + exts[i % 8]), std::string(std::size_t(i) * 37, 'q'));
    }
    Args paths{u8(dir.path()), u8(dir / "gone.pdf")};
    for (const char* mode : {"inspect", "inspect --json", "scrub --json"}) {
        SCOPED_TRACE(mode);
        // Clean copies of the first run would make the second one number its names.
        auto drop_copies = [&] {
            // The paths are collected first and removed afterwards, because deleting entries
            // during a directory walk leaves it open what the iterator still visits. The search
            // text has no closing bracket, so numbered copies match too.
            std::vector<fs::path> copies;
            for (auto& e : fs::recursive_directory_iterator(dir.path()))
                if (quietfile::engine::utf8_name(e.path()).find(" (scrubbed") != std::string::npos)
                    copies.push_back(e.path());
            for (auto& c : copies) fs::remove(c);
        };
        auto run = [&](const char* jobs) {
            Args args = words(mode);
            args.insert(args.end(), {"-j", jobs});
            args.insert(args.end(), paths.begin(), paths.end());
            return program(args);
        };
        auto one = run("1");
        drop_copies();
        auto eight = run("8");
        drop_copies();
        EXPECT_EQ(one.status, eight.status);
        EXPECT_EQ(one.out, eight.out);
        // There are 49 inputs, the 48 files and the missing one. Without this check two equally
        // empty outputs would pass as identical.
        EXPECT_GT(std::count(one.out.begin(), one.out.end(), '\n'), 48);
    }
}

// A crafted author and file name cannot clear the screen, retitle the terminal or overwrite a
// printed line: the text output writes the controls out; --json keeps the exact text. (Windows
// allows no control character in a name, but a right-to-left override.)
TEST(Cli, TextOutputWritesControlCharactersOut) {
    TempDir dir;
    const std::string author = "\x1b[2J\x1b]0;owned\x07Jane\rMallory";
#ifdef _WIN32
    const std::string stem =
                          "a\xe2\x80\xae"
                          "b",
                      shown = "a\\u202eb";
#else
    const std::string stem = "a\x1b[31mb", shown = "a\\x1b[31mb";
#endif
    const std::string name = stem + ".pdf";
    const fs::path pdf = dir.path() / path_from_utf8(name);
    write_text(pdf, tiny_pdf(author));
    auto j = json::parse(program({"inspect", "--json", u8(pdf)}).out);
    ASSERT_EQ(j.size(), 1u);
    if (!j[0]["ok"].get<bool>()) GTEST_SKIP() << "this build reads no PDF";
    EXPECT_EQ(j[0]["name"], name);
    bool exact = false;
    for (auto& f : j[0]["fields"]) exact |= f["value"] == author;
    EXPECT_TRUE(exact) << j.dump();

    auto no_controls = [](const std::string& out) {
        return std::none_of(out.begin(), out.end(), [](char c) {
            return (static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7f;
        });
    };
    auto text = program({"inspect", u8(pdf)}, true);
    EXPECT_TRUE(no_controls(text.out)) << text.out;
    EXPECT_EQ(text.out.rfind(shown + ".pdf (", 0), 0u) << text.out;
    EXPECT_NE(text.out.find(": \\x1b[2J\\x1b]0;owned\\x07Jane\\x0dMallory\n"), std::string::npos) << text.out;

    auto scrub = program({"scrub", u8(pdf)}, true);
    EXPECT_EQ(scrub.status, 0) << scrub.out;
    EXPECT_TRUE(no_controls(scrub.out)) << scrub.out;
    EXPECT_EQ(scrub.out.rfind(shown + ".pdf -> " + shown + " (scrubbed).pdf (", 0), 0u) << scrub.out;

    // A failure names the file the same way; so does a folder without supported files.
    fs::create_directory(dir.path() / path_from_utf8("empty" + stem));
    auto failed = program({"inspect", u8(dir.path() / path_from_utf8("gone" + name)),
                           u8(dir.path() / path_from_utf8("empty" + stem))},
                          true);
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(no_controls(failed.out)) << failed.out;
    EXPECT_NE(failed.out.find("gone" + shown + ".pdf: "), std::string::npos) << failed.out;
    EXPECT_NE(failed.out.find("empty" + shown + ": no supported files"), std::string::npos) << failed.out;
}

#ifndef _WIN32
// A pipe or a device named on the command line is there: the message says what it is instead of
// claiming that it vanished, and nothing waits on the pipe.
TEST(Cli, PipesAndDevicesAreNotMissingFiles) {
    TempDir dir;
    fs::path fifo = dir / "feed.jpg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string not_regular =
        "That isn't a regular file (such as a device or a pipe), so Quietfile can't read it.";
    for (const char* sub : {"inspect", "scrub"}) {
        auto r = program({sub, u8(fifo), "/dev/zero", u8(dir / "gone.jpg")}, true);
        EXPECT_EQ(r.status, 1) << sub;
        EXPECT_EQ(r.out, "feed.jpg: " + not_regular + "\nzero: " + not_regular +
                             "\ngone.jpg: That file isn't there anymore.\n")
            << sub;
    }
}
#endif

namespace {

// An MP3 whose tag names `artist` and whose audio frames carry `mark`, so a copy tells its source.
quietfile::engine::Bytes marked_mp3(const std::string& artist, std::uint8_t mark) {
    namespace qe = quietfile::engine;
    qe::Bytes out = qe::id3_tag(qe::_text("TPE1", artist));
    qe::Bytes frame{0xFF, 0xFB, 0x90, 0x00};
    frame.resize(417, mark);
    for (int i = 0; i < 3; ++i) qe::put(out, frame);
    return out;
}

bool random_stem(const std::string& name, const std::string& ext) {
    if (name.size() != 16 + ext.size() || name.compare(16, ext.size(), ext) != 0) return false;
    return std::all_of(name.begin(), name.begin() + 16,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

// A folder cleaned by many jobs at once with random names: every copy gets a name of its own that
// says nothing of its source, and each record pairs the copy with the source it came from.
TEST(Cli, RandomNamesAreUniqueUnderParallelCleaningAndPairedWithTheirSources) {
    TempDir dir;
    constexpr int N = 120;
    fs::path folder = dir / "Trip to Paris";
    fs::create_directory(folder);
    for (int i = 0; i < N; ++i)
        write_bytes(folder / ("IMG_Paris_" + std::to_string(i) + ".mp3"),
                    marked_mp3("Ann Lee", std::uint8_t(i)));
    auto r = program({"scrub", "--json", "--random-names", "-j", "8", u8(folder)});
    EXPECT_EQ(r.status, 0) << r.out;
    auto j = json::parse(r.out);
    ASSERT_EQ(j.size(), std::size_t(N));
    std::set<std::string> names;
    for (auto& rec : j) {
        ASSERT_TRUE(rec["ok"].get<bool>()) << rec.dump();
        EXPECT_EQ(rec["random_names"], true);
        const std::string name = rec["out_name"];
        EXPECT_TRUE(random_stem(name, ".mp3")) << name;
        EXPECT_EQ(path_from_utf8(rec["out_path"].get<std::string>()), folder / path_from_utf8(name));
        names.insert(name);
        // The copy is its own source's audio, without the tag.
        auto src = read_bytes(path_from_utf8(rec["path"].get<std::string>()));
        auto copy = read_bytes(path_from_utf8(rec["out_path"].get<std::string>()));
        ASSERT_EQ(copy.size(), 3u * 417);
        EXPECT_TRUE(std::equal(copy.begin(), copy.end(), src.end() - std::ptrdiff_t(copy.size())));
    }
    EXPECT_EQ(names.size(), std::size_t(N));
    EXPECT_EQ(list_dir(folder).size(), std::size_t(2 * N));
}

// Random names are for copies: a file replaced in place keeps its name, so the pair is refused
// before anything is touched. The other two choices reach the records.
TEST(Cli, DateAndNameFlags) {
    TempDir dir;
    fs::path song = dir / "song.mp3";
    write_bytes(song, marked_mp3("Ann Lee", 1));
    auto refused = program({"scrub", "--in-place", "--random-names", u8(song)}, true);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out,
              "quietfile: --random-names can't be used with --in-place: a replaced file keeps its name (see "
              "--help)\n");
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"song.mp3"});

    auto help = program({"scrub", "--help"}).out;
    for (const char* flag : {"--keep-date-taken", "--keep-file-dates", "--random-names"})
        EXPECT_NE(help.find(flag), std::string::npos) << flag;

    auto j =
        json::parse(program({"scrub", "--json", "--keep-date-taken", "--keep-file-dates", u8(song)}).out);
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0]["keep_date_taken"], true);
    EXPECT_EQ(j[0]["keep_file_dates"], true);
    EXPECT_EQ(j[0]["random_names"], false);
    EXPECT_EQ(j[0]["out_name"], "song (scrubbed).mp3");
    EXPECT_EQ(fs::last_write_time(path_from_utf8(j[0]["out_path"].get<std::string>())),
              fs::last_write_time(song));
    // Location only keeps every date already: the date-taken choice does not apply there.
    auto gps =
        json::parse(program({"scrub", "--json", "--mode", "gps_only", "--keep-date-taken", u8(song)}).out);
    EXPECT_EQ(gps[0]["keep_date_taken"], false);
}
