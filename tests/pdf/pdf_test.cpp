/*
 * Checks how the engine reads PDF metadata and writes a copy without it. Sources are built in a
 * TempDir, then go through the driver calls inspect and scrub, or straight into the handler's own
 * steps: open, serialise, blank the raw bytes. Results are judged twice where it matters: by
 * searching the bytes of the copy, which shows text left anywhere in the file, and by reopening it
 * with qpdf, which shows that the structure still holds. Directory listings show that refusals and
 * failures leave just the source behind.
 */
#include "tests/pdf/pdf_docs.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <chrono>
#include <csignal>

#include "engine/engine.h"
#include "engine/formats/pdf/pdf.h"
#include "tests/support/clean_to.h"
#include "tests/support/support.h"

namespace fs = std::filesystem;
namespace qe = quietfile::engine;
using quietfile::testing::clean_to;
using quietfile::testing::list_dir;
using quietfile::testing::read_text;
using quietfile::testing::TempDir;
using quietfile::testing::write_text;

namespace {

// A finding of the document itself, not of a member inside it.
qe::Field finding(std::string group, std::string key, std::string value, bool sensitive) {
    qe::Field f;
    f.group = std::move(group);
    f.key = std::move(key);
    f.value = std::move(value);
    f.sensitive = sensitive;
    return f;
}

// Compared whole against inspect, scrub and the handler called alone, so all three must give
// exactly this wording, dash and apostrophe included.
const std::string PASSWORD_MSG =
    "This PDF is password-protected — Quietfile can't read it. Remove the password first.";

// Searches by length, so zero bytes in a PDF do not end the search early. It sees text only where
// the file stores it uncompressed and unencrypted.
bool has(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

// Suppressing warnings only stops qpdf from printing them. They are still collected, so callers
// can ask anyWarnings() afterwards. No password is given, so a file that needs one to open makes
// processFile throw.
std::unique_ptr<QPDF> open_quietly(const fs::path& p) {
    auto pdf = std::make_unique<QPDF>();
    pdf->setSuppressWarnings(true);
    pdf->processFile(p.c_str());
    return pdf;
}

bool any_group(const qe::InspectResult& r, std::string_view group) {
    for (auto& f : r.fields)
        if (f.group == group) return true;
    return false;
}

// The file's bytes with the hexadecimal strings of its trailer /ID blanked, so two clean copies
// can be compared apart from their fresh identifiers.
std::string without_id(std::string bytes) {
    // The search runs backwards because the trailer stands at the end of the file. The loop starts
    // five characters on, just past "/ID [", and stops at the bracket, so "/ID [<0a><0b>]" keeps
    // its length and every later offset. Bytes without an identifier come back unchanged.
    auto at = bytes.rfind("/ID [");
    if (at != std::string::npos)
        for (auto i = at + 5; i < bytes.size() && bytes[i] != ']'; ++i) bytes[i] = ' ';
    return bytes;
}

}  // namespace

TEST(PdfReveal, InformationEntriesInOrder) {
    TempDir dir;
    auto pdf = pdfdocs::one_page();
    // The entries are deliberately shuffled. Keywords holds three spaces and Subject nothing, to
    // show that blank values are not reported; Company and Trapped are present but not expected in
    // the result either.
    pdfdocs::set_info(*pdf, {
                                {"/ModDate", "(D:20240102030405+01'00')"},
                                {"/Keywords", "(   )"},
                                {"/Subject", "()"},
                                {"/Title", "(Quarterly \\(draft\\))"},
                                {"/Producer", "<FEFF004100630072006F00200035>"},  // UTF-16 "Acro 5"
                                {"/Creator", "(Writer)"},
                                {"/Author", "(Jane Roe)"},
                                {"/CreationDate", "(D:20230101000000Z)"},
                                {"/Company", "(ACME)"},
                                {"/Trapped", "/False"},
                            });
    pdfdocs::save(*pdf, dir / "a.pdf");

    auto fields = qe::_inspect_pdf(dir / "a.pdf");
    // This order is neither the one given above nor alphabetical by key: Title comes before the
    // dates, and Producer before Title. Comparing whole vectors checks order, count and the
    // sensitive flag together. Text strings are expected decoded, with the escapes of the title
    // resolved, while dates stay in their raw PDF form.
    std::vector<qe::Field> want = {
        finding("Identity", "Author", "Jane Roe", true),
        finding("Identity", "Creator", "Writer", true),
        finding("Device", "Producer (software)", "Acro 5", true),
        finding("Other", "Title", "Quarterly (draft)", false),
        finding("Timestamps", "Created", "D:20230101000000Z", false),
        finding("Timestamps", "Modified", "D:20240102030405+01'00'", false),
    };
    EXPECT_EQ(fields, want);
}

TEST(PdfReveal, DocumentWithoutInformationIsReadAndCleaned) {
    TempDir dir;
    auto pdf = pdfdocs::one_page();
    pdfdocs::save(*pdf, dir / "bare.pdf");
    auto r = qe::inspect(dir / "bare.pdf");
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_TRUE(r.fields.empty());
    auto s = qe::scrub(dir / "bare.pdf");
    ASSERT_TRUE(s.ok) << s.message;
    EXPECT_EQ(s.after, 0);
}

TEST(PdfReveal, NotAPdfGivesTheOpenMessageWithoutThePath) {
    // The JPEG case passes its length, 11, because the bytes contain zeros: without it the string
    // would end after the first four.
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"text", "just some notes, no PDF here\n"},
        {"empty", ""},
        {"header only", "%PDF-1.7\n"},
        {"jpeg bytes", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11)},
    };
    for (auto& c : cases) {
        TempDir dir;
        auto src = dir / "doc.pdf";
        write_text(src, c.bytes);
        auto r = qe::inspect(src);
        EXPECT_FALSE(r.ok) << c.name;
        // The reason inside the parentheses may differ from case to case, so only the fixed start
        // and end are compared.
        EXPECT_TRUE(r.message.starts_with("Quietfile couldn't open this PDF ("))
            << c.name << ": " << r.message;
        EXPECT_TRUE(r.message.ends_with(").")) << r.message;
        // qpdf puts the file name into its error texts, so passing one on unchanged would show the
        // user's directory here.
        EXPECT_FALSE(has(r.message, dir.path().string())) << r.message;

        auto s = qe::scrub(src);
        EXPECT_FALSE(s.ok) << c.name;
        EXPECT_EQ(s.message, r.message);
        // A refused scrub must not leave an empty or partial copy next to the source.
        EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"doc.pdf"}) << c.name;
    }
}

