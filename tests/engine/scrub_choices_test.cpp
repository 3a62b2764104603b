// The copy's file dates and name as the user chooses them: with "keep file dates" a clean copy,
// and a file replaced in place, take the source's modification time (and on Windows its creation
// time), otherwise the time they were written; a random name is for copies only.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

#include "engine/engine.h"
#include "engine/formats/id3/id3.h"
#include "engine/io/path_text.h"
#include "tests/support/support.h"

namespace qe = quietfile::engine;
namespace fs = std::filesystem;
using quietfile::testing::TempDir;
using quietfile::testing::write_bytes;

namespace {

qe::Bytes tagged_mp3() {
    qe::Bytes out = qe::id3_tag(qe::_text("TPE1", "Ann Lee"));
    qe::Bytes frame{0xFF, 0xFB, 0x90, 0x00};
    frame.resize(417, 0);
    for (int i = 0; i < 4; ++i) qe::put(out, frame);
    return out;
}

#ifdef _WIN32
// The creation time as the system keeps it (the standard library has no call for it).
std::uint64_t created(const fs::path& p) {
    HANDLE h =
        CreateFileW(p.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << p;
    FILETIME c{};
    GetFileTime(h, &c, nullptr, nullptr);
    CloseHandle(h);
    return (std::uint64_t(c.dwHighDateTime) << 32) | c.dwLowDateTime;
}

void set_created(const fs::path& p, std::uint64_t t) {
    HANDLE h =
        CreateFileW(p.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << p;
    FILETIME c{DWORD(t), DWORD(t >> 32)};
    SetFileTime(h, &c, nullptr, nullptr);
    CloseHandle(h);
}
#endif

}  // namespace

TEST(ScrubFileDates, TheSourcesTimesOnlyWhenKept) {
    struct Case {
        bool keep;
        bool in_place;
    };
    const auto day = std::chrono::hours(24);
    for (const Case c : {Case{true, false}, Case{false, false}, Case{true, true}, Case{false, true}}) {
        SCOPED_TRACE(std::string(c.keep ? "kept" : "not kept") + (c.in_place ? ", in place" : ", copy"));
        TempDir dir;
        fs::path src = dir / "song.mp3";
        write_bytes(src, tagged_mp3());
        // A time with a fraction of a second, which a copy made to the second would lose; read back,
        // as the standard library of the Windows build sets whole seconds only.
        fs::last_write_time(src, fs::last_write_time(src) - 400 * day - std::chrono::microseconds(123457));
        const auto old = fs::last_write_time(src);
#ifdef _WIN32
        const std::uint64_t born = created(src) - 500ull * 24 * 3600 * 10'000'000;  // 100 ns units
        set_created(src, born);
        // Wine keeps no creation time of its own on a Linux file system: there it cannot be
        // checked, and the test says so.
        const bool creation_kept = created(src) == born;
        if (!creation_kept) std::printf("  the file system keeps no creation time: not checked\n");
#endif
        qe::ScrubOptions o;
        o.keep_file_dates = c.keep;
        o.in_place = c.in_place;
        auto r = qe::scrub(src, o);
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(r.keep_file_dates, c.keep);
        const fs::path out = qe::path_from_utf8(r.out_path);
        EXPECT_EQ(out == src, c.in_place);
        if (c.keep) {
            EXPECT_EQ(fs::last_write_time(out), old);
        } else {
            EXPECT_GT(fs::last_write_time(out), old + 399 * day);
        }
#ifdef _WIN32
        if (creation_kept && c.keep) {
            EXPECT_EQ(created(out), born);
        } else if (creation_kept) {
            EXPECT_GT(created(out), born + 499ull * 24 * 3600 * 10'000'000);
        }
#endif
        // The backup of an in-place clean keeps the source's times either way.
        if (c.in_place) {
            EXPECT_EQ(fs::last_write_time(qe::path_from_utf8(r.backup_path)), old);
        }
    }
}

// The driver refuses a random name for a file replaced in place, whoever asks, and touches
// nothing; a copy's random name keeps the source's extension.
TEST(ScrubRandomNames, RefusedInPlaceAndKeepTheExtension) {
    TempDir dir;
    fs::path src = dir / "IMG_Paris.mp3";
    write_bytes(src, tagged_mp3());
    qe::ScrubOptions o;
    o.random_names = true;
    o.in_place = true;
    auto refused = qe::scrub(src, o);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.message,
              "Random names can't be used with in-place cleaning: a replaced file keeps its name.");
    EXPECT_EQ(quietfile::testing::list_dir(dir.path()), std::vector<std::string>{"IMG_Paris.mp3"});

    o.in_place = false;
    auto a = qe::scrub(src, o), b = qe::scrub(src, o);
    ASSERT_TRUE(a.ok && b.ok) << a.message << b.message;
    EXPECT_NE(a.out_name, b.out_name);
    for (auto* r : {&a, &b}) {
        EXPECT_EQ(r->out_name.size(), 20u) << r->out_name;
        EXPECT_EQ(fs::path(r->out_name).extension(), ".mp3");
    }

    // Nor does the temporary file a copy is written under carry the source's name.
    std::string temp_name;
    auto by_name = [&](const fs::path& s, const fs::path& tmp, const qe::ScrubOptions&) {
        temp_name = tmp.filename().string();
        quietfile::testing::write_bytes(tmp, quietfile::testing::read_bytes(s));
    };
    auto c = qe::scrub_with(src, o, by_name, [](const fs::path& p) { return qe::inspect(p); });
    ASSERT_TRUE(c.ok) << c.message;
    EXPECT_FALSE(temp_name.empty());
    EXPECT_EQ(temp_name.find("Paris"), std::string::npos) << temp_name;
}
