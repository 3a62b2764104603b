// The small packages the self-check and the tests build: a text document and a book, each
// carrying every kind of item its cleaner removes.
#include "engine/formats/odf/odf.h"
#include "engine/io/zip_package.h"

namespace quietfile::engine::odf {

namespace {

// Begins with a space, so it can be appended straight after an element's name. The manifest
// namespace isn't among these, because the manifest declares its own.
constexpr std::string_view OFFICE_NS =
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
    " xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\""
    " xmlns:xlink=\"http://www.w3.org/1999/xlink\""
    " xmlns:config=\"urn:oasis:names:tc:opendocument:xmlns:config:1.0\""
    " office:version=\"1.3\"";

PackageMember part(std::string name, std::string data, bool deflate = true) {
    PackageMember m;
    m.name = std::move(name);
    m.data = std::move(data);
    m.deflate = deflate;
    return m;
}

}  // namespace

// The author goes into four places: the tracked change, the annotation, and the first and last
// author in meta.xml. It is pasted in without escaping, so it must hold no markup characters. The
// home folder paths and the printer's name are fixed and don't follow it.
fs::path make_min_odt(const fs::path& path, std::string_view author_view) {
    std::string author(author_view);
    std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // Eight entries, of which cleaning in everything mode leaves five: the root, content.xml,
    // styles.xml, meta.xml and settings.xml. The Configurations2/ entry has no member of its own
    // in the package and tests the folder rule of clean_manifest.
    std::string manifest =
        decl +
        "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
        "manifest:version=\"1.3\">"
        "<manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.3\" "
        "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>"
        "<manifest:file-entry manifest:full-path=\"Configurations2/\" "
        "manifest:media-type=\"application/vnd.sun.xml.ui.configuration\"/>"
        "<manifest:file-entry manifest:full-path=\"Configurations2/accelerator/current.xml\" "
        "manifest:media-type=\"\"/>"
        "<manifest:file-entry manifest:full-path=\"Thumbnails/thumbnail.png\" "
        "manifest:media-type=\"image/png\"/>"
        "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
        "<manifest:file-entry manifest:full-path=\"styles.xml\" manifest:media-type=\"text/xml\"/>"
        "<manifest:file-entry manifest:full-path=\"meta.xml\" manifest:media-type=\"text/xml\"/>"
        "<manifest:file-entry manifest:full-path=\"settings.xml\" manifest:media-type=\"text/xml\"/>"
        "</manifest:manifest>";
    // The change list carries both the recording switch and a stored deletion, so the reader
    // brings a row for each. The mark in the paragraph shares the id ct1 with that deletion; with
    // mark and annotation cut, the words read "kept text stays." Of the two links, the one into a
    // home folder is there to be emptied and the web address to stay.
    std::string content =
        decl + "<office:document-content" + std::string(OFFICE_NS) +
        "><office:body><office:text>"
        "<text:tracked-changes text:track-changes=\"true\">"
        "<text:changed-region xml:id=\"ct1\" text:id=\"ct1\"><text:deletion><office:change-info>"
        "<dc:creator>" +
        author +
        "</dc:creator><dc:date>2024-05-06T07:08:09</dc:date>"
        "</office:change-info><text:p>deleted words</text:p></text:deletion></text:changed-region>"
        "</text:tracked-changes>"
        "<text:p>kept text<text:change text:change-id=\"ct1\"/> stays."
        "<office:annotation><dc:creator>" +
        author +
        "</dc:creator><dc:date>2024-05-06T07:08:09</dc:date>"
        "<text:p>a private remark</text:p></office:annotation>"
        "<text:a xlink:type=\"simple\" xlink:href=\"file:///home/ann/Private/plan.odt\">plan</text:a>"
        "<text:a xlink:type=\"simple\" xlink:href=\"https://example.org/\">site</text:a>"
        "</text:p></office:text></office:body></office:document-content>";
    // A body part with nothing to find, so the cleaner also meets one it should copy as it is.
    std::string styles = decl + "<office:document-styles" + std::string(OFFICE_NS) +
                         "><office:styles/></office:document-styles>";
    // Nine properties here have a row marked for removal. The title and the statistics are there
    // to outlast the cleaning, which shows that the table takes out what it names and no more.
    std::string meta =
        decl + "<office:document-meta" + std::string(OFFICE_NS) +
        "><office:meta>"
        "<meta:initial-creator>" +
        author +
        "</meta:initial-creator>"
        "<dc:creator>" +
        author +
        "</dc:creator>"
        "<meta:creation-date>2024-05-01T10:00:00</meta:creation-date>"
        "<dc:date>2024-05-06T07:08:09</dc:date>"
        "<meta:editing-cycles>4</meta:editing-cycles>"
        "<meta:editing-duration>PT1H2M3S</meta:editing-duration>"
        "<meta:generator>LibreOffice/7.4.7.2$Linux_X86_64</meta:generator>"
        "<meta:template xlink:type=\"simple\" xlink:href=\"file:///home/ann/Templates/Letter.ott\" "
        "xlink:title=\"Letter\"/>"
        "<meta:user-defined meta:name=\"Client\">Ostrel LLC</meta:user-defined>"
        "<dc:title>Quarterly notes</dc:title>"
        "<meta:document-statistic meta:paragraph-count=\"1\"/>"
        "</office:meta></office:document-meta>";
    // Two items go for their names and ColorTableURL for the path it holds, while
    // AddParaTableSpacing must stay. The printer setup needs some content, because the reader
    // skips an empty one.
    std::string settings =
        decl + "<office:document-settings" + std::string(OFFICE_NS) +
        "><office:settings>"
        "<config:config-item-set config:name=\"ooo:configuration-settings\">"
        "<config:config-item config:name=\"PrinterName\" config:type=\"string\">Ann's "
        "LaserJet</config:config-item>"
        "<config:config-item config:name=\"PrinterSetup\" "
        "config:type=\"base64Binary\">AAAAAA==</config:config-item>"
        "<config:config-item config:name=\"AddParaTableSpacing\" "
        "config:type=\"boolean\">true</config:config-item>"
        "<config:config-item config:name=\"ColorTableURL\" config:type=\"string\">"
        "file:///home/ann/.config/libreoffice/4/user/config/standard.soc</config:config-item>"
        "</config:config-item-set></office:settings></office:document-settings>";
    // The mimetype must stand first and uncompressed: leading_mimetype looks at the first local
    // header alone and accepts no other storage method. The configuration file may be empty and
    // the thumbnail a bare PNG signature, since both are found by their folder and not by what
    // they hold.
    std::vector<PackageMember> members = {
        part("mimetype", "application/vnd.oasis.opendocument.text", false),
        part("Configurations2/accelerator/current.xml", ""),
        part("content.xml", content),
        part("styles.xml", styles),
        part("meta.xml", meta),
        part("settings.xml", settings),
        part("Thumbnails/thumbnail.png", std::string("\x89PNG\r\n\x1a\n", 8), false),
        part("META-INF/manifest.xml", manifest),
    };
    // The author's own clock, as a word processor writes it.
    for (auto& m : members) {
        // Hours take the top 5 bits, minutes the next 6 and seconds, halved, the last 5: 13, 13
        // and 10, where 10 stands for 20 seconds.
        m.dos_time = 0x69AA;  // 13:13:20
        // Years since 1980 take the top 7 bits, the month 4 and the day 5: 44, 5 and 6.
        m.dos_date = 0x58A6;  // 2024-05-06
    }
    write_package(path, members);
    return path;
}

// The author is written unescaped into the package file and again into the table of contents. The
// sort name "Lee, Ann" is fixed, so it fits the default author and doesn't follow another one.
fs::path make_min_epub(const fs::path& path, std::string_view author_view) {
    std::string author(author_view);
    std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // This path counts from the root of the package, while the ones inside content.opf count from
    // its own folder: text/ch1.xhtml there is the member OEBPS/text/ch1.xhtml.
    std::string container =
        decl +
        "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
        "<rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>"
        "</rootfiles></container>";
    // Used twice, as the identifier that unique-identifier points to and as dtb:uid in toc.ncx.
    // The two must agree, so a cleaner can't change one of them alone.
    std::string uuid = "urn:uuid:1b4e28ba-2fa1-11d2-883f-0016d3cca427";
    // Of the three identifiers, bookid is the one the package element names. The file-as line
    // refers to the creator by the id au, so removing the creator alone would leave it pointing at
    // nothing.
    std::string opf =
        decl +
        "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"bookid\">"
        "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:opf=\"http://www.idpf.org/2007/opf\">"
        "<dc:identifier id=\"bookid\">" +
        uuid +
        "</dc:identifier>"
        "<dc:identifier id=\"isbn\">urn:isbn:9780000000002</dc:identifier>"
        "<dc:identifier opf:scheme=\"calibre\" id=\"calibre_id\">4242</dc:identifier>"
        "<dc:title>A Small Book</dc:title>"
        "<dc:language>en</dc:language>"
        "<dc:creator id=\"au\">" +
        author +
        "</dc:creator>"
        "<meta refines=\"#au\" property=\"file-as\">Lee, Ann</meta>"
        "<dc:contributor>Bo Chan</dc:contributor>"
        "<dc:publisher>Ostrel Press</dc:publisher>"
        "<dc:date>2024-05-06</dc:date>"
        "<meta property=\"dcterms:modified\">2024-05-06T07:08:09Z</meta>"
        "<meta name=\"generator\" content=\"calibre (6.13.0)\"/>"
        "<meta name=\"calibre:timestamp\" content=\"2024-05-06T07:08:09+00:00\"/>"
        "</metadata><manifest>"
        "<item id=\"toc\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>"
        "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>"
        "<item id=\"ch1\" href=\"text/ch1.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"xmp\" href=\"meta/book.xmp\" media-type=\"application/rdf+xml\"/>"
        "</manifest><spine toc=\"toc\"><itemref idref=\"ch1\"/></spine></package>";
    // Leaves the body open; each page that uses it adds its own content and the closing tags.
    std::string xhtml_head =
        decl +
        "<html xmlns=\"http://www.w3.org/1999/xhtml\" "
        "xmlns:epub=\"http://www.idpf.org/2007/ops\"><head><title>t</title></head><body>";
    std::string nav = xhtml_head +
                      "<nav epub:type=\"toc\"><ol><li><a href=\"text/ch1.xhtml\">One</a></li></ol></nav>"
                      "</body></html>";
    std::string ch1 = xhtml_head + "<p>The book's own words.</p></body></html>";
    // Repeats the title, the author and the generator outside the package file, so cleaning
    // content.opf alone would still leave the author in the book.
    std::string ncx =
        decl +
        "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\"><head>"
        "<meta name=\"dtb:uid\" content=\"" +
        uuid +
        "\"/>"
        "<meta name=\"dtb:generator\" content=\"calibre (6.13.0)\"/></head>"
        "<docTitle><text>A Small Book</text></docTitle><docAuthor><text>" +
        author +
        "</text></docAuthor><navMap><navPoint id=\"p1\" playOrder=\"1\"><navLabel><text>One</text>"
        "</navLabel><content src=\"text/ch1.xhtml\"/></navPoint></navMap></ncx>";
    std::string xmp =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/></x:xmpmeta>";
    std::vector<PackageMember> members = {
        part("mimetype", std::string(EPUB_MIMETYPE), false),
        part("META-INF/container.xml", container),
        part("OEBPS/content.opf", opf),
        part("OEBPS/toc.ncx", ncx),
        part("OEBPS/nav.xhtml", nav),
        part("OEBPS/text/ch1.xhtml", ch1),
        part("OEBPS/meta/book.xmp", xmp),
    };
    // The same clock values as in the text document: 2024-05-06, 13:13:20.
    for (auto& m : members) {
        m.dos_time = 0x69AA;
        m.dos_date = 0x58A6;
    }
    write_package(path, members);
    return path;
}

}  // namespace quietfile::engine::odf
