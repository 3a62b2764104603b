// Builders for the PDFs the tests read and clean: documents made with qpdf, plus hand-written
// bytes where a test needs a file qpdf would never write (damaged, incrementally updated).
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/formats/pdf/pdf_qpdf.h"

namespace pdfdocs {

namespace fs = std::filesystem;

inline constexpr const char* PAGE_TEXT = "BT /F1 12 Tf 20 100 Td (Hello) Tj ET\n";

// A document of one page whose content stream is PAGE_TEXT.
inline std::unique_ptr<QPDF> one_page() {
    auto pdf = std::make_unique<QPDF>();
    pdf->emptyPDF();
    auto page = pdf->makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 200 200] /Resources << >> >>"));
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(pdf.get(), std::string(PAGE_TEXT)));
    QPDFPageDocumentHelper(*pdf).addPage(page, false);
    return pdf;
}

// Sets /Info from (name, PDF object syntax) pairs, e.g. {"/Author", "(Jane Roe)"}.
inline void set_info(QPDF& pdf, const std::vector<std::pair<std::string, std::string>>& entries) {
    auto info = QPDFObjectHandle::newDictionary();
    for (auto& [key, syntax] : entries) info.replaceKey(key, QPDFObjectHandle::parse(syntax));
    pdf.getTrailer().replaceKey("/Info", pdf.makeIndirectObject(info));
}

inline QPDFObjectHandle xmp_stream(QPDF& pdf, const std::string& xml) {
    auto s = QPDFObjectHandle::newStream(&pdf, xml);
    s.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
    s.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
    return s;
}

inline void save(QPDF& pdf, const fs::path& path, const std::function<void(QPDFWriter&)>& configure = {}) {
    QPDFWriter w(pdf, path.c_str());
    w.setCompressStreams(false);  // keep streams readable in the bytes
    w.setStaticID(true);
    if (configure) configure(w);
    w.write();
}

// An XMP packet carrying the five blanked elements next to ones that stay.
inline std::string xmp_packet(const std::string& tool) {
    return "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" "
           "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
           "<pdf:Producer>" +
           tool +
           " Producer</pdf:Producer>"
           "<xmp:CreateDate>2021-03-04T05:06:07Z</xmp:CreateDate>"
           "<xmp:ModifyDate>2021-03-05T05:06:07Z</xmp:ModifyDate>"
           "<xmp:MetadataDate>2021-03-06T05:06:07Z</xmp:MetadataDate>"
           "<xmp:CreatorTool>" +
           tool +
           " Tool</xmp:CreatorTool>"
           "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Kept title</rdf:li></rdf:Alt></dc:title>"
           "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

// Appends an incremental update that replaces /Info with `info` (PDF dictionary syntax) and
// gives the trailer `id` (array syntax). `base` must use a classic cross-reference table.
inline std::string append_update(const std::string& base, const std::string& info, const std::string& id) {
    auto number_after = [&](const std::string& word) {
        auto at = base.rfind(word);
        return std::stol(base.substr(at + word.size()));
    };
    long prev = number_after("startxref");
    long size = number_after("/Size");
    auto root_at = base.rfind("/Root ");
    std::string root = base.substr(root_at + 6, base.find(" R", root_at) + 2 - root_at - 6);

    std::string out = base;
    if (out.back() != '\n') out += '\n';
    std::size_t obj_at = out.size();
    out += std::to_string(size) + " 0 obj\n" + info + "\nendobj\n";
    std::size_t xref_at = out.size();
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", obj_at);
    out += "xref\n" + std::to_string(size) + " 1\n" + entry;
    out += "trailer\n<< /Size " + std::to_string(size + 1) + " /Root " + root + " /Info " +
           std::to_string(size) + " 0 R /ID " + id + " /Prev " + std::to_string(prev) + " >>\nstartxref\n" +
           std::to_string(xref_at) + "\n%%EOF\n";
    return out;
}

// A file whose cross-reference offsets and startxref are wrong: qpdf opens it only by
// rebuilding the table from the objects.
inline std::string damaged_pdf() {
    return "%PDF-1.4\n"
           "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
           "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
           "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>\nendobj\n"
           "4 0 obj\n<< /Author (Repaired Author) /Producer (Broken Writer 1.0) >>\nendobj\n"
           "xref\n0 5\n0000000000 65535 f \n0000000999 00000 n \n0000000998 00000 n \n"
           "0000000997 00000 n \n0000000996 00000 n \n"
           "trailer\n<< /Size 5 /Root 1 0 R /Info 4 0 R >>\nstartxref\n77777\n%%EOF\n";
}

}  // namespace pdfdocs
