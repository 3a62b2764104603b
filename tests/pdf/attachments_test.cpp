// Files attached to a PDF: one of a type the engine cleans (a Word document, deflated as writers
// store it) is revealed as the attachment's and replaced by its clean copy with its parameters
// kept consistent; one of another type stays byte for byte and the reveal says so.
#include <gtest/gtest.h>

#include "engine/formats/pdf/pdf_qpdf.h"  // first: it sets the qpdf interface the code uses

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>

#include <algorithm>

#include "engine/engine.h"
#include "engine/formats/office/office.h"
#include "tests/pdf/pdf_docs.h"
#include "tests/support/support.h"

namespace fs = std::filesystem;
namespace qe = quietfile::engine;
using quietfile::testing::read_bytes;
using quietfile::testing::TempDir;

namespace {

// The compressor passes its output on to a memory buffer. finish() has to run before the buffer is
// fetched: it flushes the end of the zlib stream, and Pl_Buffer gives up its content only once it
// is finished.
std::string deflated(const std::string& data) {
    Pl_Buffer out("out");
    Pl_Flate flate("flate", &out, Pl_Flate::a_deflate);
    flate.writeString(data);
    flate.finish();
    auto buf = out.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize());
}

// Builds the stream first and then a file specification whose /EF /F refers to it. The caller gets
// the specification back and must place it in the name tree itself; until then nothing in the
// document leads to the file.
QPDFObjectHandle attach(QPDF& pdf, const std::string& name, const std::string& data, bool deflate) {
    auto file = QPDFObjectHandle::newStream(&pdf);
    if (deflate)
        file.replaceStreamData(deflated(data), QPDFObjectHandle::newName("/FlateDecode"),
                               QPDFObjectHandle::newNull());
    else
        file.replaceStreamData(data, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    file.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/EmbeddedFile"));
    // /Size counts the bytes before deflating, so the notes give 23 whichever way they are stored.
    // /CheckSum is the same text for each file, which is why the test asks whether the key is
    // there and not what it holds.
    file.getDict().replaceKey(
        "/Params",
        QPDFObjectHandle::parse("<< /Size " + std::to_string(data.size()) +
                                " /CheckSum <00112233445566778899aabbccddeeff>"
                                " /ModDate (D:20240102030405Z) /CreationDate (D:20240101000000Z) >>"));
    auto spec = QPDFObjectHandle::parse("<< /Type /Filespec >>");
    spec.replaceKey("/F", QPDFObjectHandle::newString(name));
    spec.replaceKey("/UF", QPDFObjectHandle::newUnicodeString(name));
    spec.replaceKey("/EF", QPDFObjectHandle::newDictionary());
    spec.getKey("/EF").replaceKey("/F", file);
    return spec;
}

struct Attached {
    std::string data;
    QPDFObjectHandle params;
};

// The attached files of a PDF by name, decoded.
std::map<std::string, Attached> attached(const fs::path& p) {
    QPDF pdf;
    pdf.processFile(p.string().c_str());
    std::map<std::string, Attached> out;
    auto names = pdf.getRoot().getKey("/Names").getKey("/EmbeddedFiles").getKey("/Names");
    // The array alternates name and specification, so two files make four items and i takes 0 and
    // 2. The i + 1 bound leaves out a last name that has no partner.
    for (int i = 0; i + 1 < names.getArrayNItems(); i += 2) {
        auto stream = names.getArrayItem(i + 1).getKey("/EF").getKey("/F");
        // Decoding here lets callers compare content whatever filter the copy was written with.
        auto buf = stream.getStreamData(qpdf_dl_generalized);
        out[names.getArrayItem(i).getUTF8Value()] = {
            std::string(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize()),
            stream.getDict().getKey("/Params")};
    }
    return out;
}

// Both texts must match in full, so a value with a trailing remark such as "(in the attached file
// report.docx)" has to be asked for with that remark.
bool has(const std::vector<qe::Field>& fields, std::string_view key, std::string_view value) {
    return std::any_of(fields.begin(), fields.end(),
                       [&](auto& f) { return f.key == key && f.value == value; });
}

}  // namespace

