// The parts of a PDF beyond its document information, one planted per case: each is revealed
// under its group, the clean copy no longer carries it, and the copy passes qpdf's own check
// with the same pages and the same page content.
#include <gtest/gtest.h>

#include "engine/formats/pdf/pdf_qpdf.h"  // first: it sets the qpdf interface the code uses

#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>

#include <chrono>
#include <qpdf/QPDFJob.hh>

#include "engine/engine.h"
#include "engine/formats/image/containers.h"
#include "engine/formats/image/image.h"
#include "engine/formats/image/image_fixture.h"
#include "engine/formats/pdf/pdf.h"
#include "tests/pdf/pdf_docs.h"
#include "tests/support/support.h"

namespace fs = std::filesystem;
namespace qe = quietfile::engine;
using quietfile::testing::read_text;
using quietfile::testing::TempDir;
using quietfile::testing::write_text;

namespace {

// A plain substring search: it is case sensitive, and an empty needle is found in any text.
bool has(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

// What `qpdf --check` reports about a file: empty when it finds nothing wrong.
std::string qpdf_check(const fs::path& p) {
    // The sink appends to this string by reference, so the string is declared first and outlives
    // it.
    std::string text;
    auto sink = std::make_shared<Pl_String>("check", nullptr, text);
    // The job gets a logger of its own: progress text is thrown away, while warnings and errors
    // both land in the string, so a failing check can show what qpdf said.
    auto log = QPDFLogger::create();
    log->setInfo(log->discard());
    log->setWarn(sink);
    log->setError(sink);
    QPDFJob job;
    job.setLogger(log);
    std::string file = p.string();
    // The argument list follows the form of main's argv, program name first and a null pointer
    // last. The path is held in a named string because the list keeps only a pointer into it.
    const char* argv[] = {"qpdf", "--check", file.c_str(), nullptr};
    try {
        job.initializeFromArgv(argv);
        job.run();
    } catch (const std::exception& e) {
        // An exception becomes part of the returned text, so the caller's comparison with "" fails
        // with the reason shown.
        return std::string("failed: ") + e.what();
    }
    // qpdf exits with a code other than 0 for warnings as well as for errors, so a file that it
    // could only read with a warning does not pass either.
    if (job.getExitCode() != 0) return "exit " + std::to_string(job.getExitCode()) + ": " + text;
    return {};
}

// The document comes back on the heap because a QPDF cannot be copied. Object handles taken from
// it depend on it, so callers keep the pointer for as long as they use them.
std::unique_ptr<QPDF> open_quietly(const fs::path& p) {
    auto pdf = std::make_unique<QPDF>();
    pdf->setSuppressWarnings(true);
    pdf->processFile(p.c_str());
    return pdf;
}

// With qpdf_dl_none the bytes come as stored; otherwise filters such as /FlateDecode are undone.
// Pictures under /DCTDecode have to be read with qpdf_dl_none, since the generalized level does
// not decode JPEG data.
std::string stream_text(QPDFObjectHandle s, qpdf_stream_decode_level_e level = qpdf_dl_generalized) {
    auto b = level == qpdf_dl_none ? s.getRawStreamData() : s.getStreamData(level);
    return std::string(reinterpret_cast<const char*>(b->getBuffer()), b->getSize());
}

// at(0) throws for a document without pages, so a fixture or copy that lost its page fails here
// and not further on.
QPDFObjectHandle first_page(QPDF& pdf) {
    return QPDFPageDocumentHelper(pdf).getAllPages().at(0).getObjectHandle();
}

// The annotation is made an indirect object so that several places can refer to the same one, as a
// note and its popup do, or a page and a form's field list.
QPDFObjectHandle annot(QPDF& pdf, const std::string& dict) {
    return pdf.makeIndirectObject(QPDFObjectHandle::parse(dict));
}

// Adds a resource of `kind` (XObject) under `name` to the first page.
void add_xobject(QPDF& pdf, const std::string& name, QPDFObjectHandle obj) {
    // The handle shares the page's own dictionary, so the changes made through it reach the page.
    // The page must already have /Resources; only /XObject is added when it is absent.
    auto res = first_page(pdf).getKey("/Resources");
    if (!res.hasKey("/XObject")) res.replaceKey("/XObject", QPDFObjectHandle::newDictionary());
    res.getKey("/XObject").replaceKey(name, obj);
}

// A small form that draws one line. It needs no resources, and its box of 10 by 10 units just
// holds the line.
QPDFObjectHandle form_xobject(QPDF& pdf) {
    auto form = QPDFObjectHandle::newStream(&pdf, std::string("0 0 m 10 10 l S\n"));
    form.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    form.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    form.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 10 10]"));
    return form;
}

// The data is stored exactly as given, and the filter only names how it is already coded. Without
// a filter, the fixed size and colour space call for 16 * 16 * 3 = 768 bytes.
QPDFObjectHandle image_xobject(QPDF& pdf, const std::string& data, const std::string& filter) {
    auto img = QPDFObjectHandle::newStream(&pdf, data);
    img.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    img.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    img.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(16));
    img.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(16));
    img.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
    img.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    if (!filter.empty()) img.getDict().replaceKey("/Filter", QPDFObjectHandle::newName(filter));
    return img;
}

