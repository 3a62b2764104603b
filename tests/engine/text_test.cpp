// Shift_JIS through the system's converter: characters of one and two bytes, and one U+FFFD
// for each byte that does not decode, after which decoding goes on with the next byte.
#include <gtest/gtest.h>

#include "engine/io/text.h"

namespace qe = quietfile::engine;

TEST(ShiftJis, DecodesAndReplacesOneByteAtATime) {
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"a\x82\xa0"
         "b",
         "a\xE3\x81\x82"
         "b"},                             // hiragana A, two bytes
        {"\xb1", "\xEF\xBD\xB1"},          // half-width katakana A, one byte
        {"\x81\x7f", "\xEF\xBF\xBD\x7f"},  // a byte that cannot follow the lead byte
        {"\x82\x20z", "\xEF\xBF\xBD z"},   // a lead byte followed by a plain one
        {"ok\x82", "ok\xEF\xBF\xBD"},      // cut short at the end
    };
    for (const auto& c : cases) {
        auto got = qe::shift_jis_to_utf8(qe::as_bytes(c.in));
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, c.out) << c.in;
    }
}
