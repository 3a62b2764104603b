// The inspect and scrub subcommands, run as the real program.
#include <gtest/gtest.h>

#include <set>

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "tests/support/support.h"

namespace fs = std::filesystem;
using nlohmann::json;
using quietfile::testing::list_dir;
using quietfile::testing::quietfile_binary;
using quietfile::testing::read_text;
using quietfile::testing::run_command;
using quietfile::testing::TempDir;
using quietfile::testing::write_text;

namespace {

struct Run {
    int status;
    std::string out;  // standard output, or both streams with merge
};

std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

Run program(const std::string& args, bool merge = false, const std::string& cwd = {}) {
    std::string cmd = (cwd.empty() ? "" : "cd " + quote(cwd) + " && ") + quote(quietfile_binary().string()) +
                      " " + args + (merge ? " 2>&1" : " 2>/dev/null");
    Run r;
    r.status = run_command(cmd, &r.out);
    return r;
}

std::set<std::string> keys_of(const json& j) {
    std::set<std::string> out;
    for (auto& [k, v] : j.items()) out.insert(k);
    return out;
}

// A small but complete PDF: catalog, page tree, one page, a correct cross-reference table.
std::string tiny_pdf() {
    std::string s = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (const char* obj : {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>"}) {
        offsets.push_back(s.size());
        s += std::to_string(offsets.size()) + " 0 obj\n" + obj + "\nendobj\n";
    }
    std::size_t xref = s.size();
    s += "xref\n0 4\n0000000000 65535 f \n";
    for (auto off : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        s += line;
    }
    s += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return s;
}

}  // namespace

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
        auto r = program(c.args, /*merge=*/true);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.out.find(c.named), std::string::npos) << c.args << " -> " << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << c.args << " -> " << r.out;
    }
}

TEST(Cli, JobCountForms) {
    // Every spelling of the job count takes its own value, never the path after it.
    for (const char* form : {"-j 2", "-j2", "-j=2", "--jobs 2", "--jobs=2"}) {
        auto r = program(std::string("inspect ") + form + " /nonexistent/a.jpg", true);
        EXPECT_EQ(r.status, 1) << form << " -> " << r.out;
        EXPECT_EQ(r.out, "a.jpg: That file isn't there anymore.\n") << form;
    }
}

TEST(Cli, HelpExitsZero) {
    for (const char* sub : {"inspect", "scrub"}) {
        auto r = program(std::string(sub) + " --help");
        EXPECT_EQ(r.status, 0) << sub;
        EXPECT_EQ(r.out.rfind("usage: quietfile " + std::string(sub), 0), 0u) << r.out;
    }
    EXPECT_NE(program("scrub --help").out.find("--out-dir DIR"), std::string::npos);
}

// The window's face answers --version, --help and a mistyped option without a display.
TEST(Cli, VersionHelpAndUnknownOptionsNeedNoWindow) {
    std::string no_display = "env -u DISPLAY -u WAYLAND_DISPLAY ";
    std::string version = read_text(quietfile::testing::source_dir() / "VERSION");
    version.erase(version.find_last_not_of(" \t\r\n") + 1);
    auto run = [&](const std::string& args) {
        ::Run r;
        r.status =
            run_command(no_display + quote(quietfile_binary().string()) + " " + args + " 2>&1", &r.out);
        return r;
    };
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

    auto unknown = run("photo.jpg --in-place");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.out, "quietfile: unknown option '--in-place' (see --help)\n");
    // "--" ends the options: what follows is a file for the window, which needs a display.
    EXPECT_EQ(run("-- --in-place").status, 1);
}

TEST(Cli, FailuresArePerFileMessagesWithStatusOne) {
    TempDir dir;
    fs::create_directory(dir / "nothing");
    write_text(dir / "nothing" / "notes.txt", "x");
    write_text(dir / "nothing" / ".hidden.jpg", "x");
    write_text(dir / "a.xyz", "x");

    auto missing = program("inspect " + quote((dir / "missing.jpg").string()), true);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "missing.jpg: That file isn't there anymore.\n");

    auto empty = program("inspect " + quote((dir / "nothing").string()), true);
    EXPECT_EQ(empty.status, 1);
    EXPECT_NE(empty.out.find("no supported files"), std::string::npos) << empty.out;

    // One failure among successes still fails the run, and the other files are reported.
    auto mixed =
        program("scrub " + quote((dir / "missing.jpg").string()) + " " + quote((dir / "a.xyz").string()));
    EXPECT_EQ(mixed.status, 1);
    EXPECT_EQ(mixed.out,
              "missing.jpg: That file isn't there anymore.\na.xyz: Quietfile can't clean this type yet.\n");
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"a.xyz", "nothing"}));

    // A translated run translates the fixed messages where they are shown.
    auto de = program("inspect --lang de " + quote((dir / "missing.jpg").string()));
    EXPECT_EQ(de.out, "missing.jpg: Diese Datei ist nicht mehr vorhanden.\n");
}

TEST(Cli, UnwritableOutDir) {
    TempDir dir;
    fs::path pdf = dir / "a.pdf";
    write_text(pdf, tiny_pdf());
    if (!quietfile::engine::inspect(pdf).ok) GTEST_SKIP() << "this build reads no format yet";
    auto r =
        program("scrub --out-dir " + quote((dir / "no-such-folder").string()) + " " + quote(pdf.string()));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "a.pdf: That folder is read-only, so Quietfile can't save the clean copy there. Choose another "
              "folder to save it in.\n");
    auto j = json::parse(
        program("scrub --json --out-dir no-such-folder " + quote(pdf.string()), false, dir.path().string())
            .out);
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(keys_of(j[0]), (std::set<std::string>{"ok", "message", "code", "dir"}));
    EXPECT_EQ(j[0]["code"], "dest_readonly");
    EXPECT_EQ(j[0]["dir"], (dir / "no-such-folder").string());
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"a.pdf"});
    EXPECT_EQ(read_text(pdf), tiny_pdf());
}

