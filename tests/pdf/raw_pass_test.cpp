/*
 * Feeds small in-memory PDF and XMP fragments to the engine's raw byte blanking and compares the
 * whole result, not just the blanked part. The two helpers turn a string into a byte view and the
 * returned bytes back into a string, so a table of cases can be written as plain text. Both tables
 * also check that input and output have equal length. The last test runs the combined pass over
 * one buffer that it edits in place, then runs it again on its own output.
 */
#include <gtest/gtest.h>

#include "engine/formats/pdf/pdf.h"
#include "tests/support/support.h"

namespace qe = quietfile::engine;

namespace {

// Building the result from iterators keeps NUL bytes, which the binary case needs.
std::string blank_literal(const std::string& in, std::string_view key) {
    auto out = qe::_blank_pdf_literal(qe::as_bytes(in), key);
    return std::string(out.begin(), out.end());
}

std::string blank_xmp(const std::string& in, std::string_view tag) {
    auto out = qe::_blank_pdf_xmp(qe::as_bytes(in), tag);
    return std::string(out.begin(), out.end());
}

// `in` and `want` are std::string rather than char pointers, so a case can hold a NUL byte by
// giving an explicit length. `what` is the label printed when a case fails.
struct Case {
    const char* what;
    std::string in;
    std::string want;
};

}  // namespace

TEST(BlankPdfLiteral, Cases) {
    // Only the bytes between the outer parentheses turn to spaces, one for one: `a (b (c)) d` is
    // 11 bytes, inner parentheses included, so 11 spaces are expected. A backslash counts as a
    // byte too, so `a\) b` gives five. Input that isn't a complete literal directly after the
    // exact name must come back unchanged.
    Case cases[] = {
        {"plain", "<< /Producer (Acrobat 9.0) >>", "<< /Producer (" + std::string(11, ' ') + ") >>"},
        {"blanks and line breaks before the string", "/Producer \r\n\t (x y)", "/Producer \r\n\t (   )"},
        {"nested parentheses", "/Producer (a (b (c)) d) /Next (k)",
         "/Producer (" + std::string(11, ' ') + ") /Next (k)"},
        {"escaped parenthesis does not end it", "/Producer (a\\) b) rest)", "/Producer (     ) rest)"},
        {"escaped backslash before the end", "/Producer (a\\\\) (x)", "/Producer (   ) (x)"},
        {"hexadecimal string", "/Producer <FEFF0041>", "/Producer <FEFF0041>"},
        {"longer name", "/ProducerName (keep)", "/ProducerName (keep)"},
        {"reference", "/Producer 12 0 R (keep)", "/Producer 12 0 R (keep)"},
        {"every occurrence", "/Producer(a)/Producer (bb)", "/Producer( )/Producer (  )"},
        {"empty literal", "/Producer ()", "/Producer ()"},
        {"name at the end", "x /Producer", "x /Producer"},
        {"blanks up to the end", "x /Producer  ", "x /Producer  "},
        {"no balancing parenthesis", "/Producer (never closed", "/Producer (never closed"},
        {"backslash as the last byte", "/Producer (ab\\", "/Producer (ab\\"},
        {"an inner name goes with its value", "/Producer (/Producer (x))",
         "/Producer (" + std::string(13, ' ') + ")"},
        // The first value never closes, so it stays; the one inside it is complete and goes.
        {"complete value inside an unclosed one", "/Producer ((( /Producer(x)", "/Producer ((( /Producer( )"},
        {"binary bytes", std::string("/Producer (\x00\xff)", 14), "/Producer (  )"},
    };
    for (auto& c : cases) {
        auto got = blank_literal(c.in, "Producer");
        EXPECT_EQ(got, c.want) << c.what;
        // A PDF's cross-reference table stores byte offsets, so blanking must never shift what
        // follows.
        EXPECT_EQ(got.size(), c.in.size()) << c.what;
    }
    // Two date keys side by side show that only the key asked for loses its value.
    EXPECT_EQ(blank_literal("/CreationDate (D:2020) /ModDate (D:2021)", "ModDate"),
              "/CreationDate (D:2020) /ModDate (      )");
}

