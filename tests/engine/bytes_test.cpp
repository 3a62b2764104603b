// The byte writer in both byte orders, its in-place form that refuses to write outside its
// buffer, and the ISO box header rules every box walker shares.
#include <gtest/gtest.h>

#include "engine/io/bytes.h"
#include "engine/io/iso_boxes.h"

namespace qe = quietfile::engine;
using qe::Bytes;

// Every writer appends to the same buffer, so one comparison checks the byte order of each call
// and the order of the calls. The last argument of put_be and put_le is a width in bytes: 0x0A0B0C
// written little-endian in 3 bytes gives 0C 0B 0A.
TEST(ByteWriter, BothOrdersAndBoundedWritesInPlace) {
    Bytes out;
    qe::put_be(out, 0x0102030405060708ull, 8);
    qe::put_le(out, 0x0A0B0C, 3);
    qe::put_be16(out, 0xBEEF);
    qe::put(out, "ab");
    EXPECT_EQ(out, (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 0x0C, 0x0B, 0x0A, 0xBE, 0xEF, 'a', 'b'}));

    Bytes b(6, 0);
    // The flag picks the byte order: false puts the high byte first, true the low byte, so 0x5566
    // at offset 4 is stored as 66 55.
    EXPECT_TRUE(qe::put32_at(b, 0, 0x11223344, false));
    EXPECT_TRUE(qe::put16_at(b, 4, 0x5566, true));
    EXPECT_EQ(b, (Bytes{0x11, 0x22, 0x33, 0x44, 0x66, 0x55}));
    // A write that would end past the buffer, or start past it, changes nothing.
    EXPECT_FALSE(qe::put32_at(b, 3, 0xFFFFFFFF, false));
    EXPECT_FALSE(qe::put16_at(b, 7, 0xFFFF, true));
    // The largest offset there is: adding the 2 bytes to write wraps round to 1, which would pass
    // a plain "end is within the size" test, so the refusal must not rest on that sum.
    EXPECT_FALSE(qe::put16_at(b, std::size_t(-1), 0xFFFF, true));
    EXPECT_EQ(b, (Bytes{0x11, 0x22, 0x33, 0x44, 0x66, 0x55}));
}

TEST(IsoBoxes, HeaderSizesAndTheWriter) {
    struct Case {
        const char* name;
        Bytes head;
        // The bytes the box may take up, kept apart from head so that a row needs only its header
        // bytes. A size is judged against this number, not against the length of head.
        std::uint64_t room;
        bool ok;
        std::size_t header;
        std::uint64_t size;
    } cases[] = {
        {"plain", {0, 0, 0, 12, 'f', 'r', 'e', 'e'}, 20, true, 8, 12},
        {"size 0 runs to the end of the range", {0, 0, 0, 0, 'm', 'd', 'a', 't'}, 40, true, 8, 40},
        {"64-bit size", {0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0, 0, 0, 0, 0, 0, 24}, 24, true, 16, 24},
        {"64-bit size cut short", {0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0}, 100, false, 0, 0},
        {"smaller than its header", {0, 0, 0, 7, 'f', 'r', 'e', 'e'}, 20, false, 0, 0},
        {"past the range", {0, 0, 0, 21, 'f', 'r', 'e', 'e'}, 20, false, 0, 0},
        {"largest 32-bit size past the range",
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         100,
         false,
         0,
         0},
    };
    for (auto& c : cases) {
        auto h = qe::iso_box_header(c.head, c.room);
        ASSERT_EQ(h.has_value(), c.ok) << c.name;
        // A refused header has nothing to compare; the assertion above has already made sure that
        // the row expected the refusal.
        if (!h) continue;
        EXPECT_EQ(h->header, c.header) << c.name;
        EXPECT_EQ(h->size, c.size) << c.name;
    }

    Bytes out;
    auto at = qe::open_box(out, "meta");
    qe::put_full_box(out, 1, 0x020304);
    qe::put(out, qe::iso_box("free", Bytes{9}));
    // The size is known only once the content is in: 8 bytes of header, 4 of version and flags and
    // 9 of the inner box make 21.
    ASSERT_TRUE(qe::close_box(out, at));
    EXPECT_EQ(out, (Bytes{0, 0, 0, 21, 'm', 'e', 't', 'a', 1, 2, 3, 4, 0, 0, 0, 9, 'f', 'r', 'e', 'e', 9}));
    auto boxes = qe::_boxes(out, 0, out.size());
    // The walk stays at the top level: the "free" box inside "meta" is not counted.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].type, qe::fourcc("meta"));
    EXPECT_EQ(boxes[0].pe, out.size());
}
