// The markup scanners on small hand-written texts.
#include <chrono>

#include <gtest/gtest.h>

#include "engine/formats/office/office.h"

namespace qe = quietfile::engine;

// Feeds short XML strings to the Office markup scanners and compares each result with the whole
// expected text, so one stray or missing byte fails a test. The scanners take and return strings;
// no package is opened. The tests move from single property elements, through bound controls,
// comments and tracked changes in a Word body, to the content-type and relationship lists that
// must stop naming removed parts. Each test builds its own inputs and contexts, so they share no
// state and need no order. The last one runs the scanners over megabytes of unclosed tags against
// a time limit.
TEST(OfficeXmlText, LocalNameMatching) {
    struct Case {
        const char* xml;
        const char* name;
        // An absent value and an empty one are different answers here. A missing, unclosed or
        // differently named element gives std::nullopt, while an element holding only " \t " is
        // found and trimmed to "".
        std::optional<std::string> want;
    } cases[] = {
        {"<dc:creator>Ann Lee</dc:creator>", "creator", "Ann Lee"},
        {"<creator>  Ann \n</creator>", "creator", "Ann"},
        {"<a:creator x=\"1\">A</b:creator>", "creator", "A"},  // prefixes need not agree
        {"<dc:creatorTool>X</dc:creatorTool><dc:creator>Y</dc:creator>", "creator", "Y"},  // word boundary
        {"<Creator>X</Creator>", "creator", std::nullopt},                                 // case-sensitive
        {"<dc:creator>first</dc:creator><dc:creator>second</dc:creator>", "creator", "first"},
        {"<dc:creator/><dc:title>T</dc:title><dc:creator>B</dc:creator>", "creator", "B"},  // empty element
        {"<dc:creator>no end", "creator", std::nullopt},
        {"<dc:creator>&amp; Co</dc:creator>", "creator", "&amp; Co"},  // entities stay
        {"<dc:creator> \t </dc:creator>", "creator", ""},
        {"<ns-x:creator>A</ns-x:creator>", "creator", std::nullopt},  // "-" is no prefix character
    };
    for (const auto& c : cases) EXPECT_EQ(qe::_xml_text(c.xml, c.name), c.want) << c.xml;
}

// Blanking works by local name under whatever prefix and empties every match, where _xml_text
// stops at the first one with an end tag. Start tags keep their attributes, and nested elements go
// with the content.
TEST(OfficeBlankElement, KeepsTagsDropsContent) {
    // The content "Ann<b>x</b>" goes as one piece up to the matching end tag. The second element
    // has another prefix and is emptied as well, while <x/> between them passes through.
    EXPECT_EQ(qe::_blank_element("<a><dc:creator id=\"7\">Ann<b>x</b></dc:creator><x/>"
                                 "<cp:creator>Bo</cp:creator></a>",
                                 "creator"),
              "<a><dc:creator id=\"7\"></dc:creator><x/><cp:creator></cp:creator></a>");
    // A self-closing element has nothing to empty and never reaches a later end tag.
    EXPECT_EQ(qe::_blank_element("<dc:creator/><dc:title>T</dc:title><dc:creator>B</dc:creator>", "creator"),
              "<dc:creator/><dc:title>T</dc:title><dc:creator></dc:creator>");
    // The local name must end where "creator" ends, so creatorX is another element and keeps its
    // text.
    EXPECT_EQ(qe::_blank_element("<dc:creatorX>keep</dc:creatorX>", "creator"),
              "<dc:creatorX>keep</dc:creatorX>");
    // Author, last editor and revision together show how narrow this pass is: _scrub_core empties
    // the two names and leaves the revision number at 3.
    std::string core =
        "<cp:coreProperties><dc:creator>A</dc:creator><cp:lastModifiedBy>B</cp:lastModifiedBy>"
        "<cp:revision>3</cp:revision></cp:coreProperties>";
    EXPECT_EQ(qe::_scrub_core(core),
              "<cp:coreProperties><dc:creator></dc:creator><cp:lastModifiedBy>"
              "</cp:lastModifiedBy><cp:revision>3</cp:revision></cp:coreProperties>");
    // The application properties follow the same pattern: Company and Manager are emptied with
    // their tags kept, and Template keeps its value. _strip_app, tested further down, removes
    // Template outright.
    EXPECT_EQ(qe::_scrub_app("<Properties><Company>C</Company><Manager>M</Manager><Template>T</Template>"
                             "</Properties>"),
              "<Properties><Company></Company><Manager></Manager><Template>T</Template></Properties>");
    // Invalid UTF-8 becomes U+FFFD.
    EXPECT_EQ(qe::_scrub_core("<x>\xff</x>"), "<x>\xEF\xBF\xBD</x>");
}

