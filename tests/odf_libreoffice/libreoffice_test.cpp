// LibreOffice opens the clean copies: each is converted to PDF headless. These tests carry the
// "libreoffice" label and skip where LibreOffice is not installed (scripts/install-deps.sh
// installs it).
#include <gtest/gtest.h>

#include "engine/formats/odf/odf.h"
#include "tests/odf/odf_fixtures.h"
#include "tests/support/clean_to.h"
#include "tests/support/support.h"

namespace qe = quietfile::engine;
using quietfile::testing::clean_to;
using quietfile::testing::read_text;
using quietfile::testing::run_command;
using quietfile::testing::TempDir;

TEST(OdfLibreOffice, CleanCopiesConvert) {
    std::string soffice;
    if (run_command("command -v soffice", &soffice) != 0 || soffice.empty())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    soffice.erase(soffice.find_last_not_of("\n") + 1);
    TempDir dir;
    const std::filesystem::path sources[] = {
        qe::odf::make_min_odt(dir / "notes.odt"),
        quietfile::testing::make_ods(dir / "sheet.ods"),
        quietfile::testing::make_odp(dir / "deck.odp"),
    };
    for (const auto& src : sources) {
        auto copy = dir / ("clean-" + src.filename().string());
        clean_to(qe::_scrub_odf, src, copy, {});
        // A profile of its own, so the conversion neither waits for nor changes a user's.
        std::string cmd = "'" + soffice + "' -env:UserInstallation=file://" + (dir / "profile").string() +
                          " --headless --norestore --convert-to pdf --outdir '" + dir.path().string() +
                          "' '" + copy.string() + "' 2>&1";
        std::string out;
        EXPECT_EQ(run_command(cmd, &out), 0) << out;
        auto pdf = dir / ("clean-" + src.stem().string() + ".pdf");
        ASSERT_TRUE(std::filesystem::exists(pdf)) << src << "\n" << out;
        EXPECT_EQ(read_text(pdf).substr(0, 5), "%PDF-") << src;
    }
}