TEST(BlankPdfXmp, Cases) {
    // Everything between the open and close tags goes, inner markup included: the nested case
    // holds 9 + 8 + 1 + 9 + 10 = 37 bytes. The self-closing cases guard against taking
    // `<xmp:CreateDate/>` for an open tag, which would blank the title between it and a later
    // close tag.
    Case cases[] = {
        {"element", "<xmp:CreateDate>2020-01-01</xmp:CreateDate>",
         "<xmp:CreateDate>          </xmp:CreateDate>"},
        {"attributes on the open tag", "<xmp:CreateDate a=\"1\">d</xmp:CreateDate>",
         "<xmp:CreateDate a=\"1\"> </xmp:CreateDate>"},
        {"nested markup", "<xmp:CreateDate><rdf:Alt><rdf:li>x</rdf:li></rdf:Alt></xmp:CreateDate>",
         "<xmp:CreateDate>" + std::string(37, ' ') + "</xmp:CreateDate>"},
        {"every occurrence", "<xmp:CreateDate>a</xmp:CreateDate><b/><xmp:CreateDate>cc</xmp:CreateDate>",
         "<xmp:CreateDate> </xmp:CreateDate><b/><xmp:CreateDate>  </xmp:CreateDate>"},
        {"empty element is skipped",
         "<xmp:CreateDate/><dc:title>T</dc:title><xmp:CreateDate>d</xmp:CreateDate>",
         "<xmp:CreateDate/><dc:title>T</dc:title><xmp:CreateDate> </xmp:CreateDate>"},
        {"empty element with attributes and nothing after",
         "<xmp:CreateDate a=\"1\" /><dc:title>T</dc:title></xmp:CreateDate>",
         "<xmp:CreateDate a=\"1\" /><dc:title>T</dc:title></xmp:CreateDate>"},
        {"a longer name is another element",
         "<xmp:CreateDateX>a</xmp:CreateDateX><xmp:CreateDate>b</xmp:CreateDate>",
         "<xmp:CreateDateX>a</xmp:CreateDateX><xmp:CreateDate> </xmp:CreateDate>"},
        {"attribute form is not touched", "<rdf:Description xmp:CreateDate=\"2020\"/>",
         "<rdf:Description xmp:CreateDate=\"2020\"/>"},
        {"no close tag", "<xmp:CreateDate>2020", "<xmp:CreateDate>2020"},
        {"open tag never ends", "<xmp:CreateDate", "<xmp:CreateDate"},
    };
    for (auto& c : cases) {
        auto got = blank_xmp(c.in, "xmp:CreateDate");
        EXPECT_EQ(got, c.want) << c.what;
        EXPECT_EQ(got.size(), c.in.size()) << c.what;
    }
}

TEST(PdfMinimizeBytes, AllKeysAndTagsAndNothingElse) {
    // Each value is a single byte, so each one blanked leaves a single space. /Author, /Creator
    // and dc:creator are there to prove that neighbouring fields survive.
    std::string in =
        "1 0 obj << /Producer (P) /CreationDate (C) /ModDate (M) /Author (A) /Creator (T) >> endobj\n"
        "<x:xmpmeta><pdf:Producer>p</pdf:Producer><xmp:CreateDate>c</xmp:CreateDate>"
        "<xmp:ModifyDate>m</xmp:ModifyDate><xmp:MetadataDate>d</xmp:MetadataDate>"
        "<xmp:CreatorTool>t</xmp:CreatorTool><dc:creator>a</dc:creator></x:xmpmeta>";
    std::string want =
        "1 0 obj << /Producer ( ) /CreationDate ( ) /ModDate ( ) /Author (A) /Creator (T) >> endobj\n"
        "<x:xmpmeta><pdf:Producer> </pdf:Producer><xmp:CreateDate> </xmp:CreateDate>"
        "<xmp:ModifyDate> </xmp:ModifyDate><xmp:MetadataDate> </xmp:MetadataDate>"
        "<xmp:CreatorTool> </xmp:CreatorTool><dc:creator>a</dc:creator></x:xmpmeta>";
    // The pass rewrites its argument and returns whether it changed something, so it gets a
    // mutable copy and `in` stays as written.
    qe::Bytes data(in.begin(), in.end());
    EXPECT_TRUE(qe::pdf_minimize_bytes(data));
    EXPECT_EQ(std::string(data.begin(), data.end()), want);
    EXPECT_FALSE(qe::pdf_minimize_bytes(data));  // a second pass finds nothing left to change
}