// Unlike the _scrub_ functions, which empty elements, the _strip_ functions take whole elements
// out, tags included. The root has to survive with its namespace declarations, because the part
// itself stays in the package.
TEST(OfficeEverythingProperties, OnlyWhatOpensTheFileStays) {
    // The input mixes the shapes a property can have: plain text, a start tag with an attribute
    // (dcterms:created) and a self-closing element (cp:keywords). A remover that needs a bare
    // start tag or an end tag would miss one of them.
    std::string core =
        "<cp:coreProperties xmlns:cp=\"c\"><dc:creator>A</dc:creator><cp:lastModifiedBy>B</cp:lastModifiedBy>"
        "<cp:revision>3</cp:revision><dcterms:created xsi:type=\"dcterms:W3CDTF\">2020</dcterms:created>"
        "<dc:title>T</dc:title><cp:keywords/><cp:contentStatus>Draft</cp:contentStatus>"
        "<dc:language>en-GB</dc:language></cp:coreProperties>";
    // Of the eight properties only dc:language is left, directly inside the untouched root tag.
    EXPECT_EQ(qe::_strip_core(core),
              "<cp:coreProperties xmlns:cp=\"c\"><dc:language>en-GB</dc:language></cp:coreProperties>");
    // Pages is the one element kept. The template path, editing time, application name and
    // version, hyperlink base and company all go.
    EXPECT_EQ(qe::_strip_app("<Properties><Template>C:\\Users\\ann\\T.dotm</Template><TotalTime>9</TotalTime>"
                             "<Pages>1</Pages><Application>Word</Application><AppVersion>16.0</AppVersion>"
                             "<HyperlinkBase>file:///x</HyperlinkBase><Company>C</Company></Properties>"),
              "<Properties><Pages>1</Pages></Properties>");
}

