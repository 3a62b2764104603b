// The manual, the README and the AppStream file name every extension the engine reads.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "engine/engine.h"
#include "tests/support/support.h"

namespace {

// Whether `text` names ".ext" as a word of its own: ".doc" is not named by ".docx".
bool names(const std::string& text, const std::string& ext) {
    std::string word = "." + ext;
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        auto end = at + word.size();
        if (end == text.size() || !std::isalnum(static_cast<unsigned char>(text[end]))) return true;
    }
    return false;
}

}  // namespace

TEST(DocumentedTypes, EveryExtensionOfTheFormatTableIsNamed) {
    auto root = quietfile::testing::source_dir();
    auto exts = quietfile::engine::supported_exts_sorted();
    ASSERT_GT(exts.size(), 20u);
    for (const char* doc : {"docs/quietfile.1", "README.md", "app/data/quietfile.metainfo.xml.in"}) {
        std::string text = quietfile::testing::read_text(root / doc);
        // roff writes a leading dot as "\&." and a hyphen as "\-".
        for (std::string::size_type at; (at = text.find("\\&")) != std::string::npos;) text.erase(at, 2);
        for (auto& e : exts) EXPECT_TRUE(names(text, e)) << doc << " does not name ." << e;
    }
}
