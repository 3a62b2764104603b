// Content-credential manifests at the top level of a movie: revealed, freed in everything mode,
// and in location-only mode freed whole when they hold a place and kept byte for byte otherwise.
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "tests/mp4/mp4_fixture.h"
#include "tests/support/c2pa_fixture.h"
#include "tests/support/support.h"

namespace qe = quietfile::engine;
using mp4test::Bytes;
using quietfile::testing::read_bytes;
using quietfile::testing::TempDir;
using quietfile::testing::write_bytes;

namespace {

// Flattens each field to "group|key|value" so that a test can look for a whole row as one string.
std::vector<std::string> rows(const qe::InspectResult& r) {
    std::vector<std::string> out;
    for (auto& f : r.fields) out.push_back(f.group + "|" + f.key + "|" + f.value);
    return out;
}

bool has(const std::vector<std::string>& rows, const std::string& row) {
    return std::find(rows.begin(), rows.end(), row) != rows.end();
}

// Scrubs the data in the given mode and returns the copy's bytes. A failed scrub gives an empty
// result, which the caller's size check then stops on; EXPECT is used because ASSERT can't return
// from a function with a value.
Bytes clean(const TempDir& dir, const Bytes& data, const std::string& mode) {
    write_bytes(dir / "clip.mp4", data);
    qe::ScrubOptions o;
    o.mode = mode;
    o.out_dir = (dir / ("out-" + mode)).string();
    std::filesystem::create_directories(o.out_dir);
    auto res = qe::scrub(dir / "clip.mp4", o);
    EXPECT_TRUE(res.ok) << res.message;
    if (!res.ok) return {};
    Bytes copy = read_bytes(res.out_path);
    // Both cases use the same folder for a mode, so the copy is removed to leave it empty for the
    // next one.
    std::filesystem::remove(res.out_path);
    return copy;
}

}  // namespace

TEST(Mp4Credentials, ManifestBoxIsRevealedAndCleaned) {
    TempDir dir;
    mp4test::Clip clip;
    // Without this the movie would carry its own place, and the location checks could no longer be
    // put down to the manifest alone.
    clip.gps = "";
    const Bytes movie = mp4test::clip_file(clip);
    struct Row {
        const char* name;
        Bytes box;
        bool place;
    } cases[] = {
        {"uuid box with a place", c2patest::bmff_manifest_box(c2patest::manifest_store("Salem, Oregon")),
         true},
        {"jumb box without one", c2patest::manifest_store(""), false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes data = mp4test::cat({movie, c.box});
        write_bytes(dir / "clip.mp4", data);
        auto seen = rows(qe::inspect(dir / "clip.mp4"));
        for (auto& r : c2patest::STORE_ROWS) EXPECT_TRUE(has(seen, r)) << r;
        EXPECT_EQ(has(seen, "Location|Place name|Salem, Oregon"), c.place);

        for (std::string mode : {"everything", "gps_only"}) {
            SCOPED_TRACE(mode);
            Bytes copy = clean(dir, data, mode);
            // A freed box must keep its length, so the size is equal whether or not the manifest
            // survives.
            ASSERT_EQ(copy.size(), data.size());
            // The movie's samples stay where they were, byte for byte.
            EXPECT_EQ(mp4test::find(copy, mp4test::mdat_payload()),
                      mp4test::find(data, mp4test::mdat_payload()));
            // True for just one of the four combinations: location-only mode with the jumb box
            // that holds no place.
            bool kept = mode == "gps_only" && !c.place;
            // Searches the raw bytes, so changing the box type while leaving its content behind
            // would fail here.
            EXPECT_EQ(mp4test::find(copy, mp4test::text("PhotoFix")) != std::string::npos, kept);
            write_bytes(dir / "copy.mp4", copy);
            auto after = rows(qe::inspect(dir / "copy.mp4"));
            for (auto& r : c2patest::STORE_ROWS) EXPECT_EQ(has(after, r), kept) << r;
            if (kept) {
                // With no place in the movie or the manifest, location-only mode has nothing to
                // change.
                EXPECT_EQ(copy, data);
            }
        }
    }
}