// Word shows a copy of a document property inside a bound content control, so emptying the
// property part alone would leave the name readable in the body. empty_bound_controls clears that
// copy, and the control and its binding remain.
TEST(OfficeBoundControls, PropertyBoundTextIsEmptied) {
    // Builds the same control around a given binding and text. Calling it again with the same
    // binding and "" gives the expected output, which says that only the characters inside w:t may
    // change, not the run, the alias or the xml:space attribute.
    auto sdt = [](const std::string& binding, const std::string& text) {
        return "<w:sdt><w:sdtPr><w:alias w:val=\"Author\"/>" + binding +
               "</w:sdtPr><w:sdtContent><w:r><w:t xml:space=\"preserve\">" + text +
               "</w:t></w:r></w:sdtContent></w:sdt>";
    };
    // The prefix mappings make ns0 the Dublin Core namespace and ns1 the core properties, so the
    // path reads as the creator element under coreProperties.
    const std::string core_binding =
        "<w:dataBinding w:prefixMappings=\"xmlns:ns0='http://purl.org/dc/elements/1.1/' "
        "xmlns:ns1='http://schemas.openxmlformats.org/package/2006/metadata/core-properties'\" "
        "w:xpath=\"/ns1:coreProperties[1]/ns0:creator[1]\" "
        "w:storeItemID=\"{6C3C8BC8-F283-45AE-878A-BAB7291924A1}\"/>";
    // This binding has no prefix mappings and writes its store ID with lower-case letters, where
    // the core one uses upper case. Both have to be recognised as bound to a document property.
    const std::string app_binding =
        "<w:dataBinding w:xpath=\"/ns0:Properties[1]/ns0:Company[1]\" "
        "w:storeItemID=\"{6668398d-a668-4e3e-a5eb-62b293d839f1}\"/>";
    // Has the same element and attributes as the two above but another store ID and path. The mere
    // presence of w:dataBinding therefore must not be enough to empty a control.
    const std::string custom_binding =
        "<w:dataBinding w:xpath=\"/root[1]/client[1]\" "
        "w:storeItemID=\"{11111111-2222-3333-4444-555555555555}\"/>";
    struct Case {
        std::string xml, want;
    } cases[] = {
        {sdt(core_binding, "This is the Author"), sdt(core_binding, "")},
        {sdt(app_binding, "Ostrel LLC"), sdt(app_binding, "")},
        // A control bound to the document's own data, and one bound to nothing, keep their text.
        {sdt(custom_binding, "Client A"), sdt(custom_binding, "Client A")},
        {sdt("", "typed"), sdt("", "typed")},
        // A bound control inside an unbound one: only the inner text goes.
        {"<w:sdt><w:sdtPr/><w:sdtContent><w:p><w:r><w:t>by </w:t></w:r>" + sdt(core_binding, "Ann") +
             "</w:p></w:sdtContent></w:sdt><w:r><w:t>after</w:t></w:r>",
         "<w:sdt><w:sdtPr/><w:sdtContent><w:p><w:r><w:t>by </w:t></w:r>" + sdt(core_binding, "") +
             "</w:p></w:sdtContent></w:sdt><w:r><w:t>after</w:t></w:r>"},
        // An unclosed control is left as it is.
        {"<w:sdt><w:sdtPr>" + core_binding + "</w:sdtPr><w:sdtContent><w:t>Ann</w:t>",
         "<w:sdt><w:sdtPr>" + core_binding + "</w:sdtPr><w:sdtContent><w:t>Ann</w:t>"},
    };
    for (const auto& c : cases) EXPECT_EQ(qe::empty_bound_controls(c.xml), c.want) << c.xml;
}

TEST(OfficeCommentMember, Rules) {
    struct Case {
        const char* name;
        bool removed;
    } cases[] = {
        {"word/comments.xml", true},
        {"word/commentsExtended.xml", true},
        {"word/commentsIds.xml", true},
        {"word/commentsExtensible.xml", true},
        {"word/people.xml", true},
        {"word/_rels/comments.xml.rels", true},
        {"word/comments2.xml", false},
        {"word/document.xml", false},
        {"word/_rels/document.xml.rels", false},
        {"xl/comments1.xml", true},
        {"xl/threadedComments/threadedComment1.xml", true},
        {"xl/persons/person.xml", true},
        {"xl/worksheets/sheet1.xml", false},
        {"xl/drawings/vmlDrawing1.vml", false},
        {"ppt/comments/comment1.xml", true},
        {"ppt/commentAuthors.xml", true},
        {"ppt/slides/slide1.xml", false},
        {"customXml/_rels/comments7.xml.rels", true},
        {"Word/comments.xml", false},  // prefixes are case-sensitive
        {"docProps/comments.xml", false},
    };
    for (const auto& c : cases) EXPECT_EQ(qe::_is_comment_member(c.name), c.removed) << c.name;
    // The finding rule is narrower than the removal rule. xl/persons/person.xml is removed in the
    // table above, yet does not by itself count as a comment finding.
    EXPECT_TRUE(qe::is_comment_finding_member("word/commentsExtended.xml"));
    EXPECT_TRUE(qe::is_comment_finding_member("xl/comments1.xml"));
    EXPECT_FALSE(qe::is_comment_finding_member("xl/persons/person.xml"));
}

