// A PNG of a few bytes whose text chunk claims 1.6 GB: refused as truncated without the codec
// allocating what the chunk claims.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include "engine/engine.h"
#include "tests/support/support.h"

namespace {

long max_rss_kib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

}  // namespace

TEST(PngChunkLength, ClaimedLengthBeyondTheFileIsRefusedWithoutAllocatingIt) {
    quietfile::testing::TempDir d;
    // Signature, IHDR 2x2 RGB, then "tEXt" declaring 0x6000fffe bytes with 47 present.
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a, 0,    0,    0,    13,
                                     'I',  'H', 'D', 'R', 0,    0,    0,    2,    0,    0,    0,    2,
                                     8,    2,   0,   0,   0,    0xfd, 0xd4, 0x9a, 0x73, 0x60, 0x00, 0xff,
                                     0xfe, 't', 'E', 'X', 't',  'A',  'u',  't',  'h',  'o',  'r',  0};
    png.insert(png.end(), 47, 0xcc);
    quietfile::testing::write_bytes(d / "claim.png", png);
    long before = max_rss_kib();
    auto r = quietfile::engine::inspect(d / "claim.png");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "Quietfile couldn't read this image (the file ends too early).");
    EXPECT_LT(max_rss_kib() - before, 256 * 1024) << "the claimed chunk length was allocated";
}
