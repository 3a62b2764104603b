// Objects embedded in an Office package as compound files: their own properties are revealed
// as the object's, blanked in the copy with the object's content kept, and an object that is no
// readable compound file is copied as it was and said to be.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/formats/office/office.h"
#include "engine/formats/ole/ole.h"
#include "engine/formats/ole/property_set.h"
#include "tests/support/support.h"

namespace qe = quietfile::engine;
namespace ole = quietfile::engine::ole;
using quietfile::testing::TempDir;

namespace {

// A member stored as the writer's defaults have it.
qe::PackageMember member(std::string name, std::string data) {
    qe::PackageMember m;
    m.name = std::move(name);
    m.data = std::move(data);
    return m;
}

std::string text(const qe::Bytes& b) { return std::string(b.begin(), b.end()); }

qe::Bytes native_data() {
    qe::Bytes b;
    for (int i = 0; i < 3000; ++i) b.push_back(std::uint8_t(i * 13));
    return b;
}

// An embedded sheet as Office stores it: its own workbook and property sets.
std::string embedded_object() {
    return text(ole::write_compound(
        {{"Workbook", native_data()},
         {std::string(ole::SUMMARY_STREAM), ole::summary_stream({{4, "Jane Roe"}, {8, "John Doe"}})},
         {std::string(ole::DOC_SUMMARY_STREAM), ole::doc_summary_stream({{15, "Roe & Partners"}})}}));
}

std::map<std::string, std::string> members(const std::filesystem::path& p) {
    std::map<std::string, std::string> out;
    for (auto& e : qe::read_package(p)) out[e.entry.name] = e.data;
    return out;
}

bool has(const std::vector<qe::Field>& fields, std::string_view key, std::string_view value) {
    return std::any_of(fields.begin(), fields.end(),
                       [&](auto& f) { return f.key == key && f.value == value; });
}

}  // namespace

TEST(OfficeObjects, CompoundObjectsAreCleanedAndOthersKept) {
    TempDir dir;
    auto base = dir / "base.docx";
    qe::_make_min_docx(base, "Ann Lee", "Bo Chan");
    std::vector<qe::PackageMember> parts;
    for (auto& e : qe::read_package(base)) parts.push_back(member(e.entry.name, e.data));
    const std::string object = embedded_object();
    const std::string damaged = object.substr(0, 700);
    const std::string native = "not a compound file, but the object's own bytes";
    parts.push_back(member("word/embeddings/oleObject1.bin", object));
    parts.push_back(member("word/embeddings/oleObject2.bin", damaged));
    parts.push_back(member("word/embeddings/oleObject3.bin", native));
    auto src = dir / "report.docx";
    qe::write_package(src, parts);

    auto r = qe::inspect(src);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_TRUE(has(r.fields, "Author", "Ann Lee"));
    EXPECT_TRUE(has(r.fields, "Author", "Jane Roe (in the embedded object oleObject1.bin)"));
    EXPECT_TRUE(has(r.fields, "Last saved by", "John Doe (in the embedded object oleObject1.bin)"));
    EXPECT_TRUE(has(r.fields, "Company", "Roe & Partners (in the embedded object oleObject1.bin)"));
    for (const char* unreadable : {"oleObject2.bin", "oleObject3.bin"})
        EXPECT_TRUE(
            has(r.fields, "Embedded object",
                std::string("couldn't be read; kept as it is (in the embedded object ") + unreadable + ")"))
            << unreadable;

    auto s = qe::scrub(src);
    ASSERT_TRUE(s.ok) << s.message;
    auto out = members(s.out_path);
    const std::string& cleaned = out["word/embeddings/oleObject1.bin"];
    ASSERT_EQ(cleaned.size(), object.size());
    for (const char* gone : {"Jane Roe", "John Doe", "Roe & Partners"})
        EXPECT_EQ(cleaned.find(gone), std::string::npos) << gone;
    qe::Bytes cb(cleaned.begin(), cleaned.end());
    ole::Compound c(ole::memory_reader(cb), cb.size());
    EXPECT_EQ(*c.read(*c.find("Workbook"), 1 << 20), native_data());
    EXPECT_EQ(out["word/embeddings/oleObject2.bin"], damaged);
    EXPECT_EQ(out["word/embeddings/oleObject3.bin"], native);

    auto after = qe::inspect(s.out_path);
    ASSERT_TRUE(after.ok);
    EXPECT_FALSE(std::any_of(after.fields.begin(), after.fields.end(), [](auto& f) {
        return f.value.find("oleObject1.bin") != std::string::npos;
    })) << qe::to_json(after).dump();
}

// A package saved under a picture's name in another package's media folder is not opened: read
// from its top, each such package would take the reader one level deeper.
TEST(OfficeObjects, PackagesInMediaFoldersAreNotOpened) {
    TempDir dir;
    auto inner = dir / "inner.docx";
    qe::_make_min_docx(inner, "Ann Lee", "Bo Chan");
    auto b = quietfile::testing::read_bytes(inner);
    auto outer = dir / "outer.docx";
    qe::_make_min_docx(outer, "Cy Doe", "Di Eve");
    std::vector<qe::PackageMember> parts;
    for (auto& e : qe::read_package(outer)) parts.push_back(member(e.entry.name, e.data));
    parts.push_back(member("word/media/image1.png", std::string(b.begin(), b.end())));
    parts.push_back(member("word/media/image2.docx", std::string(b.begin(), b.end())));
    qe::write_package(outer, parts);
    auto r = qe::inspect(outer);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_TRUE(has(r.fields, "Author", "Cy Doe"));
    EXPECT_FALSE(has(r.fields, "Author", "Ann Lee"));
}