// A PDF above the size bound is refused at once, as an oversized photo is, before a scan of its
// bytes could take minutes. (One of zeros at the bound takes seconds to be found unreadable.)
TEST(PdfReveal, OversizedFilesAreRefusedQuickly) {
    TempDir dir;
    auto big = dir / "big.pdf";
    // A valid header makes sure the size is the reason for refusal, not a missing signature.
    write_text(big, "%PDF-1.7\n");
    // 2^30 + 1 = 1073741825 bytes, one more than the 1024 MB named in the message.
    fs::resize_file(big, (1ull << 30) + 1);  // sparse: no disk space is used
    auto started = std::chrono::steady_clock::now();
    auto r = qe::inspect(big);
    auto s = qe::scrub(big);
    // Both calls share the one second, so neither may read through the file.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "Quietfile couldn't open this PDF (the file is larger than 1024 MB).");
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.message, r.message);
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"big.pdf"});
}

TEST(PdfPassword, UserPasswordIsRefusedAndNothingIsWritten) {
    TempDir dir;
    auto pdf = pdfdocs::one_page();
    pdfdocs::set_info(*pdf, {{"/Author", "(Jane Roe)"}});
    // The first argument is the user password; as it is not empty, the file cannot be opened
    // without it. save() turns the static identifier on before it runs this function, so the
    // setting made here is the one that holds.
    pdfdocs::save(*pdf, dir / "locked.pdf", [](QPDFWriter& w) {
        w.setStaticID(false);
        w.setR6EncryptionParameters("open sesame", "owner", true, true, true, true, true, true, qpdf_r3p_full,
                                    true);
    });

    auto r = qe::inspect(dir / "locked.pdf");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, PASSWORD_MSG);
    EXPECT_THROW(qe::_pdf_reader(dir / "locked.pdf"), qe::Unreadable);

    auto s = qe::scrub(dir / "locked.pdf");
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.message, PASSWORD_MSG);
    // The handler refuses on its own too (the file may change after the driver's check).
    auto out = dir / "out.pdf";
    // The destination exists before the call, yet the listing at the end expects only locked.pdf:
    // a refusal has to take the empty output file away as well.
    write_text(out, "");
    try {
        clean_to(qe::_scrub_pdf, dir / "locked.pdf", out, {});
        // Reached only if the call returns normally. A try block is used instead of EXPECT_THROW
        // because the text of the error is checked too.
        ADD_FAILURE() << "no error";
    } catch (const qe::ScrubError& e) {
        EXPECT_EQ(e.what(), PASSWORD_MSG);
    }
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"locked.pdf"});
}