TEST(OfficeTrackedChanges, Detection) {
    EXPECT_TRUE(qe::has_tracked_changes("<w:p><w:ins w:id=\"1\"><w:r/></w:ins></w:p>"));
    // An empty w:del inside run properties marks a change with no text of its own. It still
    // counts, so detection cannot depend on the element having content or an end tag.
    EXPECT_TRUE(qe::has_tracked_changes("<w:rPr><w:del w:id=\"1\"/></w:rPr>"));
    // Field codes and table borders only begin with the same letters.
    EXPECT_FALSE(
        qe::has_tracked_changes("<w:instrText>PAGE</w:instrText><w:insideH w:val=\"single\"/>"
                                "<w:delText>x</w:delText><w:insideV/>"));
}

// Accepting treats each kind of element differently. Insertions and move destinations lose only
// their wrapper tags, deletions and move sources go with their content, and range markers and
// property-change records vanish entirely. Whole strings are compared so that nothing around them
// may shift.
TEST(OfficeTrackedChanges, AcceptKeepsInsertedDropsDeleted) {
    // The second paragraph holds an insertion followed at once by a deletion. Unwrapping the first
    // must stop at its own end tag and leave the second to be removed in full.
    std::string body =
        "<w:body><w:p><w:r><w:t>kept</w:t></w:r></w:p>"
        "<w:p><w:ins w:id=\"2\" w:author=\"R\"><w:r><w:t>inserted text</w:t></w:r></w:ins>"
        "<w:del w:id=\"3\" w:author=\"R\"><w:r><w:delText>deleted "
        "text</w:delText></w:r></w:del></w:p></w:body>";
    EXPECT_EQ(qe::_accept_tracked_changes(body),
              "<w:body><w:p><w:r><w:t>kept</w:t></w:r></w:p>"
              "<w:p><w:r><w:t>inserted text</w:t></w:r></w:p></w:body>");

    // A deleted paragraph mark loses only its record; the text up to the later deleted run stays.
    EXPECT_EQ(qe::_accept_tracked_changes(
                  "<w:p><w:pPr><w:rPr><w:del w:id=\"4\"/></w:rPr></w:pPr>"
                  "<w:r><w:t>between</w:t></w:r></w:p>"
                  "<w:p><w:del w:id=\"5\"><w:r><w:delText>gone</w:delText></w:r></w:del></w:p>"),
              "<w:p><w:pPr><w:rPr></w:rPr></w:pPr><w:r><w:t>between</w:t></w:r></w:p><w:p></w:p>");

    // Moves: the source goes, the destination stays; range markers and property records go.
    EXPECT_EQ(
        qe::_accept_tracked_changes(
            "<w:moveFromRangeStart w:id=\"6\" w:name=\"m\"/><w:moveFrom w:id=\"7\"><w:r><w:t>old place</w:t>"
            "</w:r></w:moveFrom><w:moveFromRangeEnd w:id=\"6\"/>"
            "<w:moveToRangeStart w:id=\"8\" w:name=\"m\"/><w:moveTo w:id=\"9\"><w:r><w:t>new "
            "place</w:t></w:r>"
            "</w:moveTo><w:moveToRangeEnd w:id=\"8\"/>"),
        "<w:r><w:t>new place</w:t></w:r>");

    // A property change with nested old properties goes whole; the current properties stay.
    EXPECT_EQ(qe::_accept_tracked_changes("<w:rPr><w:b/><w:rPrChange w:id=\"10\" w:author=\"R\"><w:rPr><w:i/>"
                                          "</w:rPr></w:rPrChange></w:rPr>"),
              "<w:rPr><w:b/></w:rPr>");

    // Names that merely begin with a listed name stay, and so do similar names elsewhere.
    std::string lookalikes =
        "<w:delText>x</w:delText><w:insideH/><w:delInstrText>y</w:delInstrText>"
        "<w:cellInsX/><w:moveFromX>z</w:moveFromX>";
    // The expected value is the input itself: each name here extends a name on the list, such as
    // delText after del or cellInsX after cellIns, so a plain prefix comparison would damage it.
    EXPECT_EQ(qe::_accept_tracked_changes(lookalikes), lookalikes);

    // Table cell records, self-closing and with content.
    EXPECT_EQ(qe::_accept_tracked_changes(
                  "<w:tcPr><w:cellIns w:id=\"1\"/><w:cellMerge w:id=\"2\" w:vMerge=\"rest\"/>"
                  "<w:tcPrChange w:id=\"3\"><w:tcPr><w:tcW w:w=\"5\"/></w:tcPr></w:tcPrChange>"
                  "</w:tcPr>"),
              "<w:tcPr></w:tcPr>");
}

