// The self-check's Word document: a fixed, minimal package with properties and, on request,
// one comment and one inserted and one deleted run.
#include "engine/formats/office/office.h"

namespace quietfile::engine {

namespace {

// Builds a small Word package in memory and hands it to write_package, so that property, comment
// and tracked-change handling has a known input. The XML parts are assembled as strings, with the
// two flags adding review markup to the body and, for comments, the parts and declarations that go
// with it. The lambda at the end puts the XML declaration before each part and collects the parts
// in archive order. Nothing depends on the clock or on shared state, so the same arguments give
// the same member names and contents.
constexpr std::string_view XML_DECL = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
constexpr std::string_view W_NS = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr std::string_view REVIEWER = "Morgan Reviewer";
constexpr std::string_view REVIEW_DATE = "2026-01-02T00:00:00Z";

// The views are converted to std::string first because operator+ does not join two string_views.
std::string xml(std::string_view body) { return std::string(XML_DECL) + std::string(body); }

}  // namespace

fs::path _make_min_docx(const fs::path& path, std::string_view creator, std::string_view last_by,
                        bool with_comments, bool with_changes) {
    std::string types =
        R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
        R"(<Default Extension="xml" ContentType="application/xml"/>)"
        R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)";
    // The override is added under the same flag as the part itself; otherwise the content types
    // would declare a word/comments.xml that the package does not hold.
    if (with_comments)
        types +=
            R"(<Override PartName="/word/comments.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.comments+xml"/>)";
    types +=
        R"(<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>)"
        R"(<Override PartName="/docProps/app.xml" ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/>)"
        R"(</Types>)";

    std::string rels =
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
        R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>)"
        R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties" Target="docProps/app.xml"/>)"
        R"(</Relationships>)";

    // The leading space lets this follow an attribute directly: w:id="2" plus this gives w:id="2"
    // w:author=... in one tag. The comment, the insertion and the deletion all share it.
    std::string review_attrs = std::string(R"( w:author=")") + std::string(REVIEWER) + R"(" w:date=")" +
                               std::string(REVIEW_DATE) + R"(")";
    std::string body = R"(<w:p><w:r><w:t>Hello.</w:t></w:r></w:p>)";
    // The range start, range end and reference carry id 1, which must match the w:id of the entry
    // in the comments part.
    if (with_comments)
        body +=
            R"(<w:p><w:commentRangeStart w:id="1"/><w:r><w:t>flagged</w:t></w:r><w:commentRangeEnd w:id="1"/>)"
            R"(<w:r><w:commentReference w:id="1"/></w:r></w:p>)";
    // Ids 2 and 3 stay clear of the comment's 1. Accepting the changes unwraps w:ins, leaving
    // "kept text", and removes w:del with its content; deleted text sits in w:delText rather than
    // w:t.
    if (with_changes)
        body += R"(<w:p><w:ins w:id="2")" + review_attrs + R"(><w:r><w:t>kept text</w:t></w:r></w:ins>)" +
                R"(<w:del w:id="3")" + review_attrs +
                R"(><w:r><w:delText>deleted text</w:delText></w:r></w:del></w:p>)";
    std::string document = std::string(R"(<w:document xmlns:w=")") + std::string(W_NS) + R"("><w:body>)" +
                           body + "</w:body></w:document>";

    // Targets here resolve against the word folder, so "comments.xml" means word/comments.xml.
    // This string and the comments part are built on every call but packed only with comments on.
    std::string doc_rels =
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="cId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments" Target="comments.xml"/>)"
        R"(</Relationships>)";
    std::string comments =
        std::string(R"(<w:comments xmlns:w=")") + std::string(W_NS) + R"("><w:comment w:id="1")" +
        review_attrs + R"(><w:p><w:r><w:t>Please revisit this.</w:t></w:r></w:p></w:comment></w:comments>)";

    // The names go in as given, without escaping, as the fixture's layout asks.
    std::string core =
        R"(<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties")"
        R"( xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/")"
        R"( xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">)"
        "<dc:creator>" +
        std::string(creator) +
        "</dc:creator>"
        "<cp:lastModifiedBy>" +
        std::string(last_by) +
        "</cp:lastModifiedBy>"
        "<cp:revision>3</cp:revision>"
        R"(<dcterms:created xsi:type="dcterms:W3CDTF">2026-01-01T00:00:00Z</dcterms:created>)"
        "</cp:coreProperties>";
    // The company is fixed, so this property is present whatever names the caller passes.
    std::string app =
        R"(<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties">)"
        "<Application>Microsoft Office Word</Application><Company>ostrel LLC</Company></Properties>";

    std::vector<PackageMember> members;
    auto add = [&](std::string name, const std::string& text) {
        PackageMember m;
        m.name = std::move(name);
        // Fields not set here keep the PackageMember defaults, including the constant timestamp.
        m.data = xml(text);
        members.push_back(std::move(m));
    };
    add("[Content_Types].xml", types);
    add("_rels/.rels", rels);
    add("word/document.xml", document);
    if (with_comments) {
        add("word/_rels/document.xml.rels", doc_rels);
        add("word/comments.xml", comments);
    }
    add("docProps/core.xml", core);
    add("docProps/app.xml", app);
    // A std::runtime_error from the writer passes through to the caller, and the path is returned
    // only after a successful write.
    write_package(path, members);
    return path;
}

}  // namespace quietfile::engine