TEST(PdfPassword, OwnerPasswordOnlyOpensAndTheCopyIsDecrypted) {
    using Configure = std::function<void(QPDFWriter&)>;
    // An empty user password lets any reader open the file, while the owner password guards a mix
    // of granted and denied permissions. The three cases cover different encryption revisions,
    // since each takes its own path through qpdf.
    std::pair<const char*, Configure> cases[] = {
        {"R3 RC4",
         [](QPDFWriter& w) {
             w.setR3EncryptionParametersInsecure("", "owner", true, false, true, false, true, false,
                                                 qpdf_r3p_low);
         }},
        {"R4 AES",
         [](QPDFWriter& w) {
             w.setR4EncryptionParametersInsecure("", "owner", true, false, true, false, true, false,
                                                 qpdf_r3p_low, true, true);
         }},
        {"R6", [](QPDFWriter& w) {
             w.setR6EncryptionParameters("", "owner", true, false, true, false, true, false, qpdf_r3p_low,
                                         true);
         }}};
    for (auto& [name, configure] : cases) {
        TempDir dir;
        auto src = dir / "restricted.pdf";
        auto pdf = pdfdocs::one_page();
        pdfdocs::set_info(*pdf, {{"/Author", "(Jane Roe)"}, {"/Producer", "(Secret Writer 9)"}});
        pdfdocs::save(*pdf, src, [&](QPDFWriter& w) {
            w.setStaticID(false);
            configure(w);
        });
        // Guards the fixture: if the source were not encrypted, the checks on the copy below would
        // prove nothing.
        ASSERT_TRUE(open_quietly(src)->isEncrypted()) << name;

        auto r = qe::inspect(src);
        ASSERT_TRUE(r.ok) << name << ": " << r.message;
        ASSERT_EQ(r.fields.size(), 2u) << name;
        EXPECT_EQ(r.fields[0].value, "Jane Roe");

        auto s = qe::scrub(src);
        ASSERT_TRUE(s.ok) << name << ": " << s.message;
        EXPECT_EQ(s.after, 0) << name;
        auto copy = open_quietly(s.out_path);
        EXPECT_FALSE(copy->isEncrypted()) << name;
        auto pages = QPDFPageDocumentHelper(*copy).getAllPages();
        ASSERT_EQ(pages.size(), 1u);
        // Asks qpdf to undo the stream's filters, so the comparison holds whether or not the copy
        // is compressed.
        auto content = pages[0].getObjectHandle().getKey("/Contents").getStreamData(qpdf_dl_all);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(content->getBuffer()), content->getSize()),
                  pdfdocs::PAGE_TEXT)
            << name;
        // The copy was just shown to be unencrypted, so encryption cannot be what hides the name
        // from this search.
        EXPECT_FALSE(has(read_text(s.out_path), "Secret Writer")) << name;
    }
}

