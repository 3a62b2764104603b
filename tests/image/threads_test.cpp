// Inspection and previews run on several threads at once (the background worker and a scrub).
#include <gtest/gtest.h>

#include <thread>

#include "engine/engine.h"
#include "engine/formats/image/image.h"
#include "tests/image/fixtures.h"
#include "tests/support/support.h"

namespace qe = quietfile::engine;
using namespace qftest;
using quietfile::testing::TempDir;
using quietfile::testing::write_bytes;

namespace {

// A preview as text, to compare runs by.
std::string preview_text(const std::filesystem::path& p) {
    auto t = qe::preview(p);
    // A file with no preview becomes an empty string, so a failing file still has an answer to
    // compare. The type goes in front of the raw bytes, so a change in either shows.
    return t ? t->mime + std::string(t->bytes.begin(), t->bytes.end()) : std::string();
}

}  // namespace

TEST(ImageThreads, SameAnswersOnEveryThread) {
    TempDir dir;
    ExifBuilder e;
    e.ascii(Dir::Primary, 271, "Apple").gps_position(1, 2).shorts(Dir::Primary, 274, {8});
    write_bytes(dir / "a.jpg", qe::make_jpeg(300, 200, 9, 8, 7, &e));
    write_bytes(dir / "b.png", make_png(120, 80, {{"eXIf", e.tiff()}}));
    write_bytes(dir / "c.gif", make_gif(50, 40, 3, "c"));
    write_bytes(dir / "d.tif", make_tiff(64, 32, e));
    // A JPEG start, then a table segment whose length of 3 covers its own two bytes and one more,
    // with no picture after it.
    write_bytes(dir / "e.jpg", Bytes{0xFF, 0xD8, 0xFF, 0xDB, 0, 3, 1});
    const std::vector<std::string> names{"a.jpg", "b.png", "c.gif", "d.tif", "e.jpg"};
    auto answer = [&](const std::string& n) {
        auto r = qe::inspect(dir / n);
        return std::to_string(r.ok) + r.message + std::to_string(r.fields.size()) + preview_text(dir / n);
    };
    // Taken on this thread before the others start, in the order of names, so index i pairs a file
    // with its answer.
    std::vector<std::string> expected;
    for (auto& n : names) expected.push_back(answer(n));
    std::vector<std::thread> threads;
    // One slot per thread, so the counts need no lock; they are read only after the joins.
    std::vector<int> mismatches(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 4; ++round)
                for (std::size_t i = 0; i < names.size(); ++i)
                    mismatches[t] += answer(names[i]) != expected[i];
        });
    for (auto& t : threads) t.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
    // Empty previews would match each other too, so this checks that the JPEG really yielded a
    // PNG.
    EXPECT_NE(expected[0].find("image/png\x89PNG"), std::string::npos);
}
