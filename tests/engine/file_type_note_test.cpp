// The note for a file whose content is another kind than its name says reads as English for
// every kind's name, "a" or "an" as the name is said, and the same in the other languages.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/registry.h"
#include "engine/engine.h"
#include "engine/formats/avi/avi.h"
#include "i18n/i18n.h"
#include "tests/support/support.h"

namespace qe = quietfile::engine;
using quietfile::testing::TempDir;

// The first letter cannot settle the article: HEIF is said as a word and takes "a", while SVG is
// spelled out from "ess" and takes "an". It also depends on the whole name, since "compressed SVG
// drawing" goes back to "a". A kind that gets a new name needs a row here, because the table is
// written by hand and not drawn from the registered formats.
TEST(FileTypeNote, EveryKindsNameTakesTheArticleItIsSaidWith) {
    // Each name a format's kind can have.
    struct Case {
        std::string_view kind;
        std::string want;
    } cases[] = {
        {"JPEG picture", "The file is a JPEG picture named .bin"},
        {"PNG picture", "The file is a PNG picture named .bin"},
        {"GIF picture", "The file is a GIF picture named .bin"},
        {"TIFF picture", "The file is a TIFF picture named .bin"},
        {"HEIF picture", "The file is a HEIF picture named .bin"},
        {"WebP picture", "The file is a WebP picture named .bin"},
        {"SVG drawing", "The file is an SVG drawing named .bin"},
        {"compressed SVG drawing", "The file is a compressed SVG drawing named .bin"},
        {"PDF document", "The file is a PDF document named .bin"},
        {"Word, Excel or PowerPoint document", "The file is a Word, Excel or PowerPoint document named .bin"},
        {"Word, Excel or PowerPoint 97–2003 file",
         "The file is a Word, Excel or PowerPoint 97–2003 file named .bin"},
        {"Word 97–2003 document", "The file is a Word 97–2003 document named .bin"},
        {"Excel 97–2003 workbook", "The file is an Excel 97–2003 workbook named .bin"},
        {"PowerPoint 97–2003 presentation", "The file is a PowerPoint 97–2003 presentation named .bin"},
        {"OpenDocument file", "The file is an OpenDocument file named .bin"},
        {"EPUB book", "The file is an EPUB book named .bin"},
        {"QuickTime or MP4 file", "The file is a QuickTime or MP4 file named .bin"},
        {"compressed audio file (MP3 or AAC)", "The file is a compressed audio file (MP3 or AAC) named .bin"},
        {"FLAC audio file", "The file is a FLAC audio file named .bin"},
        {"Ogg audio file", "The file is an Ogg audio file named .bin"},
        {"WAV audio file", "The file is a WAV audio file named .bin"},
        {"AIFF audio file", "The file is an AIFF audio file named .bin"},
        {"Matroska or WebM video", "The file is a Matroska or WebM video named .bin"},
        {"AVI video", "The file is an AVI video named .bin"},
        {"ZIP archive", "The file is a ZIP archive named .bin"},
        {"TAR archive", "The file is a TAR archive named .bin"},
    };
    // The second member of FileKind stays empty: the sentence needs only the kind's name and the
    // extension.
    for (const Case& c : cases) EXPECT_EQ(qe::file_type_note(qe::FileKind{c.kind, {}}, ".bin"), c.want);
}

// The first half goes through inspect with AVI content under an .mp4 name, so it also covers the
// choice of format by content and the adding of the row, not just the wording.
TEST(FileTypeNote, TheRevealSaysItAndOtherLanguagesHaveOneTextForBoth) {
    TempDir dir;
    qe::_make_min_avi(dir / "clip.mp4");
    auto r = qe::inspect(dir / "clip.mp4");
    ASSERT_TRUE(r.ok) << r.message;
    // The loop looks through every field, so the test does not depend on where the note stands
    // among them.
    bool noted = false;
    for (auto& f : r.fields)
        noted |= f.key == "File type" && f.value == "The file is an AVI video named .mp4";
    EXPECT_TRUE(noted);

    // The language is set for the whole process, so it is saved here and put back at the end;
    // otherwise later tests would get German text. The checks in between are EXPECT and not
    // ASSERT, as a failed ASSERT would return before the language is restored.
    std::string before = quietfile::i18n::current();
    quietfile::i18n::set_language("de");
    // One kind that takes "an" in English and one that takes "a": the German sentence has the same
    // frame for both. The kind's own name is looked up with tr, so the check holds whatever its
    // translation is.
    for (std::string_view kind : {"AVI video", "PDF document"}) {
        EXPECT_EQ(qe::file_type_note(qe::FileKind{kind, {}}, ".mp4"),
                  "Die Datei ist vom Typ " + quietfile::i18n::tr(kind) + ", endet aber auf .mp4");
    }
    quietfile::i18n::set_language(before);
}