TEST(PdfScrub, CopyDropsInformationAndXmpAndBlanksWhatRemains) {
    TempDir dir;
    auto src = dir / "report.pdf";
    auto pdf = pdfdocs::one_page();
    pdfdocs::set_info(*pdf, {{"/Author", "(Jane Roe)"},
                             {"/Producer", "(Info Writer 3.1)"},
                             {"/CreationDate", "(D:20200101000000Z)"},
                             {"/Title", "(Plans)"}});
    pdf->getRoot().replaceKey("/Metadata", pdfdocs::xmp_stream(*pdf, pdfdocs::xmp_packet("Catalog")));
    // Metadata beyond the document information: a page-level XMP packet (dropped with its
    // entry), a packet in a stream no entry marks as metadata (left to the raw pass) and a link
    // annotation whose dictionary carries producer and date literals, nested and escaped
    // parentheses too.
    auto page = QPDFPageDocumentHelper(*pdf).getAllPages().at(0).getObjectHandle();
    page.replaceKey("/Metadata", pdfdocs::xmp_stream(*pdf, pdfdocs::xmp_packet("Dropped")));
    page.replaceKey("/PrivateData", QPDFObjectHandle::newStream(pdf.get(), pdfdocs::xmp_packet("Page")));
    // After C++ unescaping the producer is (Annot Tool (beta) \) build). The inner pair is
    // balanced and needs no backslash; the single closing one does. A pass that took the first
    // closing parenthesis as the end of the string would leave the rest of it readable.
    page.replaceKey("/Annots", QPDFObjectHandle::parse(
                                   "[<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Contents (Note) "
                                   "/Producer (Annot Tool (beta) \\) build) /ModDate (D:19990101) >>]"));
    pdfdocs::save(*pdf, src);

    auto before = qe::inspect(src);
    ASSERT_TRUE(before.ok) << before.message;
    int sensitive = 0;
    // Adds one for each sensitive finding; the total must equal sensitive_removed, as after is
    // expected to be 0.
    for (auto& f : before.fields) sensitive += f.sensitive;
    // The four information entries and the two XMP packets on the catalog and the page.
    EXPECT_GT(before.fields.size(), 4u);

    auto s = qe::scrub(src);
    ASSERT_TRUE(s.ok) << s.message;
    EXPECT_EQ(s.before, int(before.fields.size()));
    EXPECT_EQ(s.after, 0);
    EXPECT_EQ(s.sensitive_removed, sensitive);

    // The search covers raw bytes, so it also catches text in objects that nothing refers to any
    // more. "2021-03-0" matches the create, modify and metadata dates of a packet at once, as they
    // fall on the 4th, 5th and 6th.
    std::string bytes = read_text(s.out_path);
    for (const char* gone :
         {"Jane Roe", "Info Writer", "D:2020", "Catalog Producer", "Catalog Tool", "Dropped", "Page Producer",
          "Page Tool", "2021-03-0", "Annot Tool", "beta", "D:1999"})
        EXPECT_FALSE(has(bytes, gone)) << gone;
    // The page packet keeps its structure and its other elements.
    EXPECT_TRUE(has(bytes, "<xmp:CreatorTool>" + std::string(9, ' ') + "</xmp:CreatorTool>"));
    // All three packets carry this title, but those of the catalog and the page's /Metadata are
    // expected to go, so this one comes from /PrivateData. The nine spaces checked above stand for
    // the nine characters of "Page Tool".
    EXPECT_TRUE(has(bytes, "Kept title"));
    EXPECT_TRUE(has(bytes, "/Contents (Note)"));

    auto copy = open_quietly(s.out_path);
    EXPECT_FALSE(copy->getTrailer().hasKey("/Info"));
    EXPECT_FALSE(copy->getRoot().hasKey("/Metadata"));
    EXPECT_FALSE(copy->anyWarnings());
    auto annot =
        QPDFPageDocumentHelper(*copy).getAllPages().at(0).getObjectHandle().getKey("/Annots").getArrayItem(0);
    auto producer = annot.getKey("/Producer").getUTF8Value();
    EXPECT_FALSE(producer.empty());
    // The parsed value must be spaces to its end. This catches a leftover "build", which the list
    // of searched words does not contain.
    EXPECT_EQ(producer.find_first_not_of(' '), std::string::npos) << producer;

    // Nothing here records a place: location-only mode copies the document as it is.
    qe::ScrubOptions gps;
    // Comparing all bytes demands a verbatim copy: even an unchanged document written anew by qpdf
    // would differ.
    gps.mode = "gps_only";
    auto s2 = qe::scrub(src, gps);
    ASSERT_TRUE(s2.ok) << s2.message;
    EXPECT_EQ(read_text(s2.out_path), read_text(src));
    EXPECT_EQ(s2.removed, 0);
}

