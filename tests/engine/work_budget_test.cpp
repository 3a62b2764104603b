// What the budget expects a document package or an archive to take follows its largest part as
// the central directory declares it, not the few bytes it packs into.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/work_budget.h"
#include "engine/io/zip_package.h"
#include "tests/support/support.h"

namespace fs = std::filesystem;
namespace qe = quietfile::engine;
using qe::WorkKind;
using quietfile::testing::TempDir;

namespace {

constexpr std::uint64_t MIB = 1ull << 20;

qe::PackageMember member(std::string name, std::string data) {
    qe::PackageMember m;
    m.name = std::move(name);
    m.data = std::move(data);
    return m;
}

// A package whose one large part packs into a few kilobytes.
fs::path package(const TempDir& dir, const std::string& name, std::uint64_t part_bytes) {
    fs::path p = dir / name;
    qe::write_package(p, {member("[Content_Types].xml", "<Types/>"),
                          member("word/document.xml", std::string(part_bytes, 'a'))});
    return p;
}

}  // namespace

TEST(WorkBudget, PackagesCountTheirLargestPart) {
    TempDir dir;
    struct Case {
        const char* name;
        std::uint64_t read, clean;
    } cases[] = {
        {"body.docx", 2 * 40 * MIB, 3 * 40 * MIB},
        {"body.odt", 2 * 40 * MIB, 3 * 40 * MIB},
        {"body.zip", 2 * 40 * MIB, 3 * 40 * MIB},
    };
    for (const Case& c : cases) {
        const fs::path p = package(dir, c.name, 40 * MIB);
        ASSERT_LT(fs::file_size(p), MIB) << c.name;
        EXPECT_EQ(qe::expected_work_bytes(p.string(), WorkKind::read), c.read) << c.name;
        EXPECT_EQ(qe::expected_work_bytes(p.string(), WorkKind::clean), c.clean) << c.name;
    }
    // Small parts leave the estimate from the package's size.
    const fs::path small = package(dir, "small.docx", 1000);
    EXPECT_EQ(qe::expected_work_bytes(small.string(), WorkKind::clean), 4 * MIB);
}

TEST(WorkBudget, APartDeclaredHugeRunsAloneWithoutOverflow) {
    TempDir dir;
    const fs::path p = package(dir, "forged.docx", 1000);
    // The directory record of the large part now declares 4 GiB unpacked.
    std::vector<std::uint8_t> b = quietfile::testing::read_bytes(p);
    std::size_t record = 0;
    for (std::size_t i = 0; i + 4 <= b.size(); ++i)
        if (b[i] == 'P' && b[i + 1] == 'K' && b[i + 2] == 1 && b[i + 3] == 2) record = i;  // the last one
    ASSERT_NE(record, 0u);
    for (int k = 0; k < 4; ++k) b[record + 24 + k] = 0xFF;
    quietfile::testing::write_bytes(p, b);
    EXPECT_GE(qe::largest_declared_member(p), 0xFFFFFFFFull);
    EXPECT_GT(qe::expected_work_bytes(p.string(), WorkKind::clean), qe::WORK_BUDGET_BYTES);
    // A file that is no archive declares nothing.
    quietfile::testing::write_text(dir / "not.docx", "not a package");
    EXPECT_EQ(qe::largest_declared_member(dir / "not.docx"), 0u);
}