TEST(Cli, JsonIsOneArrayInInputOrderWithTheRecordKeys) {
    TempDir dir;
    write_text(dir / "b.xyz", "bb");
    write_text(dir / "a.pdf", tiny_pdf());
    std::vector<std::string> names = {"b.xyz", "missing.jpg", "a.pdf"};
    std::string args;
    for (auto& n : names) args += " " + quote((dir / n).string());

    const std::set<std::string> failed = {"path", "name",   "category", "ok",
                                          "size", "fields", "summary",  "message"};
    const std::set<std::string> read = {"path",   "name",    "category",   "ok",     "size",
                                        "fields", "summary", "scrubbable", "groups", "sensitiveCount"};
    auto j = json::parse(program("inspect --json" + args).out);
    ASSERT_TRUE(j.is_array());
    ASSERT_EQ(j.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(j[i]["name"], names[i]);
        EXPECT_EQ(j[i]["path"], (dir / names[i]).string());
        EXPECT_EQ(keys_of(j[i]), j[i]["ok"].get<bool>() ? read : failed);
    }
    EXPECT_EQ(j[0]["size"], 2);
    EXPECT_EQ(j[0]["category"], "unknown");
    EXPECT_EQ(j[1]["size"], 0);

    auto s = json::parse(program("scrub --json" + args).out);
    ASSERT_TRUE(s.is_array());
    ASSERT_EQ(s.size(), names.size());
    EXPECT_EQ(keys_of(s[0]), (std::set<std::string>{"ok", "message"}));
    EXPECT_EQ(s[0]["message"], "Quietfile can't clean this type yet.");
    EXPECT_EQ(s[1]["message"], "That file isn't there anymore.");
    if (s[2]["ok"].get<bool>()) {
        EXPECT_EQ(keys_of(s[2]),
                  (std::set<std::string>{"ok", "out_path", "out_name", "in_place", "removed", "kept",
                                         "sensitive_removed", "before", "after", "size"}));
    }
}

TEST(Cli, FolderWalkSkipsHiddenEntriesAndCleanCopies) {
    TempDir dir;
    fs::path d = dir / "photos";
    for (const char* sub : {"photos", "photos/.git", "photos/sub", "photos/.cache"})
        fs::create_directory(dir / sub);
    for (const char* f : {"a.jpg", "B.pdf", "a (scrubbed).jpg", "a (scrubbed 2).jpg", "a (original).jpg",
                          ".hidden.jpg", ".git/x.jpg", ".cache/y.pdf", "sub/c.mp3", "notes.txt", "song.MP3"})
        write_text(d / f, "x");
    fs::create_directory_symlink(d / "sub", d / "link-to-sub");

    // A file named directly is taken whatever its name.
    auto r = program("inspect --json " + quote(d.string()) + " " + quote((d / "a (scrubbed).jpg").string()) +
                     " " + quote((d / "a.jpg").string()));
    auto j = json::parse(r.out);
    std::vector<std::string> got;
    for (auto& rec : j) got.push_back(fs::relative(rec["path"].get<std::string>(), d).string());
    EXPECT_EQ(got, (std::vector<std::string>{"B.pdf", "a (original).jpg", "a.jpg", "song.MP3", "sub/c.mp3",
                                             "a (scrubbed).jpg"}));

    // A folder named again, or inside one already named, adds nothing and is no failure.
    auto again = program(
        "inspect " + quote(d.string()) + " " + quote(d.string()) + " " + quote((d / "sub").string()), true);
    EXPECT_EQ(again.out.find("no supported files"), std::string::npos) << again.out;
    EXPECT_EQ(std::count(again.out.begin(), again.out.end(), '\n'), 5) << again.out;
}

TEST(Cli, ParallelRunsGiveIdenticalOutput) {
    TempDir dir;
    const char* exts[] = {".jpg", ".pdf", ".docx", ".mp4", ".mp3", ".png", ".xlsx", ".mov"};
    for (int i = 0; i < 48; ++i) {
        fs::path sub = dir / ("d" + std::to_string(i % 3));
        fs::create_directories(sub);
        write_text(sub / ("f" + std::to_string(i) + exts[i % 8]), std::string(std::size_t(i) * 37, 'q'));
    }
    std::string args = quote(dir.path().string()) + " " + quote((dir / "gone.pdf").string());
    for (const char* mode : {"inspect", "inspect --json", "scrub --json"}) {
        SCOPED_TRACE(mode);
        // Clean copies of the first run would make the second one number its names.
        auto drop_copies = [&] {
            std::vector<fs::path> copies;
            for (auto& e : fs::recursive_directory_iterator(dir.path()))
                if (e.path().filename().string().find(" (scrubbed") != std::string::npos)
                    copies.push_back(e.path());
            for (auto& c : copies) fs::remove(c);
        };
        auto one = program(std::string(mode) + " -j 1 " + args);
        drop_copies();
        auto eight = program(std::string(mode) + " -j 8 " + args);
        drop_copies();
        EXPECT_EQ(one.status, eight.status);
        EXPECT_EQ(one.out, eight.out);
        EXPECT_GT(std::count(one.out.begin(), one.out.end(), '\n'), 48);
    }
}