TEST(PdfScrub, RawPassKeepsTheLengthTheLibraryWrote) {
    TempDir dir;
    auto pdf = pdfdocs::one_page();
    auto page = QPDFPageDocumentHelper(*pdf).getAllPages().at(0).getObjectHandle();
    // Private entries the object pass leaves alone, so only the raw pass reaches them.
    page.replaceKey("/AppDefaults",
                    QPDFObjectHandle::parse("<< /App << /Producer (Layout 7) /ModDate (D:2019) >> >>"));
    page.replaceKey("/PrivateData", QPDFObjectHandle::newStream(pdf.get(), pdfdocs::xmp_packet("Page")));
    pdfdocs::save(*pdf, dir / "src.pdf");

    auto out = dir / "out.pdf";
    // Runs the handler's first half by hand, to keep the bytes as they are between serialising and
    // the raw pass.
    auto doc = qe::_pdf_reader(dir / "src.pdf");
    auto serialised = qe::pdf_serialise_clean(*doc);
    std::string written(serialised.begin(), serialised.end());
    write_text(out, written);
    // The text must still be there at this point, or its absence later would not be due to the raw
    // pass.
    ASSERT_TRUE(has(written, "Layout 7"));

    qe::_pdf_minimize(out);
    std::string blanked = read_text(out);
    // Offsets in the cross-reference table are byte positions, so a pass that changed the length
    // would leave them pointing at the wrong places. Equal sizes also keep the indexing in the
    // loop below within bounds.
    ASSERT_EQ(blanked.size(), written.size());
    EXPECT_NE(blanked, written);
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (blanked[i] != written[i]) {
            ASSERT_EQ(blanked[i], ' ') << "offset " << i;
        }
    }
    EXPECT_FALSE(has(blanked, "Layout 7"));
    // No temporary file of the raw pass may remain beside its result.
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"out.pdf", "src.pdf"}));
    EXPECT_FALSE(open_quietly(out)->anyWarnings());

    // The handler's copy has that same length (only its fresh /ID differs from this one).
    auto handled = dir / "handled.pdf";
    clean_to(qe::_scrub_pdf, dir / "src.pdf", handled, {});
    EXPECT_EQ(fs::file_size(handled), written.size());
    EXPECT_EQ(without_id(read_text(handled)), without_id(blanked));
    fs::remove(handled);

    // Nothing left to blank: the file is not rewritten.
    struct stat st1 {
    }, st2{};
    ::stat(out.c_str(), &st1);
    qe::_pdf_minimize(out);
    ::stat(out.c_str(), &st2);
    // A new file renamed over out.pdf would have another inode number.
    EXPECT_EQ(st1.st_ino, st2.st_ino);
}

TEST(PdfScrub, NewIdentifierAndOnlyTheCurrentRevision) {
    TempDir dir;
    auto base_path = dir / "base.pdf";
    auto pdf = pdfdocs::one_page();
    pdfdocs::set_info(*pdf, {{"/Author", "(First Author)"}, {"/Producer", "(Old Writer)"}});
    pdfdocs::save(*pdf, base_path);

    const std::string id = "<00112233445566778899aabbccddeeff>";
    auto src = dir / "updated.pdf";
    // An incremental update only appends, so the first author and producer are still in the bytes
    // of the source although a reader no longer shows them.
    write_text(src,
               pdfdocs::append_update(read_text(base_path), "<< /Author (Second Author) /Title (Rev 2) >>",
                                      "[" + id + id + "]"));
    auto before = qe::inspect(src);
    ASSERT_TRUE(before.ok) << before.message;
    // The update replaces /Info as a whole: Author and Title count, and the Producer of the first
    // revision is not inherited.
    ASSERT_EQ(before.fields.size(), 2u);
    EXPECT_EQ(before.fields[0].value, "Second Author");

    auto s = qe::scrub(src);
    ASSERT_TRUE(s.ok) << s.message;
    std::string bytes = read_text(s.out_path);
    // /Prev would link to an older cross-reference section, so its absence shows that the copy
    // holds a single revision.
    for (const char* gone : {"First Author", "Old Writer", "Second Author", "Rev 2", "/Prev"})
        EXPECT_FALSE(has(bytes, gone)) << gone;
    auto copy = open_quietly(s.out_path);
    auto copy_id = copy->getTrailer().getKey("/ID");
    ASSERT_EQ(copy_id.getArrayNItems(), 2);
    // getStringValue returns its own string, so the value outlives the temporary document, which
    // is destroyed at the end of this statement. Both halves of the source identifier are the
    // same, so one value serves for both comparisons.
    auto source_id = open_quietly(src)->getTrailer().getKey("/ID").getArrayItem(0).getStringValue();
    EXPECT_NE(copy_id.getArrayItem(0).getStringValue(), source_id);
    EXPECT_NE(copy_id.getArrayItem(1).getStringValue(), source_id);

    // Two copies of one source never share an identifier either.
    auto s2 = qe::scrub(src);
    ASSERT_TRUE(s2.ok);
    EXPECT_NE(open_quietly(s2.out_path)->getTrailer().getKey("/ID").getArrayItem(0).getStringValue(),
              copy_id.getArrayItem(0).getStringValue());
}

