// The self-check's PDF: one blank page and a document information dictionary.
#include "engine/formats/pdf/pdf.h"
#include "engine/formats/pdf/pdf_qpdf.h"
#include "engine/io/path_text.h"

namespace quietfile::engine {

void pdf_write_fixture(const fs::path& path, const std::string& author, const std::string& title,
                       const std::string& creator) {
    auto pdf = quiet_document();
    pdf->emptyPDF();
    auto page = pdf->makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 200 200] /Resources << >> >>"));
    QPDFPageDocumentHelper(*pdf).addPage(page, false);
    auto info = QPDFObjectHandle::newDictionary();
    info.replaceKey("/Author", QPDFObjectHandle::newUnicodeString(author));
    info.replaceKey("/Producer", QPDFObjectHandle::newUnicodeString("Quietfile test writer"));
    if (!title.empty()) info.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(title));
    if (!creator.empty()) info.replaceKey("/Creator", QPDFObjectHandle::newUnicodeString(creator));
    pdf->getTrailer().replaceKey("/Info", pdf->makeIndirectObject(info));
    // The writer keeps the name and opens the file only in write(): the text must outlive it.
    const std::string name = utf8_of(path);
    QPDFWriter writer(*pdf, name.c_str());
    writer.write();
}

}  // namespace quietfile::engine