TEST(PdfAttachments, SupportedFilesAreCleanedAndOthersKept) {
    TempDir dir;
    auto docx = dir / "report.docx";
    qe::_make_min_docx(docx, "Ann Lee", "Bo Chan");
    auto docx_bytes = read_bytes(docx);
    const std::string word(docx_bytes.begin(), docx_bytes.end());
    const std::string notes = "meeting notes, Ann Lee\n";

    auto pdf = pdfdocs::one_page();
    auto names = QPDFObjectHandle::newArray();
    // The names go in sorted order, "notes.txt" before "report.docx", as a PDF name tree requires.
    names.appendItem(QPDFObjectHandle::newString("notes.txt"));
    names.appendItem(attach(*pdf, "notes.txt", notes, true));
    names.appendItem(QPDFObjectHandle::newString("report.docx"));
    names.appendItem(attach(*pdf, "report.docx", word, true));
    auto tree = QPDFObjectHandle::newDictionary();
    tree.replaceKey("/EmbeddedFiles", QPDFObjectHandle::newDictionary());
    tree.getKey("/EmbeddedFiles").replaceKey("/Names", names);
    pdf->getRoot().replaceKey("/Names", tree);
    auto src = dir / "letter.pdf";
    pdfdocs::save(*pdf, src);

    auto r = qe::inspect(src);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_TRUE(has(r.fields, "Author", "Ann Lee (in the attached file report.docx)"));
    EXPECT_TRUE(has(r.fields, "Last saved by", "Bo Chan (in the attached file report.docx)"));
    EXPECT_TRUE(has(r.fields, "Embedded file", "report.docx"));
    EXPECT_TRUE(has(r.fields, "Embedded file", "notes.txt (not a type Quietfile cleans; kept as it is)"));

    auto s = qe::scrub(src);
    ASSERT_TRUE(s.ok) << s.message;
    auto after = qe::inspect(s.out_path);
    ASSERT_TRUE(after.ok);
    // The kept notes still contain this name in their content, so the check looks at the revealed
    // fields and not at the bytes of the copy.
    EXPECT_FALSE(std::any_of(after.fields.begin(), after.fields.end(),
                             [](auto& f) { return f.value.find("Ann Lee") != std::string::npos; }));
    EXPECT_TRUE(has(after.fields, "Embedded file", "report.docx"));

    auto files = attached(s.out_path);
    // The count comes first because operator[] on the map would add an empty entry for a name that
    // is absent.
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files["notes.txt"].data, notes);
    // The notes' bytes are unchanged, so their checksum entry may stay, unlike the document's
    // below.
    EXPECT_TRUE(files["notes.txt"].params.hasKey("/CheckSum"));
    // The document is a clean package that still opens, with its body as it was.
    Attached& cleaned = files["report.docx"];
    // The decoded attachment goes back to disk because inspect and read_package work on paths.
    auto copy = dir / "extracted.docx";
    quietfile::testing::write_bytes(copy, qe::Bytes(cleaned.data.begin(), cleaned.data.end()));
    auto inner = qe::inspect(copy);
    ASSERT_TRUE(inner.ok) << inner.message;
    EXPECT_FALSE(has(inner.fields, "Author", "Ann Lee"));
    // Keying the parts by name makes the comparison independent of their order in the package.
    std::map<std::string, std::string> before_parts, after_parts;
    for (auto& e : qe::read_package(docx)) before_parts[e.entry.name] = e.data;
    for (auto& e : qe::read_package(copy)) after_parts[e.entry.name] = e.data;
    EXPECT_EQ(after_parts["word/document.xml"], before_parts["word/document.xml"]);
    // The size must be that of the new decoded content, neither the original document's nor the
    // deflated length.
    EXPECT_EQ(cleaned.params.getKey("/Size").getIntValue(), static_cast<long long>(cleaned.data.size()));
    // A checksum of the old bytes would contradict the new ones, and the dates tell about the
    // original document.
    for (const char* gone : {"/CheckSum", "/ModDate", "/CreationDate"})
        EXPECT_FALSE(cleaned.params.hasKey(gone)) << gone;
}
