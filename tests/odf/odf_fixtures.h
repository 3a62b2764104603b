// Small spreadsheet and presentation packages for the OpenDocument tests, each with an
// annotation by its author and the properties a word processor writes.
#pragma once

#include <filesystem>
#include <string>

#include "engine/io/zip_package.h"

namespace quietfile::testing {

// Writes a four-member package to p and hands p back, so a fixture can be made and named in one
// expression. The type is the tail of the media type and goes into both the mimetype member and
// the manifest, which keeps the two in agreement. The body is pasted unescaped inside office:body,
// so it must be well-formed XML that uses only the prefixes declared in ns.
inline std::filesystem::path make_odf(const std::filesystem::path& p, const std::string& type,
                                      const std::string& body) {
    namespace qe = quietfile::engine;
    // The leading space lets the string follow an element name directly. Both content.xml and
    // meta.xml use it, so a prefix that a new body needs is declared here.
    const std::string ns =
        " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
        " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
        " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
        " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
        " xmlns:presentation=\"urn:oasis:names:tc:opendocument:xmlns:presentation:1.0\""
        " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""
        " xmlns:officeooo=\"http://openoffice.org/2009/office\""
        " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
        " xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\" office:version=\"1.3\"";
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // Members are deflated unless the call says otherwise; of the four below, the mimetype alone
    // passes false.
    auto member = [](std::string name, std::string data, bool deflate = true) {
        qe::PackageMember m;
        m.name = std::move(name);
        m.data = std::move(data);
        m.deflate = deflate;
        return m;
    };
    // The root entry carries the document's media type, and the two XML members are listed by
    // path. A member added to the package below needs an entry here too, or expect_manifest_exact
    // reports it as omitted.
    std::string manifest =
        decl +
        "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
        "manifest:version=\"1.3\"><manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.3\" "
        "manifest:media-type=\"application/vnd.oasis.opendocument." +
        type +
        "\"/><manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
        "<manifest:file-entry manifest:full-path=\"meta.xml\" manifest:media-type=\"text/xml\"/>"
        "</manifest:manifest>";
    // These two properties are what the reveal lists first for both fixtures: the author and the
    // application.
    std::string meta =
        decl + "<office:document-meta" + ns +
        "><office:meta><meta:initial-creator>Ann Lee</meta:initial-creator>"
        "<meta:generator>LibreOffice/7.4</meta:generator></office:meta></office:document-meta>";
    // The mimetype goes first and uncompressed, because readers tell the kind from the leading
    // bytes of the file and expect_valid_package checks those bytes.
    qe::write_package(p, {member("mimetype", "application/vnd.oasis.opendocument." + type, false),
                          member("content.xml", decl + "<office:document-content" + ns + "><office:body>" +
                                                    body + "</office:body></office:document-content>"),
                          member("meta.xml", meta), member("META-INF/manifest.xml", manifest)});
    return p;
}

// A sheet with one cell that carries both a comment and a tracked change. The change's address 0,
// 0, 0 points at that first cell: its former value is "old figure" and its present one "42
// apples". Ann Lee is named separately in the change and in the comment, besides the properties,
// so the reveal has three names to report.
inline std::filesystem::path make_ods(const std::filesystem::path& p) {
    return make_odf(
        p, "spreadsheet",
        "<office:spreadsheet><table:tracked-changes><table:cell-content-change table:id=\"ct1\">"
        "<table:cell-address table:column=\"0\" table:row=\"0\" table:table=\"0\"/>"
        "<office:change-info><dc:creator>Ann Lee</dc:creator><dc:date>2024-05-06T07:08:09</dc:date>"
        "</office:change-info><table:previous><table:change-track-table-cell>"
        "<text:p>old figure</text:p></table:change-track-table-cell></table:previous>"
        "</table:cell-content-change></table:tracked-changes>"
        "<table:table table:name=\"Sheet1\"><table:table-column/><table:table-row>"
        "<table:table-cell office:value-type=\"string\"><office:annotation><dc:creator>Ann Lee"
        "</dc:creator><text:p>check this</text:p></office:annotation><text:p>42 apples</text:p>"
        "</table:table-cell></table:table-row></table:table></office:spreadsheet>");
}

// A slide whose comment is an officeooo:annotation, where the sheet has an office:annotation, so
// the two fixtures together exercise both element names. The comment sits beside the text frame,
// so removing it must leave "Slide words" in place.
inline std::filesystem::path make_odp(const std::filesystem::path& p) {
    return make_odf(
        p, "presentation",
        "<office:presentation><draw:page draw:name=\"page1\"><draw:frame svg:width=\"10cm\" "
        "svg:height=\"2cm\" svg:x=\"1cm\" svg:y=\"1cm\"><draw:text-box><text:p>Slide words</text:p>"
        "</draw:text-box></draw:frame><officeooo:annotation svg:x=\"1cm\" svg:y=\"1cm\">"
        "<dc:creator>Ann Lee</dc:creator><dc:date>2024-05-06T07:08:09</dc:date>"
        "<text:p>check this</text:p></officeooo:annotation></draw:page></office:presentation>");
}

}  // namespace quietfile::testing