// Three elements are taken out: the two range markers and the reference. The run that held the
// reference stays with its properties, which keeps the paragraph's structure intact even though
// that run now shows nothing.
TEST(OfficeCommentAnchors, RunsStayWithoutReference) {
    std::string in =
        "<w:p><w:commentRangeStart w:id=\"1\"/><w:r><w:t>flagged</w:t></w:r>"
        "<w:commentRangeEnd w:id=\"1\"/><w:r><w:rPr><w:rStyle w:val=\"CommentReference\"/></w:rPr>"
        "<w:commentReference w:id=\"1\"/></w:r></w:p>";
    EXPECT_EQ(qe::_strip_comment_refs(in),
              "<w:p><w:r><w:t>flagged</w:t></w:r><w:r><w:rPr><w:rStyle w:val=\"CommentReference\"/></w:rPr>"
              "</w:r></w:p>");
    // The two switches are independent.
    std::string both = "<w:commentReference w:id=\"1\"/><w:ins w:id=\"2\"><w:r/></w:ins>";
    // The second argument removes comment references and the third accepts tracked changes. With
    // only the first switch on, the reference goes and the w:ins wrapper stays; the next call
    // swaps them and gets the reference plus a bare <w:r/>.
    EXPECT_EQ(qe::_clean_word_document(both, true, false), "<w:ins w:id=\"2\"><w:r/></w:ins>");
    EXPECT_EQ(qe::_clean_word_document(both, false, true), "<w:commentReference w:id=\"1\"/><w:r/>");
    EXPECT_EQ(qe::_clean_word_document(both, true, true), "<w:r/>");
}

// [Content_Types].xml must not declare parts that were removed. Overrides are matched by part name
// alone, wherever that attribute stands in the tag; the Default entries are not touched.
TEST(OfficeContentTypes, DropsOnlyOverridesOfRemovedParts) {
    // The overrides differ in attribute order, in a space before the closing slash, in letter case
    // and in having a separate end tag, so the expected text below shows how each form is treated.
    std::string in =
        "<Types><Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/word/document.xml\" ContentType=\"main\"/>"
        "<Override PartName=\"/word/comments.xml\" ContentType=\"c\"/>"
        "<Override ContentType=\"p\" PartName=\"/word/people.xml\" />"
        "<Override PartName=\"/Word/Comments.xml\" ContentType=\"c\"/>"
        "<Override PartName=\"/word/commentsIds.xml\" ContentType=\"c\"></Override>"
        "<Override PartName=\"/docProps/custom.xml\" ContentType=\"x\"/></Types>";
    // Member names have no leading slash while PartName values do, so "/word/comments.xml" has to
    // be compared as "word/comments.xml".
    qe::MemberSet removed = {"word/comments.xml", "word/people.xml", "word/commentsIds.xml",
                             "docProps/custom.xml"};
    // "/Word/Comments.xml" stays because part names are compared with their case. The commentsIds
    // override written with a separate end tag passes through unchanged too.
    EXPECT_EQ(qe::_strip_content_types(in, removed),
              "<Types><Default Extension=\"xml\" ContentType=\"application/xml\"/>"
              "<Override PartName=\"/word/document.xml\" ContentType=\"main\"/>"
              "<Override PartName=\"/Word/Comments.xml\" ContentType=\"c\"/>"
              "<Override PartName=\"/word/commentsIds.xml\" ContentType=\"c\"></Override></Types>");
    // With nothing removed the text must come back byte for byte.
    EXPECT_EQ(qe::_strip_content_types(in, {}), in);
}