TEST(PdfScrub, DamagedCrossReferenceIsRepairedAndCleaned) {
    TempDir dir;
    auto src = dir / "damaged.pdf";
    write_text(src, pdfdocs::damaged_pdf());
    auto r = qe::inspect(src);
    ASSERT_TRUE(r.ok) << r.message;
    ASSERT_EQ(r.fields.size(), 2u);
    // The values sit in object 4, which no entry of the table locates correctly, so finding them
    // proves that the objects were scanned.
    EXPECT_EQ(r.fields[0].value, "Repaired Author");
    EXPECT_EQ(r.fields[1].value, "Broken Writer 1.0");

    auto s = qe::scrub(src);
    ASSERT_TRUE(s.ok) << s.message;
    EXPECT_EQ(s.after, 0);
    EXPECT_FALSE(open_quietly(s.out_path)->anyWarnings());
    // The repair belongs in the copy; the source must keep its damaged bytes.
    EXPECT_EQ(read_text(src), pdfdocs::damaged_pdf());
}

TEST(PdfScrub, WriteFailureReachesTheDriverAsAnOsError) {
    TempDir dir;
    auto src = dir / "big.pdf";
    auto pdf = pdfdocs::one_page();
    pdfdocs::set_info(*pdf, {{"/Author", "(Jane Roe)"}});
    auto page = QPDFPageDocumentHelper(*pdf).getAllPages().at(0).getObjectHandle();
    // 3 << 20 is 3145728 bytes, three times the limit set below. The copy has to carry the stream
    // uncompressed to reach that limit, since a run of one repeated character would deflate to
    // almost nothing.
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(pdf.get(), std::string(3 << 20, '%')));
    pdfdocs::save(*pdf, src);

    // A file-size limit below the copy's size makes the writes fail with EFBIG.
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // By default SIGXFSZ ends the process. Once it is ignored, the write returns EFBIG instead and
    // the error can travel up to the driver.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be restored
    // without privileges.
    small.rlim_cur = 1 << 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto s = qe::scrub(src);
    ::setrlimit(RLIMIT_FSIZE, &old);
    // Limit and signal handler are put back before the checks, so that a failing check cannot
    // leave them in force for later tests.
    std::signal(SIGXFSZ, old_handler);

    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.message, qe::_friendly_oserror(std::error_code(EFBIG, std::generic_category())));
    // The partly written copy must be gone as well.
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"big.pdf"});
}

TEST(PdfFixture, MinimalDocumentRevealsAndCleans) {
    TempDir dir;
    auto plain = qe::_make_min_pdf(dir / "doc.pdf", "Ada");
    EXPECT_EQ(plain, dir / "doc.pdf");
    auto r = qe::inspect(plain);
    ASSERT_TRUE(r.ok) << r.message;
    std::vector<qe::Field> want = {finding("Identity", "Author", "Ada", true),
                                   finding("Device", "Producer (software)", "Quietfile test writer", true)};
    EXPECT_EQ(r.fields, want);

    auto full = qe::_make_min_pdf(dir / "full.pdf", "Ada", "Memo", "Editor 2");
    auto rf = qe::inspect(full);
    // With a title and a creator given, the order is Author, Creator, Producer, Title, hence index
    // 1 for "Editor 2" and 3 for "Memo".
    ASSERT_EQ(rf.fields.size(), 4u);
    EXPECT_EQ(rf.fields[1].value, "Editor 2");
    EXPECT_EQ(rf.fields[3].value, "Memo");
    auto box =
        open_quietly(full)->getRoot().getKey("/Pages").getKey("/Kids").getArrayItem(0).getKey("/MediaBox");
    // unparse writes qpdf's own spacing, with a blank inside each bracket, however the file spells
    // the array.
    EXPECT_EQ(box.unparse(), "[ 0 0 200 200 ]");

    auto s = qe::scrub(full);
    ASSERT_TRUE(s.ok) << s.message;
    auto after = qe::inspect(s.out_path);
    EXPECT_FALSE(any_group(after, "Identity"));
    EXPECT_FALSE(any_group(after, "Device"));
}
