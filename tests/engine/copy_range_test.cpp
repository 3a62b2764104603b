// The range copy the cleaners stream their unchanged bytes with: whatever the ranges' places
// within a block, the copy holds exactly the bytes asked for, after what was written before.
#include <gtest/gtest.h>

#include "engine/io/fileio.h"
#include "tests/support/support.h"

namespace qe = quietfile::engine;
using quietfile::testing::read_bytes;
using quietfile::testing::TempDir;
using quietfile::testing::write_bytes;

TEST(CopyRange, CopiesExactlyTheRangeAfterWhatWasWritten) {
    TempDir dir;
    qe::Bytes source(3 * 4096 + 123);
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = std::uint8_t((i * 131) ^ (i >> 8));
    write_bytes(dir / "source", source);
    struct Case {
        const char* what;
        std::size_t written;  // bytes already in the copy
        std::uint64_t offset, len;
    } cases[] = {
        {"whole file", 0, 0, source.size()},
        {"same place in a block, over several blocks", 100, 100, source.size() - 100},
        {"same place in a block, shorter than the block's rest", 10, 4000, 50},
        {"same place in a block, ending on a boundary", 4000, 4000, 4192},
        {"other places in a block", 7, 300, 9000},
        {"running past the end", 5, 8000, 100'000},
        {"from the end", 0, source.size(), 10},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        qe::Bytes prefix(c.written, 0xA5);
        {
            qe::InputFile in(dir / "source");
            qe::OutputFile out(dir / "copy");
            out.write(prefix);
            qe::copy_range(in, c.offset, c.len, out);
            out.close(false);
        }
        qe::Bytes expected = prefix;
        std::uint64_t end = std::min<std::uint64_t>(source.size(), c.offset + c.len);
        expected.insert(expected.end(), source.begin() + std::ptrdiff_t(c.offset),
                        source.begin() + std::ptrdiff_t(end));
        EXPECT_EQ(read_bytes(dir / "copy"), expected);
    }
}