// A packet with the properties the reveal reads, in element, list and attribute form.
std::string full_packet(const std::string& who) {
    // The caller's word runs through the creator, tool, producer and both identifiers, so a
    // finding shows which packet it came from: "Img" gives "Img Illustrator" and "uuid:Img-inst".
    // The second creator carries an escaped ampersand that must be shown decoded. The history has
    // one entry written as attributes and one as nested elements, expected together as "saved,
    // Adobe Photoshop 22, 2020-05-06T07:08:09Z; converted".
    return "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmp:CreatorTool=\"" +
           who +
           " Illustrator\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">"
           "<dc:creator><rdf:Seq><rdf:li>" +
           who +
           " Person</rdf:li><rdf:li>Second &amp; Co</rdf:li></rdf:Seq></dc:creator>"
           "<pdf:Producer>" +
           who +
           " Distiller</pdf:Producer>"
           "<xmp:CreateDate>2019-01-02T03:04:05Z</xmp:CreateDate>"
           "<xmpMM:DocumentID>xmp.did:" +
           who + "-0001</xmpMM:DocumentID><xmpMM:InstanceID>uuid:" + who +
           "-inst</xmpMM:InstanceID>"
           "<xmpMM:History><rdf:Seq><rdf:li stEvt:action=\"saved\" stEvt:softwareAgent=\"Adobe Photoshop "
           "22\" "
           "stEvt:when=\"2020-05-06T07:08:09Z\"/><rdf:li rdf:parseType=\"Resource\"><stEvt:action>converted"
           "</stEvt:action></rdf:li></rdf:Seq></xmpMM:History>"
           "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

std::string as_string(const qe::Bytes& b) { return std::string(b.begin(), b.end()); }

// A JPEG with EXIF (camera model), XMP, IPTC (by-line) and a comment, and the APP2 and APP14
// segments that change how it looks.
std::string tagged_jpeg() {
    qe::ExifBuilder exif;
    exif.ascii(qe::ExifBuilder::Dir::Primary, 272, "Camera X1");
    // The length is given because the text contains zero bytes: without it the string would end
    // after the five letters of "Adobe" instead of running to 12 bytes.
    std::string adobe("Adobe\0\x64\0\0\0\0\x01", 12);
    // The words after the signature are there to be searched for: finding them in the copy shows
    // that this segment was carried over.
    std::string icc = std::string(qe::image::ICC_SIGNATURE) + std::string("\x01\x01", 2) + "fake profile";
    auto jpeg = qe::make_jpeg(
        16, 16, 200, 40, 40, &exif, 90,
        {{qe::image::M_APP1, qe::make_xmp_app1("<x:xmpmeta><dc:creator><rdf:Seq><rdf:li>Pic Author</rdf:li>"
                                               "</rdf:Seq></dc:creator></x:xmpmeta>")},
         {qe::image::M_APP13, qe::make_photoshop_iptc({{80, "Jane Byline"}})},
         {qe::image::M_COM, qe::Bytes(qe::as_bytes(std::string_view("secret comment")).begin(),
                                      qe::as_bytes(std::string_view("secret comment")).end())},
         {qe::image::M_APP2, qe::Bytes(icc.begin(), icc.end())},
         {qe::image::M_APP14, qe::Bytes(adobe.begin(), adobe.end())}});
    return as_string(jpeg);
}

// Cuts from the start of the last segment the walk lists to the end of the data, so the coded
// picture is included. It returns an empty string when the walk fails or finds no segments. Two
// such results would compare equal, so callers first assert that the source's is not empty.
std::string from_first_scan(const std::string& jpeg) {
    auto layout = qe::image::walk_jpeg(qe::as_bytes(jpeg), false);
    return layout && !layout->segments.empty() ? jpeg.substr(layout->segments.back().start) : std::string();
}

// Lists the markers in file order with repeats, so comparing two lists also notices a segment that
// was moved or doubled. Data that cannot be walked gives an empty list.
std::vector<std::uint8_t> markers(const std::string& jpeg) {
    std::vector<std::uint8_t> out;
    if (auto layout = qe::image::walk_jpeg(qe::as_bytes(jpeg), false))
        for (auto& s : layout->segments) out.push_back(s.marker);
    return out;
}

struct Want {
    std::string group, key, value;  // value: a part of the shown text
};

// One planted part and what is expected of it. The plant function runs on a fresh document,
// "revealed" is looked for by inspecting the source, and "gone" and "kept" are searched in the raw
// bytes of the copy. The cases are filled by position, so one that sets a late member must also
// spell out those before it.
struct Case {
    const char* name;
    std::function<void(QPDF&)> plant;
    std::vector<Want> revealed;
    std::vector<std::string> gone;  // byte strings the copy no longer holds
    std::vector<std::string> kept;  // ... and those it still holds
    // Handed to the scrub options of the same name; a case sets it to false to see authors removed
    // while the annotations themselves stay.
    bool remove_comments = true;
    std::function<void(QPDF& src, QPDF& copy)> check{};  // further checks on the two documents
    bool revealed_after = false;  // the finding is shown for the copy too (content that stays)
};

// Link and Widget are left out on purpose of meaning: /T on a widget is the name of the form
// field, which the second case below expects to survive.
const char* const MARKUP[] = {"Text",     "FreeText", "Highlight",      "Underline", "StrikeOut", "Squiggly",
                              "Ink",      "Stamp",    "Line",           "Square",    "Circle",    "Polygon",
                              "PolyLine", "Caret",    "FileAttachment", "Sound",     "Redact",    "Popup"};

// Builds the whole table anew on each call. The plant functions take their document as a parameter
// and hold on to nothing from it, so the same case can be planted in a plain and in a packed file.
std::vector<Case> cases() {
    std::vector<Case> c;
    // Each annotation gets an author made from its subtype, such as "(By Ink)", so the single
    // string "(By " covers all 18 of them in the copy. Three are looked for by name in the reveal,
    // among them the first and the last of the list.
    c.push_back({
        "every markup subtype's author is blanked, annotations kept without comments removal",
        [](QPDF& pdf) {
            auto arr = QPDFObjectHandle::newArray();
            for (auto* st : MARKUP)
                arr.appendItem(annot(pdf, std::string("<< /Type /Annot /Subtype /") + st +
                                              " /Rect [0 0 10 10] /T (By " + st + ") /Contents (note) >>"));
            first_page(pdf).replaceKey("/Annots", arr);
        },
        {{"Identity", "Annotation author", "By Text"},
         {"Identity", "Annotation author", "By Redact"},
         {"Identity", "Annotation author", "By Popup"}},
        {"(By "},
        {"(note)"},
        false,
        [](QPDF&, QPDF& copy) {
            // The count shows that no annotation was dropped along with its author. The key itself
            // has to be absent, so an author replaced by an empty string would fail too.
            auto annots = first_page(copy).getKey("/Annots");
            ASSERT_EQ(annots.getArrayNItems(), int(std::size(MARKUP)));
            for (auto& a : annots.aitems()) EXPECT_FALSE(a.hasKey("/T")) << a.getKey("/Subtype").getName();
        },
    });
    c.push_back({
        "comments removal takes markup and popups off the page, links, widgets and attachments stay",
        [](QPDF& pdf) {
            auto text = annot(pdf, "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /T (Rita Reviewer) >>");
            auto popup =
                annot(pdf, "<< /Type /Annot /Subtype /Popup /Rect [0 0 50 50] /T (Rita Reviewer) >>");
            // The note and its popup refer to each other. If the copy still led to either one, the
            // other would be written as well, and the reviewer's name with it.
            popup.replaceKey("/Parent", text);
            text.replaceKey("/Popup", popup);
            auto hl =
                annot(pdf,
                      "<< /Type /Annot /Subtype /Highlight /Rect [0 0 10 10] /QuadPoints [0 10 10 10 0 0 "
                      "10 0] /T (Hal Highlighter) >>");
            auto link = annot(pdf,
                              "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /A << /S /URI /URI "
                              "(https://example.org/) >> >>");
            // This /T has the same key as the authors above but holds a field name, so the scrub
            // must go by the subtype and not by the key alone.
            auto widget =
                annot(pdf, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (field_one) /Rect [0 0 10 10] >>");
            // A file attachment carries an author like the other markup, yet it also carries a
            // file. It is expected to stay on the page with its content and lose only the name.
            auto attach =
                annot(pdf, "<< /Type /Annot /Subtype /FileAttachment /Rect [0 0 10 10] /T (Ann Attacher) >>");
            auto file = QPDFObjectHandle::newStream(&pdf, std::string("attached content 17"));
            file.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/EmbeddedFile"));
            attach.replaceKey(
                "/FS", QPDFObjectHandle::parse("<< /Type /Filespec /F (notes.txt) /UF (notes.txt) >>"));
            attach.getKey("/FS").replaceKey("/EF", QPDFObjectHandle::newDictionary());
            attach.getKey("/FS").getKey("/EF").replaceKey("/F", file);
            auto page = first_page(pdf);
            page.replaceKey("/Annots", QPDFObjectHandle::newArray({text, popup, hl, link, widget, attach}));
            // The widget is reachable both from the page and from the form's field list, so the
            // check can look for it by both routes.
            widget.replaceKey("/P", page);
            auto acro = QPDFObjectHandle::newDictionary();
            acro.replaceKey("/Fields", QPDFObjectHandle::newArray({widget}));
            pdf.getRoot().replaceKey("/AcroForm", acro);
        },
        {{"Identity", "Annotation author", "Rita Reviewer"},
         {"Identity", "Annotation author", "Hal Highlighter"},
         {"Identity", "Annotation author", "Ann Attacher"}},
        {"Rita Reviewer", "Hal Highlighter", "Ann Attacher", "/Highlight", "/Popup"},
        {"field_one", "https://example.org/", "attached content 17"},
        true,
        [](QPDF&, QPDF& copy) {
            std::vector<std::string> subtypes;
            for (auto& a : first_page(copy).getKey("/Annots").aitems())
                subtypes.push_back(a.getKey("/Subtype").getName());
            // Three of the six annotations are left, and the comparison also holds them to their
            // order in the source.
            EXPECT_EQ(subtypes, (std::vector<std::string>{"/Link", "/Widget", "/FileAttachment"}));
            // Going through the form shows that its field list still leads to the real widget and
            // that the field kept its name.
            auto field = copy.getRoot().getKey("/AcroForm").getKey("/Fields").getArrayItem(0);
            EXPECT_EQ(field.getKey("/T").getUTF8Value(), "field_one");
        },
    });
    // Each place gets a different application name, so the four findings show that all four places
    // are read. The private data repeats the name after "Pia ", which lets one string stand for
    // all of them in the search of the copy.
    c.push_back({
        "application data on the catalog, a page, a form and an image",
        [](QPDF& pdf) {
            auto piece = [&](const std::string& app) {
                return QPDFObjectHandle::parse("<< /" + app +
                                               " << /LastModified (D:20200101) /Private << /User (Pia " +
                                               app + ") >> >> >>");
            };
            pdf.getRoot().replaceKey("/PieceInfo", piece("Illustrator"));
            first_page(pdf).replaceKey("/PieceInfo", piece("Photoshop"));
            // This date sits on the page itself, next to the application data and not inside it,
            // so removing /PieceInfo alone would leave it behind.
            first_page(pdf).replaceKey("/LastModified", QPDFObjectHandle::newString("D:20200101"));
            auto form = form_xobject(pdf);
            form.getDict().replaceKey("/PieceInfo", piece("InDesign"));
            add_xobject(pdf, "/Fm1", form);
            // No filter is named, so the bytes are the samples themselves: 768 of them, all of one
            // grey.
            auto img = image_xobject(pdf, std::string(16 * 16 * 3, '\x80'), "");
            img.getDict().replaceKey("/PieceInfo", piece("Acrobat"));
            add_xobject(pdf, "/Im1", img);
        },
        {{"History", "Application data", "Illustrator"},
         {"History", "Application data", "Photoshop"},
         {"History", "Application data", "InDesign"},
         {"History", "Application data", "Acrobat"}},
        {"/PieceInfo", "Pia ", "/LastModified"},
        {},
    });
    // The expected findings are drawn from different packets, at least one from each of the four,
    // so a place that is not read shows up as a missing finding. Since "/Metadata" may not appear
    // in the copy, emptying the streams would not be enough; the references to them must go too.
    c.push_back({
        "XMP packets on the catalog, a page, an image and a form",
        [](QPDF& pdf) {
            pdf.getRoot().replaceKey("/Metadata", pdfdocs::xmp_stream(pdf, full_packet("Cat")));
            auto page_xmp = pdfdocs::xmp_stream(pdf, full_packet("Pg"));
            auto page = first_page(pdf);
            page.replaceKey("/Metadata", page_xmp);
            auto img = image_xobject(pdf, std::string(16 * 16 * 3, '\x80'), "");
            img.getDict().replaceKey("/Metadata", pdfdocs::xmp_stream(pdf, full_packet("Img")));
            add_xobject(pdf, "/Im1", img);
            auto form = form_xobject(pdf);
            form.getDict().replaceKey("/Metadata", pdfdocs::xmp_stream(pdf, full_packet("Frm")));
            add_xobject(pdf, "/Fm1", form);
        },
        {{"Identity", "XMP creator", "Cat Person, Second & Co"},
         {"Identity", "XMP creator", "Frm Person"},
         {"Device", "XMP creator tool", "Img Illustrator"},
         {"Device", "Producer (software)", "Pg Distiller"},
         {"History", "Document ID", "xmp.did:Cat-0001"},
         {"History", "Instance ID", "uuid:Img-inst"},
         {"History", "Editing history", "saved, Adobe Photoshop 22, 2020-05-06T07:08:09Z; converted"},
         {"Timestamps", "Created", "2019-01-02T03:04:05Z"}},
        {"xmpmeta", "/Metadata", "Person", "xmp.did", "Photoshop"},
        {},
    });
    // With a single packet nothing else can supply the values, so this shows that the catalog's
    // stream is read and removed without help from a page or a picture.
    c.push_back({
        "XMP packet on the catalog alone",
        [](QPDF& pdf) {
            pdf.getRoot().replaceKey("/Metadata", pdfdocs::xmp_stream(pdf, full_packet("Solo")));
        },
        {{"Identity", "XMP creator", "Solo Person"}, {"History", "Instance ID", "uuid:Solo-inst"}},
        {"xmpmeta", "Solo"},
        {},
    });
    // The segments to be removed and those to be kept sit in the same stream, so the scrub must
    // edit the JPEG data itself. The "kept" strings come from the APP2 and APP14 segments, which
    // affect how the colours are shown.
    c.push_back({
        "a JPEG picture loses its EXIF, XMP, IPTC and comment segments and nothing else",
        [](QPDF& pdf) { add_xobject(pdf, "/Im1", image_xobject(pdf, tagged_jpeg(), "/DCTDecode")); },
        {{"Device", "Camera model", "Camera X1"},
         {"Identity", "XMP creator", "Pic Author"},
         {"Identity", "Creator (IPTC by-line)", "Jane Byline"},
         {"Other", "Comment", "secret comment"}},
        {"Camera X1", "Pic Author", "Jane Byline", "secret comment", "Exif"},
        {"fake profile", "Adobe"},
        true,
        [](QPDF& src, QPDF& copy) {
            // Both streams are fetched as stored, because the comparison is about the coded JPEG
            // bytes and not the pixels.
            auto before = stream_text(first_page(src).getKey("/Resources").getKey("/XObject").getKey("/Im1"),
                                      qpdf_dl_none);
            auto im = first_page(copy).getKey("/Resources").getKey("/XObject").getKey("/Im1");
            auto after = stream_text(im, qpdf_dl_none);
            EXPECT_EQ(im.getDict().getKey("/Filter").getName(), "/DCTDecode");
            EXPECT_LT(after.size(), before.size());
            // Everything from the first scan on is byte for byte the source's.
            ASSERT_FALSE(from_first_scan(before).empty());
            EXPECT_EQ(from_first_scan(after), from_first_scan(before));
            // The expected list is the source's own markers without the three kinds that carry the
            // planted details, so the copy may neither lose nor gain nor reorder a segment. The
            // three checks after the comparison make sure that the segments meant to survive were
            // in the source at all.
            auto kept = markers(before);
            std::erase_if(kept, [](std::uint8_t m) {
                return m == qe::image::M_APP1 || m == qe::image::M_APP13 || m == qe::image::M_COM;
            });
            EXPECT_EQ(markers(after), kept);
            EXPECT_NE(std::find(kept.begin(), kept.end(), qe::image::M_APP14), kept.end());
            EXPECT_NE(std::find(kept.begin(), kept.end(), qe::image::M_APP2), kept.end());
            EXPECT_NE(std::find(kept.begin(), kept.end(), qe::image::M_APP0), kept.end());
        },
    });
    // The finding is expected for the copy as well, because the file and its name stay. To reach
    // that last member the case also writes out the comment setting and an empty check.
    c.push_back({
        "embedded files are named, their content stays",
        [](QPDF& pdf) {
            auto file = QPDFObjectHandle::newStream(&pdf, std::string("budget rows 2024"));
            file.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/EmbeddedFile"));
            auto spec = QPDFObjectHandle::parse("<< /Type /Filespec /F (plan.xlsx) /UF (plan.xlsx) >>");
            spec.replaceKey("/EF", QPDFObjectHandle::newDictionary());
            spec.getKey("/EF").replaceKey("/F", file);
            // A tree with one intermediate node, as larger documents write it.
            auto leaf =
                pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Limits [(plan.xlsx) (plan.xlsx)] >>"));
            // The one name is both the lowest and the highest in this leaf, so it stands twice in
            // /Limits.
            leaf.replaceKey("/Names",
                            QPDFObjectHandle::newArray({QPDFObjectHandle::newString("plan.xlsx"), spec}));
            auto names = QPDFObjectHandle::newDictionary();
            names.replaceKey("/EmbeddedFiles", QPDFObjectHandle::newDictionary());
            // The root of the tree has only /Kids, so a reader that looked for /Names there alone
            // would not find the file.
            names.getKey("/EmbeddedFiles").replaceKey("/Kids", QPDFObjectHandle::newArray({leaf}));
            pdf.getRoot().replaceKey("/Names", names);
        },
        {{"Other", "Embedded file", "plan.xlsx"}},
        {},
        {"budget rows 2024", "plan.xlsx"},
        true,
        {},
        true,
    });
    return c;
}

// Group and key must be equal, while the value need only contain the wanted text. So "Cat Person,
// Second & Co" may be one part of a longer shown value.
bool shows(const std::vector<qe::Field>& fields, const Want& w) {
    for (auto& f : fields)
        if (f.group == w.group && f.key == w.key && has(f.value, w.value)) return true;
    return false;
}

}  // namespace

// Runs each case through the same steps: plant and save, check the fixture, inspect it, scrub it,
// then hold the copy against the expectations by its bytes, by a second inspection and by opening
// both files in qpdf. The names of the case and of the storage form are traced, since the loops
// would otherwise hide which one failed.
TEST(PdfParts, EachPartIsRevealedAndRemovedAndTheCopyStaysValid) {
    // Each case also with its dictionaries packed into object streams, where the bytes of the
    // file show none of them.
    for (bool packed : {false, true})
        for (auto& c : cases()) {
            SCOPED_TRACE(std::string(c.name) + (packed ? ", in object streams" : ""));
            TempDir dir;
            auto src = dir / "planted.pdf";
            {
                // The planted document exists only within this block. What follows works from the
                // saved file, as the engine does.
                auto pdf = pdfdocs::one_page();
                c.plant(*pdf);
                pdfdocs::save(*pdf, src, [&](QPDFWriter& w) {
                    if (packed) w.setObjectStreamMode(qpdf_o_generate);
                });
            }
            // A fixture that is already faulty would make the same check on the copy meaningless,
            // so the case stops here.
            ASSERT_EQ(qpdf_check(src), "") << "the fixture itself";
            if (packed) {
                // Confirms that the packing took place. The dictionary of an object stream stays
                // readable in the file even when its content is compressed, so the type name can
                // be found there.
                ASSERT_TRUE(has(read_text(src), "/ObjStm"));
            }

            auto before = qe::inspect(src);
            ASSERT_TRUE(before.ok) << before.message;
            for (auto& w : c.revealed) EXPECT_TRUE(shows(before.fields, w)) << w.key << ": " << w.value;

            qe::ScrubOptions opts;
            opts.remove_comments = c.remove_comments;
            auto s = qe::scrub(src, opts);
            ASSERT_TRUE(s.ok) << s.message;
            EXPECT_EQ(qpdf_check(s.out_path), "");

            // The search sees only what is written uncompressed. The "kept" strings can be found
            // only if the copy writes them openly, even when the source had them packed, and that
            // also gives weight to the "gone" strings not being found. The inspection below covers
            // what a byte search would miss.
            std::string bytes = read_text(s.out_path);
            for (auto& g : c.gone) EXPECT_FALSE(has(bytes, g)) << "still there: " << g;
            for (auto& k : c.kept) EXPECT_TRUE(has(bytes, k)) << "lost: " << k;

            auto after = qe::inspect(s.out_path);
            ASSERT_TRUE(after.ok) << after.message;
            // One line serves both outcomes: where revealed_after is false the finding must have
            // vanished, and where it is true it must still be shown.
            for (auto& w : c.revealed)
                EXPECT_EQ(shows(after.fields, w), c.revealed_after) << w.key << ": " << w.value;

            // Both documents stay open until the case's own check has run, because the handles it
            // takes belong to them.
            auto a = open_quietly(src);
            auto b = open_quietly(s.out_path);
            auto pa = QPDFPageDocumentHelper(*a).getAllPages();
            auto pb = QPDFPageDocumentHelper(*b).getAllPages();
            // The page count is asserted before pb[0] is used.
            ASSERT_EQ(pb.size(), pa.size());
            EXPECT_EQ(stream_text(pb[0].getObjectHandle().getKey("/Contents")), pdfdocs::PAGE_TEXT);
            // A case without further checks leaves this function empty, and calling an empty
            // std::function would throw.
            if (c.check) c.check(*a, *b);
        }
}

namespace {

// A classic file from object bodies numbered from 1, with a correct cross-reference table.
std::string assemble(const std::vector<std::string>& bodies, const std::string& trailer_extra = "") {
    std::string out = "%PDF-1.7\n";
    // Holds the byte offset of each object as it is written. The first is 9, the length of the
    // header line, and the table below is made from these values.
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        at.push_back(out.size());
        // The position in the list fixes the object number: the first body is object 1, and "4 0
        // R" means the fourth. The trailer names object 1 as the root, so the catalog must come
        // first.
        out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    std::size_t xref = out.size();
    // The table has one entry more than there are bodies, because object 0 is the head of the free
    // list. Four bodies give "0 5".
    out += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
    char entry[32];
    for (auto off : at) {
        // An entry must be exactly 20 bytes, since readers find one by multiplying: ten digits, a
        // space, five digits, a space, the letter n, a space and the line end. With the final zero
        // that is 21 bytes, which the buffer of 32 holds.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", off);
        out += entry;
    }
    out += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R" + trailer_extra +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// The references in these bodies assume the order catalog, page tree, page, annotation as objects
// 1 to 4. A list that puts another body in one of these places has to keep the numbers in step.
const std::string CATALOG = "<< /Type /Catalog /Pages 2 0 R >>";
const std::string PAGES = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
const std::string PAGE = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >>";
// Gives most of the files below an author to find, so that a file which does get scrubbed can be
// checked for a removed name.
const std::string NOTE = "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /T (Loop Author) >>";

// Produces the coded form that /FlateDecode names. The text is complete only after finish(), which
// writes out what the compressor still holds.
std::string deflated(const std::string& data) {
    std::string out;
    Pl_String sink("z", nullptr, out);
    Pl_Flate flate("flate", &sink, Pl_Flate::a_deflate);
    flate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    flate.finish();
    return out;
}

}  // namespace

// Broken and hostile files end with a result or the clear message, never a crash or a hang.
TEST(PdfParts, HostileFilesEndWithAResultOrTheOpenMessage) {
    // 40 << 20 is 41,943,040 spaces, which deflate to a small fraction of that. The creator comes
    // after them, so a reader reaches it only by inflating the whole stream.
    std::string bomb_xmp = deflated(std::string(40 << 20, ' ') + "<dc:creator>Deep</dc:creator>");
    // Opens 20,000 arrays inside one another and closes them all again, so the nesting is balanced
    // and only its depth is unusual.
    std::string nested(20000, '[');
    nested += std::string(20000, ']');
    // The assembled files have a correct table, so the trouble lies in the objects. The truncated
    // one is cut at byte 150: object 1 starts at 9, object 2 at 58 and object 3 at 115, so the cut
    // falls inside the page, with no table or trailer after it. In the JPEG entry the literal is
    // split before "ab", because those letters would otherwise be read as further hex digits; its
    // eight bytes match the stated length.
    struct Hostile {
        const char* name;
        std::string bytes;
    } files[] = {
        {"truncated", assemble({CATALOG, PAGES, PAGE, NOTE}).substr(0, 150)},
        {"xref pointing nowhere",
         "%PDF-1.4\nxref\n0 3\n0000000000 65535 f \n0000099999 00000 n \n0000088888 00000 n \ntrailer\n<< "
         "/Size 3 "
         "/Root 1 0 R >>\nstartxref\n9\n%%EOF\n"},
        {"page tree loop",
         assemble({CATALOG, "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >>", PAGE, NOTE})},
        {"annotation array refers to itself",
         assemble({CATALOG, PAGES, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Annots 4 0 R >>",
                   "[4 0 R 5 0 R]", NOTE})},
        {"object that is a reference to itself", assemble({CATALOG, PAGES, PAGE, "5 0 R", "4 0 R"})},
        {"name tree loop",
         assemble({"<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles 5 0 R >> >>", PAGES, PAGE, NOTE,
                   "<< /Kids [5 0 R 6 0 R] >>", "<< /Kids [5 0 R] /Names [(a.txt) (b)] >>"})},
        {"deep nesting",
         assemble({CATALOG, PAGES, PAGE, "<< /Type /Annot /Subtype /Text /T (N) /X " + nested + " >>"})},
        {"huge length", assemble({CATALOG, PAGES, PAGE, NOTE,
                                  "<< /Type /Metadata /Subtype /XML /Length 99999999999 "
                                  ">>\nstream\n<dc:creator>Len</dc:creator>\n"
                                  "endstream"})},
        {"inflating metadata",
         assemble({"<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>", PAGES, PAGE, NOTE,
                   "<< /Type /Metadata /Subtype /XML /Filter /FlateDecode /Length " +
                       std::to_string(bomb_xmp.size()) + " >>\nstream\n" + bomb_xmp + "\nendstream"})},
        {"JPEG stream that is no JPEG", assemble({CATALOG, PAGES, PAGE, NOTE,
                                                  "<< /Type /XObject /Subtype /Image /Filter /DCTDecode "
                                                  "/Length 8 >>\nstream\n\xFF\xD8\xFF\xE1\xFF\xFF"
                                                  "ab\nendstream"})},
    };
    for (auto& f : files) {
        SCOPED_TRACE(f.name);
        TempDir dir;
        auto src = dir / "hostile.pdf";
        write_text(src, f.bytes);
        auto started = std::chrono::steady_clock::now();
        auto r = qe::inspect(src);
        // A file that cannot be opened is allowed, but the message must begin with the fixed
        // words; the reason in the brackets may differ. There is then no copy to look at.
        if (!r.ok) {
            EXPECT_TRUE(r.message.starts_with("Quietfile couldn't open this PDF (")) << r.message;
            continue;
        }
        // Both outcomes are accepted here. A copy must open again and show no annotation author,
        // and a refusal must come with a message.
        auto s = qe::scrub(src);
        if (s.ok) {
            auto copy = qe::inspect(s.out_path);
            EXPECT_TRUE(copy.ok) << copy.message;
            for (auto& field : copy.fields) EXPECT_NE(field.key, "Annotation author") << field.value;
        } else {
            EXPECT_FALSE(s.message.empty());
        }
        // The limit covers both inspections and the scrub together. The steady clock keeps a
        // change of the system time from disturbing it.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    }
    // The check the copies are held to does see damage.
    TempDir dir;
    write_text(dir / "damaged.pdf", pdfdocs::damaged_pdf());
    EXPECT_NE(qpdf_check(dir / "damaged.pdf"), "");
}

// Location only: the location in the catalog's packet and in a picture goes, in plain and in
// compressed metadata streams, and every other item of the document stays where it was.
TEST(PdfParts, LocationOnlyRemovesLocationAndKeepsTheRest) {
    const std::string packet =
        "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" xmlns:exif=\"http://ns.adobe.com/exif/1.0/\">"
        "<dc:creator><rdf:Seq><rdf:li>Kept Person</rdf:li></rdf:Seq></dc:creator>"
        "<photoshop:City>Lisbon</photoshop:City>"
        "<exif:GPSLatitude>38,42.5N</exif:GPSLatitude><exif:GPSLongitude>9,8.3W</exif:GPSLongitude>"
        "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
    // The picture holds a camera model and a position in the same EXIF data. The model must still
    // be shown afterwards, so dropping the EXIF as a whole would fail the test.
    qe::ExifBuilder exif;
    exif.ascii(qe::ExifBuilder::Dir::Primary, 272, "Camera X1");
    exif.gps_position(52.5, 13.4);
    const std::string jpeg = as_string(qe::make_jpeg(16, 16, 200, 40, 40, &exif, 90, {}));

    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "compressed packet" : "plain packet");
        TempDir dir;
        auto src = dir / "place.pdf";
        {
            auto pdf = pdfdocs::one_page();
            pdfdocs::set_info(*pdf, {{"/Author", "(Kept Author)"}, {"/Producer", "(Kept Producer)"}});
            // The stream receives data that is already coded, so /Filter has to be set in just the
            // compressed pass; without it the deflated bytes would be taken for the packet's text.
            auto xmp = pdfdocs::xmp_stream(*pdf, compressed ? deflated(packet) : packet);
            if (compressed) xmp.getDict().replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
            pdf->getRoot().replaceKey("/Metadata", xmp);
            add_xobject(*pdf, "/Im1", image_xobject(*pdf, jpeg, "/DCTDecode"));
            auto arr = QPDFObjectHandle::newArray();
            arr.appendItem(
                annot(*pdf, "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /T (Kept Reviewer) >>"));
            first_page(*pdf).replaceKey("/Annots", arr);
            pdfdocs::save(*pdf, src);
        }
        auto before = qe::inspect(src);
        ASSERT_TRUE(before.ok) << before.message;
        // The packet gives degrees and minutes: 38,42.5N is 38 + 42.5 / 60 = 38.70833. The
        // picture's latitude of 52.5 is shown as 52.50000. The two differ, so each finding can be
        // traced to its source.
        const Want place[] = {{"Location", "City", "Lisbon"},
                              {"Location", "GPS coordinates", "38.70833"},
                              {"Location", "GPS coordinates", "52.50000"}};
        for (auto& w : place) EXPECT_TRUE(shows(before.fields, w)) << w.key << ": " << w.value;

        qe::ScrubOptions opts;
        opts.mode = "gps_only";
        auto s = qe::scrub(src, opts);
        ASSERT_TRUE(s.ok) << s.message;
        EXPECT_EQ(qpdf_check(s.out_path), "");
        auto after = qe::inspect(s.out_path);
        ASSERT_TRUE(after.ok) << after.message;
        // Going by the group also catches a location item that is not in the list above, such as
        // one left half removed.
        for (auto& f : after.fields) EXPECT_NE(f.group, "Location") << f.key << ": " << f.value;
        // Takes at least one item from each store in the document: the information dictionary, the
        // catalog's packet, an annotation and the picture. The reviewer's name stays here,
        // although a full scrub removes such names.
        const Want kept[] = {{"Identity", "Author", "Kept Author"},
                             {"Device", "Producer (software)", "Kept Producer"},
                             {"Identity", "XMP creator", "Kept Person"},
                             {"Identity", "Annotation author", "Kept Reviewer"},
                             {"Device", "Camera model", "Camera X1"}};
        for (auto& w : kept) EXPECT_TRUE(shows(after.fields, w)) << "lost " << w.key << ": " << w.value;

        auto a = open_quietly(src);
        auto b = open_quietly(s.out_path);
        // Reads the picture as stored, so the comparison is between coded bytes and would notice a
        // picture that had been encoded again.
        auto im = [](QPDF& pdf) {
            return stream_text(first_page(pdf).getKey("/Resources").getKey("/XObject").getKey("/Im1"),
                               qpdf_dl_none);
        };
        // The picture's coded data is the source's own.
        ASSERT_FALSE(from_first_scan(im(*a)).empty());
        EXPECT_EQ(from_first_scan(im(*b)), from_first_scan(im(*a)));
        EXPECT_EQ(stream_text(first_page(*b).getKey("/Contents")), pdfdocs::PAGE_TEXT);
    }
}
