// The previews the window serves by reference: what the cache takes, and its bounds.
#include <gtest/gtest.h>

#include "app/thumb_cache.h"

namespace quietfile::testing {
namespace {

using app::ThumbCache;

TEST(ThumbCache, KeepsImagePreviewsAndRefusesAnythingElse) {
    ThumbCache cache;
    auto ref = cache.put_data_uri("data:image/jpeg;base64,/9j/4A==");
    ASSERT_TRUE(ref.has_value());
    auto t = cache.get(*ref);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->mime, "image/jpeg");
    EXPECT_EQ(t->bytes, std::string("\xff\xd8\xff\xe0", 4));
    EXPECT_TRUE(cache.get(*ref + "/").has_value());  // as the web view may spell it

    const char* refused[] = {
        "data:text/html;base64,PGI+",      // not an image
        "data:image/svg+xml,<svg/>",       // not base64
        "data:image/png;base64,AA*A",      // not base64 text
        "data:image/png;base64,",          // empty
        "data:image/png\";x;base64,AAAA",  // a type that could break out of a header
        "https://example.org/a.png",
    };
    for (const char* uri : refused) EXPECT_FALSE(cache.put_data_uri(uri).has_value()) << uri;
    std::string big = "data:image/png;base64," + std::string((ThumbCache::MAX_THUMB_BYTES / 3 + 2) * 4, 'A');
    EXPECT_FALSE(cache.put_data_uri(big).has_value());
    for (const char* addr :
         {"quietfile-thumb://", "quietfile-thumb://x1", "quietfile-thumb://99", "other://1"})
        EXPECT_FALSE(cache.get(addr).has_value()) << addr;
}

TEST(ThumbCache, DropsTheLeastRecentlyUsedOverItsBounds) {
    ThumbCache cache(/*max_bytes=*/6, /*max_entries=*/10);
    auto a = cache.put_data_uri("data:image/png;base64,AAAA");  // 3 bytes each
    auto b = cache.put_data_uri("data:image/png;base64,BBBB");
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(cache.get(*a).has_value());  // a is now the more recent
    auto c = cache.put_data_uri("data:image/png;base64,CCCC");
    ASSERT_TRUE(c);
    EXPECT_TRUE(cache.get(*a).has_value());
    EXPECT_FALSE(cache.get(*b).has_value());
    EXPECT_TRUE(cache.get(*c).has_value());
    EXPECT_EQ(cache.bytes(), 6u);

    ThumbCache few(/*max_bytes=*/1000, /*max_entries=*/2);
    auto x = few.put_data_uri("data:image/png;base64,AAAA");
    few.put_data_uri("data:image/png;base64,AAAA");
    few.put_data_uri("data:image/png;base64,AAAA");
    EXPECT_EQ(few.size(), 2u);
    EXPECT_FALSE(few.get(*x).has_value());
    few.clear();
    EXPECT_EQ(few.size(), 0u);
    EXPECT_EQ(few.bytes(), 0u);
}

}  // namespace
}  // namespace quietfile::testing
