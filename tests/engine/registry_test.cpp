// The table of formats: what callers derive from it only holds when its rows agree with each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "engine/engine.h"

namespace qe = quietfile::engine;

TEST(Registry, RowsAreCompleteAndNeverClaimTheSameName) {
    // An extension claimed twice would silently go to whichever row comes first.
    auto exts = qe::supported_exts_sorted();
    EXPECT_EQ(std::adjacent_find(exts.begin(), exts.end()), exts.end());

    std::map<std::string_view, std::string_view> label_of;
    for (const qe::Format* f : qe::formats()) {
        SCOPED_TRACE(f->id);
        EXPECT_TRUE(f->read && f->clean && f->selfcheck && !f->selfcheck_claim.empty());
        ASSERT_FALSE(f->extensions.empty());
        for (auto ext : f->extensions) {
            EXPECT_EQ(ext.front(), '.');
            EXPECT_EQ(qe::format_for("x" + std::string(ext)), f);
        }
        // Formats of one category show one tag.
        auto known = label_of.emplace(f->category, f->label).first;
        EXPECT_EQ(known->second, f->label) << f->category;
    }
    EXPECT_EQ(qe::category_labels().size(), label_of.size());
    EXPECT_EQ(qe::format_for("notes.xyz"), nullptr);
    EXPECT_EQ(qe::format_for("README"), nullptr);
    EXPECT_FALSE(qe::can_clean("notes.xyz"));
    EXPECT_TRUE(qe::can_clean("Clip.MOV"));
}
