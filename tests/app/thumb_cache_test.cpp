// The previews the window serves by reference: what the cache takes, and its bounds.
#include <gtest/gtest.h>

#include "app/thumb_cache.h"

namespace quietfile::testing {
namespace {

using app::Thumb;
using app::ThumbCache;

TEST(ThumbCache, KeepsImagePreviewsAndRefusesAnythingElse) {
    ThumbCache cache;
    auto ref = cache.put({"image/jpeg", std::string("\xff\xd8\xff\xe0", 4)});
    ASSERT_TRUE(ref.has_value());
    auto t = cache.get(*ref);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->mime, "image/jpeg");
    EXPECT_EQ(t->bytes, std::string("\xff\xd8\xff\xe0", 4));
    EXPECT_TRUE(cache.get(*ref + "/").has_value());  // as the web view may spell it

    const Thumb refused[] = {
        {"text/html", "<b>"},            // not an image
        {"image/png", ""},               // empty
        {"", "AAA"},                     // no type
        {"image/png\";x", "AAA"},        // a type that could break out of a header
        {"image/png\r\nX-A: b", "AAA"},  // or add a header
        {"image/png", std::string(ThumbCache::MAX_THUMB_BYTES + 1, 'A')},  // too large
    };
    for (const Thumb& t : refused) EXPECT_FALSE(cache.put(t).has_value()) << t.mime;
    EXPECT_TRUE(cache.put({"image/png", std::string(ThumbCache::MAX_THUMB_BYTES, 'A')}).has_value());
    for (const char* addr :
         {"quietfile-thumb://", "quietfile-thumb://x1", "quietfile-thumb://99", "other://1"})
        EXPECT_FALSE(cache.get(addr).has_value()) << addr;
}

TEST(ThumbCache, ReservedPreviewsAreServedOnlyOnceFilled) {
    ThumbCache cache;
    std::string ref = cache.reserve("/photos/a.jpg");
    EXPECT_FALSE(cache.get(ref).has_value());
    EXPECT_EQ(cache.awaited(ref), "/photos/a.jpg");
    ASSERT_TRUE(cache.fill(ref, Thumb{"image/png", "png"}));
    EXPECT_EQ(cache.get(ref)->bytes, "png");
    EXPECT_FALSE(cache.awaited(ref).has_value());
    EXPECT_EQ(cache.bytes(), 3u);
    // Made twice: the first stays.
    EXPECT_TRUE(cache.fill(ref, Thumb{"image/png", "other"}));
    EXPECT_EQ(cache.get(ref)->bytes, "png");

    // No preview, or one put() would refuse, drops the address.
    for (std::optional<Thumb> none :
         {std::optional<Thumb>(), std::optional<Thumb>(Thumb{"text/html", "<b>"})}) {
        std::string r = cache.reserve("/photos/b.png");
        EXPECT_FALSE(cache.fill(r, none));
        EXPECT_FALSE(cache.awaited(r).has_value());
        EXPECT_FALSE(cache.get(r).has_value());
    }
    EXPECT_EQ(cache.size(), 1u);
}

TEST(ThumbCache, DropsTheLeastRecentlyUsedOverItsBounds) {
    ThumbCache cache(/*max_bytes=*/6, /*max_entries=*/10);
    auto a = cache.put({"image/png", "aaa"});  // 3 bytes each
    auto b = cache.put({"image/png", "bbb"});
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(cache.get(*a).has_value());  // a is now the more recent
    auto c = cache.put({"image/png", "ccc"});
    ASSERT_TRUE(c);
    EXPECT_TRUE(cache.get(*a).has_value());
    EXPECT_FALSE(cache.get(*b).has_value());
    EXPECT_TRUE(cache.get(*c).has_value());
    EXPECT_EQ(cache.bytes(), 6u);

    ThumbCache few(/*max_bytes=*/1000, /*max_entries=*/2);
    auto x = few.put({"image/png", "aaa"});
    few.put({"image/png", "aaa"});
    few.put({"image/png", "aaa"});
    EXPECT_EQ(few.size(), 2u);
    EXPECT_FALSE(few.get(*x).has_value());
    few.clear();
    EXPECT_EQ(few.size(), 0u);
    EXPECT_EQ(few.bytes(), 0u);
}

}  // namespace
}  // namespace quietfile::testing