// A target is relative to the folder of the part that owns the .rels file, not to _rels. For
// xl/worksheets/_rels/sheet1.xml.rels that folder is xl/worksheets, so "../comments1.xml" becomes
// xl/comments1.xml. A leading slash starts from the package root, %20 is decoded to a space, and a
// target with a scheme yields "" because it names no member.
TEST(OfficeRelationships, ResolveTargets) {
    struct Case {
        const char* rels;
        const char* target;
        const char* want;
    } cases[] = {
        {"_rels/.rels", "word/document.xml", "word/document.xml"},
        {"_rels/.rels", "/docProps/custom.xml", "docProps/custom.xml"},
        {"word/_rels/document.xml.rels", "comments.xml", "word/comments.xml"},
        {"xl/worksheets/_rels/sheet1.xml.rels", "../comments1.xml", "xl/comments1.xml"},
        {"xl/_rels/workbook.xml.rels", "persons/person.xml", "xl/persons/person.xml"},
        {"ppt/slides/_rels/slide1.xml.rels", "./../media/my%20image.png", "ppt/media/my image.png"},
        {"word/_rels/document.xml.rels", "https://example.com/comments", ""},
        {"word/_rels/document.xml.rels", "mailto:people@example.com", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(qe::resolve_rel_target(c.rels, c.target), c.want) << c.target;
}

namespace {

// The extra text goes in verbatim right after the Target value, so a caller must begin it with a
// space. Only the last segment of the type varies.
std::string rel(const std::string& id, const std::string& type, const std::string& target,
                const std::string& extra = "") {
    return "<Relationship Id=\"" + id + "\" Type=\"http://schemas.example/relationships/" + type +
           "\" Target=\"" + target + "\"" + extra + "/>";
}

}  // namespace

TEST(OfficeRelationships, CommentRulesSpareExternalAndKeptTargets) {
    qe::RelsContext ctx;
    // Gives the folder that relative targets start from, here word/.
    ctx.rels_name = "word/_rels/document.xml.rels";
    // Dropped names are held in lower case and a resolved target is lowered before the lookup:
    // commentsExtended.xml has to meet "word/commentsextended.xml". An entry with capitals would
    // not match.
    ctx.dropped = {"word/comments.xml", "word/people.xml", "word/commentsextended.xml"};
    // Listing a part as kept shields its relationship from the target rule, which is why the image
    // people.png survives although its name contains "people".
    ctx.kept = {"word/document.xml", "word/media/people.png", "word/styles.xml"};
    std::string keep_styles = rel("r1", "styles", "styles.xml");
    // The address contains both "comments" and "people", words the target rule looks for. The
    // external mode has to win, since such a link points at no part of the package.
    std::string keep_link =
        rel("r2", "hyperlink", "https://example.com/comments?people=1", " TargetMode=\"External\"");
    std::string keep_image = rel("r3", "image", "media/people.png");
    // Both type and target match a comments relationship, but the tag is not self-closing, and the
    // expected text keeps it as it stands.
    std::string keep_open = "<Relationship Id=\"r9\" Type=\"x/comments\" Target=\"comments.xml\">";
    std::string in = "<Relationships>" + keep_styles + rel("c1", "comments", "comments.xml") +
                     rel("c2", "commentsExtended", "commentsExtended.xml") + keep_link +
                     rel("c3", "people", "people.xml") + keep_image +
                     rel("c4", "COMMENTSIDS", "cids.xml") +  // types compare without case
                     rel("c5", "threadedCommentX", "t.xml") +
                     rel("c6", "other", "old/Comments-archive.xml") +  // target rule, part not kept
                     keep_open + "</Relationships>";
    EXPECT_EQ(qe::_strip_comment_rels(in, ctx),
              "<Relationships>" + keep_styles + keep_link + keep_image + keep_open + "</Relationships>");

    // Without the comment rules only relationships to dropped parts go.
    std::string custom = "<Relationships>" + rel("a", "custom-properties", "docProps/custom.xml") +
                         rel("b", "comments", "https://x/comments", " TargetMode=\"External\"") +
                         "</Relationships>";
    qe::RelsContext root;
    root.rels_name = "_rels/.rels";
    root.dropped = {"docprops/custom.xml"};
    // The third argument switches the comment rules off. Relationship "a" resolves to
    // docProps/custom.xml, which in lower case is in the dropped set, and goes. Relationship "b"
    // stays despite its comments type.
    EXPECT_EQ(qe::_strip_comment_rels(custom, root, false),
              "<Relationships>" + rel("b", "comments", "https://x/comments", " TargetMode=\"External\"") +
                  "</Relationships>");
}

TEST(OfficeRelationships, DropsRelationshipsOfOtherRemovedParts) {
    // The persons part and the comment-author list carry types and targets that the comment
    // rules do not name; their relationships go because their parts go.
    qe::RelsContext wb;
    // From this file "persons/person.xml" resolves to xl/persons/person.xml, which is dropped,
    // while the worksheet's target is not in the set and its relationship comes through unchanged.
    wb.rels_name = "xl/_rels/workbook.xml.rels";
    wb.dropped = {"xl/persons/person.xml"};
    std::string sheet = rel("rId1", "worksheet", "worksheets/sheet1.xml");
    EXPECT_EQ(
        qe::_strip_comment_rels(
            "<Relationships>" + sheet + rel("rId9", "person", "persons/person.xml") + "</Relationships>", wb),
        "<Relationships>" + sheet + "</Relationships>");
    qe::RelsContext pres;
    pres.rels_name = "ppt/_rels/presentation.xml.rels";
    pres.dropped = {"ppt/commentauthors.xml"};
    // Removing the last relationship leaves an empty root element, not an empty text, so the .rels
    // part remains well-formed XML.
    EXPECT_EQ(
        qe::_strip_comment_rels(
            "<Relationships>" + rel("rId5", "commentAuthors", "commentAuthors.xml") + "</Relationships>",
            pres),
        "<Relationships></Relationships>");
}

TEST(OfficeScanners, LinearOnHostileBodies) {
    // Start tags that never close, repeated: a scanner that restarts its search at each one
    // would take quadratic time here.
    std::string body;
    // Each round adds 23 bytes, 4.6 MB in all, with 400,000 elements open and no end tag.
    // Searching to the end of the text from each w:del would read about 460 GB.
    for (int i = 0; i < 200000; ++i) body += "<w:del w:id=\"1\"><w:ins>";
    std::string core;
    // Adds a second difficulty: the quote of each x:creator attribute is not closed before the
    // next tag begins, and no creator end tag exists anywhere.
    for (int i = 0; i < 200000; ++i) core += "<dc:creator><x:creator a=\"";
    std::string rels;
    // No tag here has a closing bracket, so a scanner that looks for one at every start would run
    // to the end of the text 200,000 times.
    for (int i = 0; i < 200000; ++i) rels += "<Relationship Target=\"comments";
    auto t0 = std::chrono::steady_clock::now();
    std::string accepted = qe::_accept_tracked_changes(body);
    // The unclosed insertion tags are still taken out, because unwrapping an insertion does not
    // depend on finding its end.
    EXPECT_EQ(accepted.find("<w:ins"), std::string::npos);
    // Without an end tag there is nothing to blank, and the text must come back unchanged rather
    // than cut off at the first start tag.
    EXPECT_EQ(qe::_blank_element(core, "creator"), core);
    EXPECT_FALSE(qe::_xml_text(core, "creator").has_value());
    qe::RelsContext ctx;
    ctx.rels_name = "_rels/.rels";
    EXPECT_EQ(qe::_strip_comment_rels(rels, ctx), rels);
    // The 22 characters after the 200,000 brackets form an unfinished Override for a part in the
    // removed set. The full length of 200,022 shows that an incomplete tag is left in place.
    EXPECT_EQ(qe::_strip_content_types(std::string(200000, '<') + "<Override PartName=\"/a", {"a"}).size(),
              200022u);
    auto secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The limit covers all five scanner calls together. It is wide enough for a slow machine, yet
    // far below what quadratic scanning of these inputs would take.
    EXPECT_LT(secs, 10.0);
}
