// SVG drawings built here the way editors write them: each trace is revealed, gone from the
// clean copy's bytes and from its reveal, and the copy draws the same pixels as its source when
// rsvg-convert renders both. Hostile drawings get a clear message in bounded time.
#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/formats/image/image_fixture.h"
#include "engine/formats/office/office.h"
#include "engine/formats/svg/limits.h"
#include "engine/formats/svg/svg.h"
#include "tests/support/support.h"

namespace qe = quietfile::engine;
namespace svg = quietfile::engine::svg;
namespace fs = std::filesystem;
using quietfile::testing::read_text;
using quietfile::testing::run_command;
using quietfile::testing::SANITIZED;
using quietfile::testing::TempDir;
using quietfile::testing::write_text;

namespace {

// A member stored as the writer's defaults have it.
qe::PackageMember member(std::string name, std::string data) {
    qe::PackageMember m;
    m.name = std::move(name);
    m.data = std::move(data);
    return m;
}

// A photo with a position and its photographer's name in EXIF.
qe::Bytes gps_jpeg() {
    // traces() calls this a second time to rebuild the base64 it searches for, so both calls must
    // give the same bytes. Nothing that varies between runs, such as a clock or a random value,
    // may go in here.
    qe::ExifBuilder exif;
    exif.gps_position(44.9429, -123.0351).ascii(qe::ExifBuilder::Dir::Primary, 0x013B, "Jane Roe");
    return qe::make_jpeg(8, 8, 40, 160, 90, &exif);
}

// A 4×4 PNG whose eXIf chunk holds a position.
qe::Bytes gps_png() {
    // A PNG chunk is length, type, data and checksum. The length counts the data alone, while the
    // CRC also covers the four type bytes: the 13 bytes of IHDR are written with length 13 and a
    // CRC over 17 bytes.
    auto chunk = [](qe::Bytes& out, std::string_view type, const qe::Bytes& data) {
        qe::put_be(out, data.size(), 4);
        qe::Bytes body(type.begin(), type.end());
        body.insert(body.end(), data.begin(), data.end());
        out.insert(out.end(), body.begin(), body.end());
        qe::put_be(out, crc32(0, body.data(), uInt(body.size())), 4);
    };
    // Width and height take four big-endian bytes each, and the five bytes after them set 8-bit
    // RGB without interlacing, which makes the 13 bytes PNG demands of this chunk.
    qe::Bytes ihdr;
    qe::put_be(ihdr, 4, 4);
    qe::put_be(ihdr, 4, 4);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    qe::Bytes raw;
    for (int y = 0; y < 4; ++y) {
        // Each row opens with its filter byte, 0 for unfiltered, so a row is 1 + 4 * 3 = 13 bytes
        // and the picture 52. The colour steps stop at 60 * 3 = 180, which still fits a byte.
        raw.push_back(0);
        for (int x = 0; x < 4; ++x) raw.insert(raw.end(), {std::uint8_t(60 * x), std::uint8_t(60 * y), 200});
    }
    // compressBound() gives the worst case, and compress() then puts the real length into `n`.
    // Without the resize the unused tail of the buffer would end up inside the IDAT chunk.
    qe::Bytes idat(compressBound(uLong(raw.size())));
    uLongf n = uLongf(idat.size());
    compress(idat.data(), &n, raw.data(), uLong(raw.size()));
    idat.resize(n);
    qe::ExifBuilder exif;
    exif.gps_position(-33.8568, 151.2153);
    qe::Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The order matters: IHDR has to come first, IEND last, and eXIf must lie between them without
    // splitting the picture data.
    chunk(png, "IHDR", ihdr);
    chunk(png, "eXIf", exif.tiff());
    chunk(png, "IDAT", idat);
    chunk(png, "IEND", {});
    return png;
}

// base64 wrapped at 76 characters, as editors write embedded pictures.
std::string wrapped_base64(const qe::Bytes& data) {
    std::string b = qe::base64(data), out;
    // The last, shorter piece gets its newline too. The first 76 characters stay unbroken, which
    // is why traces() searches for just that much of the photo's base64.
    for (std::size_t i = 0; i < b.size(); i += 76) out += b.substr(i, 76) + "\n";
    return out;
}

// The delimiter `xmp` is needed because the creator tool's value ends in a parenthesis followed by
// a quote, which would close a plain raw string. The packet does not declare the rdf prefix itself
// but leans on the declaration in the root element of editor_drawing().
const std::string XMP_PACKET =
    R"xmp(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF><rdf:Description rdf:about=""
  xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmlns:photoshop="http://ns.adobe.com/photoshop/1.0/"
  xmp:CreatorTool="Adobe Illustrator 27.0 (Macintosh)" photoshop:City="Salem"/></rdf:RDF></x:xmpmeta>
<?xpacket end="w"?>)xmp";

// An Inkscape drawing touched by Illustrator and Sketch: every trace that the reveal names.
std::string editor_drawing() {
    // The text is tied to several tests. traces() repeats its values, and the hostile cases cut it
    // at the first "<rect", at "Generator" and at the last "</svg>", so a change here has to be
    // carried over to them. The two embedded pictures differ on purpose in form: one is wrapped
    // base64 under xlink:href, the other unbroken base64 under href. The ns_ai entity is used by
    // the xmlns:i declaration, so reading the drawing means coping with an entity in a namespace
    // name.
    return R"svg(<?xml version="1.0" encoding="UTF-8" standalone="no"?>
<!-- Generator: Adobe Illustrator 27.0.0, SVG Export Plug-In . SVG Version: 6.00 Build 0)  -->
<!DOCTYPE svg [
  <!ENTITY ns_ai "http://ns.adobe.com/AdobeIllustrator/10.0/">
]>
<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"
   xmlns:i="&ns_ai;" xmlns:sketch="http://www.bohemiancoding.com/sketch/ns"
   xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape"
   xmlns:sodipodi="http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd"
   xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns:cc="http://creativecommons.org/ns#"
   xmlns:dc="http://purl.org/dc/elements/1.1/"
   width="48" height="32" viewBox="0 0 48 32"
   inkscape:version="1.3.2 (091e20e, 2023-11-25)" sodipodi:docname="plan-final.svg"
   inkscape:export-filename="/home/jane/Pictures/plan-export.png" inkscape:export-xdpi="300">
  <sodipodi:namedview id="namedview1" pagecolor="#ffffff" inkscape:window-width="1920"
     inkscape:current-layer="layer1"/>
  <metadata id="metadata1">
    <rdf:RDF>
      <cc:Work rdf:about="">
        <dc:title>Garden plan</dc:title>
        <dc:creator><cc:Agent><dc:title>Jane Roe</dc:title></cc:Agent></dc:creator>
        <dc:rights><cc:Agent><dc:title>Roe Design Studio</dc:title></cc:Agent></dc:rights>
        <dc:publisher><cc:Agent><dc:title>Acme Maps Ltd</dc:title></cc:Agent></dc:publisher>
        <dc:date>2024-05-17</dc:date>
        <dc:coverage>Salem, Oregon</dc:coverage>
      </cc:Work>
    </rdf:RDF>
    )svg" + XMP_PACKET +
           R"svg(
  </metadata>
  <desc>Created with Sketch.</desc>
  <style>rect.sea { fill: #2a6; }</style>
  <script>var unused = "kept as the drawing's own";</script>
  <g inkscape:label="Layer 1" inkscape:groupmode="layer" id="layer1" sketch:type="MSLayerGroup">
    <rect class="sea" x="0" y="0" width="48" height="16"/>
    <path d="M0 16h24v16H0z" fill="#c03" i:knockout="Off"/>
    <image x="24" y="16" width="8" height="8" preserveAspectRatio="none"
       xlink:href="data:image/jpeg;base64,
)svg" + wrapped_base64(gps_jpeg()) +
           R"svg("/>
    <image x="32" y="16" width="8" height="8" href="data:image/png;base64,)svg" +
           qe::base64(gps_png()) + R"svg("/>
    <image x="40" y="16" width="8" height="8" xlink:href="file:///home/jane/Pictures/logo.png"
       sodipodi:absref="/home/jane/Pictures/logo.png"/>
    <a href="https://example.com/garden"><text x="2" y="30" font-size="4">Plot 7</text></a>
  </g>
  <i:pgf id="adobe_illustrator_pgf">eJzs1LEJACAMBdGfUYEFWI2F9X8aaZ8</i:pgf>
</svg>
)svg";
}

bool has(const std::vector<qe::Field>& fields, std::string_view group, std::string_view key,
         std::string_view value) {
    // Group and key must match exactly, but the value may be any part of the field's value, so
    // "44.9" finds a coordinate written with more digits. When a test expects false, this makes
    // the check stricter: no field of that group and key may contain the text at all.
    return std::any_of(fields.begin(), fields.end(), [&](const qe::Field& f) {
        return f.group == group && f.key == key && f.value.find(value) != std::string::npos;
    });
}

std::string written(const std::vector<qe::Field>& fields) {
    // One line per field, streamed into failure messages so that a missed has() shows what was
    // reported instead.
    std::string out;
    for (auto& f : fields) out += f.group + " / " + f.key + ": " + f.value + "\n";
    return out;
}

// The views do not own their text, so what they point to has to outlive the table, as string
// literals do. `needle` owns its text because some rows compute it from a picture's base64.
struct Trace {
    std::string_view group, key, value;
    std::string needle;  // its bytes in the source, which the copy must not hold
};

const std::vector<Trace>& traces() {
    // Built on the first call and shared by the tests after that. A needle differs from its value
    // where the value alone would be a poor search: "300" is looked up by its attribute name,
    // "export-xdpi". The photo's artist row searches for the plain name, which matches the
    // metadata element; inside the photo that name is hidden by base64, so there has() on the
    // copy's fields is the real check.
    static const std::vector<Trace> rows = {
        {qe::GROUP_IDENTITY, "Author", "Jane Roe", "Jane Roe"},
        {qe::GROUP_IDENTITY, "Copyright", "Roe Design Studio", "Roe Design"},
        {qe::GROUP_IDENTITY, "Publisher", "Acme Maps Ltd", "Acme Maps"},
        {qe::GROUP_TIMESTAMPS, "Date", "2024-05-17", "2024-05-17"},
        {qe::GROUP_OTHER, "Title", "Garden plan", "Garden plan"},
        {qe::GROUP_HISTORY, "Original file name", "plan-final.svg", "plan-final"},
        {qe::GROUP_IDENTITY, "Export file", "/home/jane/Pictures/plan-export.png", "plan-export"},
        {qe::GROUP_OTHER, "Export resolution", "300", "export-xdpi"},
        {qe::GROUP_DEVICE, "Software", "Inkscape 1.3.2", "1.3.2"},
        {qe::GROUP_DEVICE, "Software", "Adobe Illustrator 27.0.0", "Generator:"},
        {qe::GROUP_DEVICE, "XMP creator tool", "Adobe Illustrator 27.0 (Macintosh)", "Macintosh"},
        {qe::GROUP_LOCATION, "City", "Salem", "Salem"},
        {qe::GROUP_LOCATION, "Place name", "Salem, Oregon", "Oregon"},
        {qe::GROUP_HISTORY, "Editor data", "Inkscape", "inkscape:window-width"},
        {qe::GROUP_HISTORY, "Editor data", "Adobe Illustrator", "adobe_illustrator_pgf"},
        {qe::GROUP_HISTORY, "Editor data", "Sketch", "MSLayerGroup"},
        {qe::GROUP_DEVICE, "Software", "Sketch", "Created with Sketch"},
        {qe::GROUP_IDENTITY, "Linked file", "/home/jane/Pictures/logo.png", "/home/jane"},
        // The embedded photo's own metadata, read through the photo reader.
        {qe::GROUP_LOCATION, "GPS coordinates", "44.9", qe::base64(gps_jpeg()).substr(0, 76)},
        {qe::GROUP_IDENTITY, "Author / artist", "Jane Roe", "Jane Roe"},
        {qe::GROUP_LOCATION, "GPS coordinates", "-33.8", qe::base64(gps_png())},
    };
    return rows;
}

// The pixels of a PNG as RGBA.
std::vector<std::uint8_t> png_rgba(const std::string& png, int& w, int& h) {
    png_image img{};
    // libpng's simplified reader wants the structure zeroed and its version set before the first
    // call. On failure the result is empty and `w` and `h` keep what the caller put there.
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, png.data(), png.size())) return {};
    // The format has to be chosen between the two reading calls: the first fills in the picture's
    // dimensions, and PNG_IMAGE_SIZE works from both. At four bytes a pixel, a 48 by 32 picture
    // takes 6144 bytes.
    img.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> px(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) return {};
    w = int(img.width);
    h = int(img.height);
    return px;
}

// A field of /proc/self/status in bytes ("VmHWM:     1234 kB").
std::optional<std::uint64_t> status_bytes(const std::string& field) {
    // Where the file does not exist the loop reads no line and the result is empty. The colon
    // added to the name keeps a field from matching a longer one that starts alike. stoull() skips
    // the padding and stops at the unit, so the line shown above gives 1234 * 1024 = 1263616.
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1)) * 1024;
    return std::nullopt;
}

// How far the memory in use peaks above what it is now while `work` runs; nothing where the
// system cannot reset its peak.
template <class Work>
std::optional<std::uint64_t> peak_growth(Work work) {
    {
        // On Linux, writing 5 to this file sets the process's peak resident size back to its
        // present one. The flush makes the write happen here, so that a refusal shows in the
        // stream's state; a file that could not be opened fails the same test.
        std::ofstream reset("/proc/self/clear_refs");
        if (!(reset << "5" << std::flush)) return std::nullopt;
    }
    // A second look at whether the reset took hold: the peak must now lie within 4 MB of the
    // current size. The slack allows for memory touched between the readings. An old, higher peak
    // left in place would hide the growth being measured.
    auto before = status_bytes("VmRSS");
    auto reset_peak = status_bytes("VmHWM");
    if (!before || !reset_peak || *reset_peak > *before + (4u << 20)) return std::nullopt;
    work();
    auto peak = status_bytes("VmHWM");
    if (!peak) return std::nullopt;
    // The values are unsigned, so a peak below the starting size has to be caught or the
    // difference would wrap to a huge number.
    return *peak > *before ? *peak - *before : 0;
}

// `command -v` exits with 0 when the shell finds the program. Tests that compare pixels ask this
// first and leave that part out otherwise.
bool have_rsvg() { return run_command("command -v rsvg-convert >/dev/null 2>&1") == 0; }

std::vector<std::uint8_t> render(const fs::path& svg_file, int& w, int& h) {
    fs::path png = svg_file;
    // This appends to the whole name, giving drawing.svg.png, so a source and a copy with
    // different file names get different pictures even in one folder. The paths go to the shell in
    // single quotes and must therefore contain none.
    png += ".png";
    int rc = run_command("rsvg-convert '" + svg_file.string() + "' -o '" + png.string() + "' 2>/dev/null");
    // An ASSERT would not compile in a function that returns a value, so a failed run is recorded
    // and the code goes on. expect_same_pixels() then stops if the first picture comes back empty.
    EXPECT_EQ(rc, 0) << svg_file;
    return png_rgba(read_text(png), w, h);
}

void expect_same_pixels(const fs::path& a, const fs::path& b) {
    int wa = 0, ha = 0, wb = 0, hb = 0;
    auto pa = render(a, wa, ha);
    auto pb = render(b, wb, hb);
    // Two failed renderings would both be empty and so compare equal; this stops before that can
    // count as a match.
    ASSERT_FALSE(pa.empty());
    // The pixel vectors carry no shape: 48 by 32 and 32 by 48 both take 6144 bytes, so the
    // dimensions are compared on their own.
    EXPECT_EQ(wa, wb);
    EXPECT_EQ(ha, hb);
    EXPECT_TRUE(pa == pb) << "the copy draws other pixels";
    // The drawing draws something, so equal pixels say something.
    EXPECT_TRUE(std::any_of(pa.begin(), pa.end(), [](std::uint8_t v) { return v != 0; }));
}

// `copy` holds the text itself, but `copy_path` points to a file on disk, so use it while the
// TempDir given to clean() still exists.
struct Cleaned {
    qe::InspectResult before, after;
    std::string copy;
    fs::path copy_path;
};

// Inspects the source, scrubs it, then inspects the result, so a test can compare both reports.
// Failures of the scrub and of the second inspection are recorded here; that the first one
// succeeded is left to the caller. The source stays in the folder as drawing.svg, where the pixel
// test picks it up again.
Cleaned clean(const TempDir& tmp, const std::string& text, const qe::ScrubOptions& opts = {}) {
    fs::path src = tmp / "drawing.svg";
    write_text(src, text);
    Cleaned c;
    c.before = qe::inspect(src);
    qe::ScrubResult r = qe::scrub(src, opts);
    EXPECT_TRUE(r.ok) << r.message;
    c.copy_path = r.out_path;
    c.copy = read_text(r.out_path);
    c.after = qe::inspect(r.out_path);
    EXPECT_TRUE(c.after.ok) << c.after.message;
    return c;
}

TEST(Svg, EveryTraceIsRevealedAndGoneFromTheCopy) {
    TempDir tmp;
    const std::string source = editor_drawing();
    Cleaned c = clean(tmp, source);
    ASSERT_TRUE(c.before.ok) << c.before.message;
    for (const Trace& t : traces()) {
        SCOPED_TRACE(std::string(t.key) + " " + std::string(t.value));
        // Proves that the needle is really in the source. Without it a misspelt needle would be
        // missing from the copy as well, and the last check of the loop would pass while testing
        // nothing.
        ASSERT_NE(source.find(t.needle), std::string::npos);
        EXPECT_TRUE(has(c.before.fields, t.group, t.key, t.value)) << written(c.before.fields);
        EXPECT_FALSE(has(c.after.fields, t.group, t.key, t.value)) << written(c.after.fields);
        EXPECT_EQ(c.copy.find(t.needle), std::string::npos) << c.copy;
    }
    EXPECT_EQ(c.after.sensitive_count, 0) << written(c.after.fields);
    // svg::scan() throws on markup it cannot accept, so this shows that the many cuts together
    // still left a readable drawing.
    EXPECT_NO_THROW(svg::scan(c.copy));

    // The drawing's own content stays, and so do the namespaces it still uses.
    for (std::string_view kept :
         {"rect.sea { fill: #2a6; }", "var unused", "https://example.com/garden", ">Plot 7</text>",
          "<!ENTITY ns_ai", "xmlns:xlink=", "xlink:href=\"logo.png\""})
        EXPECT_NE(c.copy.find(kept), std::string::npos) << kept << "\n" << c.copy;
    // Those only the removed markup used go with it.
    for (std::string_view gone : {"xmlns:inkscape", "xmlns:sodipodi", "xmlns:sketch", "xmlns:i=", "xmlns:dc",
                                  "xmlns:rdf", "<?xpacket", "<metadata"})
        EXPECT_EQ(c.copy.find(gone), std::string::npos) << gone << "\n" << c.copy;
}

TEST(Svg, LocationOnlyRemovesPlacesAndKeepsTheRest) {
    TempDir tmp;
    qe::ScrubOptions opts;
    opts.mode = "gps_only";
    Cleaned c = clean(tmp, editor_drawing(), opts);
    for (const Trace& t : traces()) {
        SCOPED_TRACE(std::string(t.key) + " " + std::string(t.value));
        // One comparison covers both directions: a location row must be gone, and every other row
        // must still be reported. This reaches into the embedded photo too, whose position has to
        // go while its artist stays, so dropping the whole EXIF block would fail here.
        EXPECT_EQ(has(c.after.fields, t.group, t.key, t.value), t.group != qe::GROUP_LOCATION)
            << written(c.after.fields);
    }
    // The name stands in two places, the XMP city and the coverage element, and this one search
    // covers both.
    EXPECT_EQ(c.copy.find("Salem"), std::string::npos);
    EXPECT_NO_THROW(svg::scan(c.copy));
}

TEST(Svg, TheCopyDrawsTheSourcePixels) {
    if (!have_rsvg()) GTEST_SKIP() << "rsvg-convert is not installed";
    for (const char* mode : {"everything", "gps_only"}) {
        SCOPED_TRACE(mode);
        // A fresh folder for each mode keeps the second run clear of the files the first one left.
        TempDir tmp;
        qe::ScrubOptions opts;
        opts.mode = mode;
        Cleaned c = clean(tmp, editor_drawing(), opts);
        // The embedded photo was rewritten, not dropped.
        EXPECT_NE(c.copy.find("data:image/jpeg;base64,"), std::string::npos);
        expect_same_pixels(tmp / "drawing.svg", c.copy_path);
    }
}

TEST(Svg, ACompressedDrawingIsCleanedAndCompressedAgain) {
    TempDir tmp;
    fs::path src = tmp / "drawing.svgz";
    // Kept in a variable because the end of the test cuts this same stream in half.
    qe::Bytes packed = svg::gzip(editor_drawing());
    quietfile::testing::write_bytes(src, packed);
    qe::InspectResult before = qe::inspect(src);
    ASSERT_TRUE(before.ok) << before.message;
    EXPECT_TRUE(has(before.fields, qe::GROUP_IDENTITY, "Author", "Jane Roe")) << written(before.fields);
    qe::ScrubResult r = qe::scrub(src);
    ASSERT_TRUE(r.ok) << r.message;
    qe::Bytes copy = quietfile::testing::read_bytes(r.out_path);
    ASSERT_TRUE(svg::is_gzip(copy));
    std::string text = svg::gunzip(copy, 1u << 20);
    EXPECT_EQ(text.find("Jane Roe"), std::string::npos);
    EXPECT_EQ(qe::inspect(r.out_path).sensitive_count, 0);
    // Has to run before `src` is overwritten below, since the renderer reads the source from disk.
    if (have_rsvg()) expect_same_pixels(src, r.out_path);

    // A stream that inflates past the bound, and one that is cut short.
    std::string zeros(svg::MAX_SVG_BYTES + 1, ' ');
    // Five characters replace five, so the text stays one byte over the limit while it now opens
    // like a drawing.
    zeros.replace(0, 5, "<svg>");
    quietfile::testing::write_bytes(src, svg::gzip(zeros));
    EXPECT_EQ(qe::inspect(src).message, svg::message(svg::Problem::too_large));
    // Half the stream still starts with the gzip header, so it is taken for a compressed drawing
    // and fails while being unpacked.
    packed.resize(packed.size() / 2);
    quietfile::testing::write_bytes(src, packed);
    EXPECT_EQ(qe::inspect(src).message, svg::message(svg::Problem::malformed));
}

TEST(Svg, ADrawingWithNothingToRemoveIsCopiedAsItIs) {
    // The content is chosen to resemble traces without being any: a title, a description that
    // names no program, relative and fragment links, and a web link. The byte order mark is a
    // literal of its own because escapes have no meaning in a raw string.
    const std::string plain =
        "\xEF\xBB\xBF"
        R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="4" height="4">
  <title>Icon</title><desc>A square</desc>
  <use xlink:href="#sq"/><image href="tiles/stone.png" width="1" height="1"/>
  <a href="https://example.com/"><rect id="sq" width="4" height="4"/></a>
</svg>
)";
    TempDir tmp;
    Cleaned c = clean(tmp, plain);
    EXPECT_EQ(c.before.sensitive_count, 0) << written(c.before.fields);
    // Equality of the whole text, byte order mark and line ends included, so a copy that was
    // parsed and written out anew would fail.
    EXPECT_EQ(c.copy, plain);
}

TEST(Svg, CutsLeaveWellFormedMarkupAndTheDrawingsOwnText) {
    struct Case {
        std::string source, copy;
    };
    const std::string ink = R"(xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape")";
    // The results are compared in full, so the white space around a cut counts. A removed
    // attribute takes the space before it along, leaving "<svg><g/></svg>". A metadata element
    // alone on its line takes the whole line. A comment inside a text element leaves both
    // neighbouring spaces, so "a " and " b" join as "a  b".
    const Case cases[] = {
        // Comments before the root, each on its own line.
        {"<!-- a -->\n<!-- b -->\n<svg/>", "\n<svg/>"},
        {"<svg " + ink + R"( inkscape:a="1"><g inkscape:b="2"/></svg>)", "<svg><g/></svg>"},
        // A metadata namespace that the drawing still uses keeps its declaration.
        {R"(<svg xmlns:dc="http://purl.org/dc/elements/1.1/"><metadata><dc:title>T</dc:title></metadata><dc:x/></svg>)",
         R"(<svg xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:x/></svg>)"},
        // White space inside text is the text's own.
        {"<svg><text>a <!-- x --> b</text></svg>", "<svg><text>a  b</text></svg>"},
        {"<svg><text xml:space=\"preserve\"><a>a\n  <!-- x --></a></text></svg>",
         "<svg><text xml:space=\"preserve\"><a>a\n  </a></text></svg>"},
        {"<svg>\n  <metadata>x</metadata>\n  <rect/>\n</svg>", "<svg>\n  <rect/>\n</svg>"},
        // A network path and a link to the web are content; an undeclared link prefix is still one.
        {R"(<svg><image href="C:\Users\j\a.png"/><a href="//host/x"/><image xlink:href="/home/j/b.png"/></svg>)",
         R"(<svg><image href="a.png"/><a href="//host/x"/><image xlink:href="b.png"/></svg>)"},
    };
    for (const Case& c : cases) {
        // Works on strings without any file. The edits belong to the text they were computed from,
        // so apply() must be given that same source.
        std::string copy = svg::apply(c.source, svg::analyse(c.source, svg::Mode::everything).edits);
        EXPECT_EQ(copy, c.copy) << c.source;
        EXPECT_NO_THROW(svg::scan(copy));
    }
}

TEST(Svg, ADrawingEmbeddedInADrawingIsCleanedToo) {
    std::string inner =
        R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:dc="http://purl.org/dc/elements/1.1/" width="2" height="2">
<metadata><dc:creator>Inner Author</dc:creator></metadata><rect width="2" height="2" fill="#00f"/></svg>)";
    std::string outer =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><image width="4" height="4" href="data:image/svg+xml;base64,)" +
        qe::base64(qe::as_bytes(inner)) + R"("/></svg>)";
    // A chain of drawings each embedding the last stays bounded.
    std::string chain = outer;
    // The chain starts from `outer`, which already holds `inner`, so eight rounds make ten
    // drawings inside one another. Base64 adds a third each round, and eight rounds multiply the
    // starting length by about ten, which keeps the input small.
    for (int i = 0; i < 8; ++i)
        chain = R"(<svg xmlns="http://www.w3.org/2000/svg"><image href="data:image/svg+xml;base64,)" +
                qe::base64(qe::as_bytes(chain)) + R"("/></svg>)";
    TempDir tmp;
    Cleaned c = clean(tmp, outer);
    EXPECT_TRUE(has(c.before.fields, qe::GROUP_IDENTITY, "Author", "Inner Author"))
        << written(c.before.fields);
    // Searching the copy's bytes for the name would prove nothing, because the inner drawing is
    // base64 there. The fields are checked instead, since the reader does look inside.
    EXPECT_FALSE(has(c.after.fields, qe::GROUP_IDENTITY, "Author", "Inner Author"))
        << written(c.after.fields);
    EXPECT_NO_THROW(svg::analyse(chain, svg::Mode::everything));
}

TEST(Svg, ADrawingInsideAnOfficeDocumentIsCleanedThroughTheFormatTable) {
    TempDir tmp;
    fs::path doc = tmp / "memo.docx";
    qe::_make_min_docx(tmp / "plain.docx");
    std::vector<qe::PackageMember> members;
    // Copies the small document member by member, taking over names and data, so that the drawing
    // can be added to the list before the package is written. The existing members are left as
    // they are; none is changed to mention the drawing.
    for (auto& e : qe::read_package(tmp / "plain.docx")) members.push_back(member(e.entry.name, e.data));
    members.push_back(member("word/media/image1.svg", editor_drawing()));
    qe::write_package(doc, members);

    qe::InspectResult before = qe::inspect(doc);
    EXPECT_TRUE(has(before.fields, qe::GROUP_HISTORY, "Original file name", "plan-final.svg"))
        << written(before.fields);
    qe::ScrubResult r = qe::scrub(doc);
    ASSERT_TRUE(r.ok) << r.message;
    std::string drawing;
    for (auto& e : qe::read_package(r.out_path))
        if (e.entry.name == "word/media/image1.svg") drawing = e.data;
    // `drawing` stays empty if the member is missing from the copy, and the searches below would
    // then pass on empty text.
    ASSERT_FALSE(drawing.empty());
    EXPECT_EQ(drawing.find("plan-final"), std::string::npos);
    EXPECT_EQ(drawing.find("Jane Roe"), std::string::npos);
    EXPECT_NO_THROW(svg::scan(drawing));
}

TEST(Svg, SniffKnowsADrawingByItsRootElement) {
    struct Case {
        std::string head;
        bool svg;
    };
    // The harder cases: a root with a namespace prefix counts, the ">" inside a quoted entity
    // value must not end the DOCTYPE, "svgfoo" merely starts like the right name, and a head that
    // ends inside a comment has shown no root yet.
    const Case cases[] = {
        {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>", true},
        {"\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- made by hand -->\n<svg>", true},
        {"<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
         "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\" "
         "[<!ENTITY a \"x>y\">]>\n<svg:svg xmlns:svg=\"http://www.w3.org/2000/svg\">",
         true},
        {"<html><svg>", false},
        {"<svgfoo>", false},
        {"<?xml version=\"1.0\"?><!-- a comment cut sh", false},
        {"GIF89a<svg>", false},
    };
    for (const Case& c : cases) EXPECT_EQ(svg::sniff(c.head), c.svg) << c.head;
    TempDir tmp;
    // The .txt extension gives no hint of a picture, so the category has to come from the content.
    write_text(tmp / "drawing.txt", "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
    EXPECT_EQ(qe::inspect(tmp / "drawing.txt").category, "image");
}

TEST(Svg, HostileDrawingsGetAClearMessageQuickly) {
    // None of these elements is closed, yet the expected answer is too_deep and not malformed: the
    // depth limit has to act while reading, before the end of the text is reached.
    std::string deep;
    for (int i = 0; i < 5000; ++i) deep += "<g>";
    // Each step is ten times the one before: 3 characters, then 30, then 300. The full expansion
    // is thus small, and the refusal must come from entities nested in entities, not from the size
    // of the result.
    const std::string laughs = R"(<?xml version="1.0"?>
<!DOCTYPE svg [
 <!ENTITY lol "lol">
 <!ENTITY lol2 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;">
 <!ENTITY lol3 "&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;">
]>
<svg xmlns="http://www.w3.org/2000/svg"><text>&lol3;</text></svg>)";
    const std::string whole = editor_drawing();
    // Each declaration has a prefix of its own and all sit on one element, so 200 are in scope
    // together at a nesting depth of one.
    std::string declarations = "<svg";
    for (int i = 0; i < 200; ++i)
        declarations += " xmlns:p" + std::to_string(i) + "=\"urn:p" + std::to_string(i) + "\"";
    declarations += "/>";
    struct Case {
        std::string name, text;
        svg::Problem problem;
    };
    // Each text is paired with the problem it must be refused for, so being turned down for
    // another reason fails as well. The UTF-16 text is given its length of 14, two bytes of mark
    // and six characters of two bytes, because a plain literal would end at the first zero byte.
    const Case cases[] = {
        {"billion laughs", laughs, svg::Problem::entities},
        {"external entity",
         "<!DOCTYPE svg [<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]><svg><text>&xxe;</text></svg>",
         svg::Problem::entities},
        {"parameter entity", "<!DOCTYPE svg [<!ENTITY % p SYSTEM \"http://127.0.0.1/x.dtd\"> %p;]><svg/>",
         svg::Problem::entities},
        {"deep nesting", "<svg>" + deep, svg::Problem::too_deep},
        {"namespaces in scope", declarations, svg::Problem::too_many},
        {"cut inside a tag", whole.substr(0, whole.find("<rect") + 10), svg::Problem::malformed},
        {"cut inside a comment", whole.substr(0, whole.find("Generator") + 4), svg::Problem::malformed},
        {"cut before the end tag", whole.substr(0, whole.rfind("</svg>")), svg::Problem::malformed},
        {"mismatched end tag", "<svg><g></svg></g>", svg::Problem::malformed},
        {"declaration in the body", "<svg><!ELEMENT g ANY></svg>", svg::Problem::malformed},
        {"text after the root", "<svg/>trailing", svg::Problem::malformed},
        {"no svg root", "<html><body/></html>", svg::Problem::not_svg},
        {"UTF-16", std::string("\xFF\xFE<\0s\0v\0g\0/\0>\0", 14), svg::Problem::encoding},
    };
    TempDir tmp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path p = tmp / "hostile.svg";
        write_text(p, c.text);
        auto t0 = std::chrono::steady_clock::now();
        qe::InspectResult r = qe::inspect(p);
        qe::ScrubResult s = qe::scrub(p);
        // The two seconds cover the inspection and the scrub together.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, svg::message(c.problem));
        EXPECT_FALSE(s.ok);
    }
    // Every case writes to the same name, so a single entry at the end means that no refused scrub
    // left a copy or a temporary file behind.
    EXPECT_EQ(quietfile::testing::list_dir(tmp.path()), std::vector<std::string>{"hostile.svg"});
}

TEST(Svg, AHugeAttributeIsReadInLinearTime) {
    // 40 MB in one attribute value, and a comment and a link after it that must still be found.
    std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\"><path d=\"M0 0";
    // 40 << 20 is 41943040 characters without a quote or a bracket among them, so the reader has
    // to cross the whole value in one go before it reaches the comment and the link.
    text.append(40u << 20, 'l');
    text += "\"/><!-- note --><image href=\"/home/jane/a.png\"/></svg>";
    TempDir tmp;
    auto t0 = std::chrono::steady_clock::now();
    Cleaned c;
    auto growth = peak_growth([&] { c = clean(tmp, text); });
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    // The source, its copy and the driver's reading of the copy, not a table per character.
    if (growth && !SANITIZED) {
        // Five times the text is about 200 MB. A table with 8 bytes for each character would take
        // 320 MB by itself and go over the limit.
        EXPECT_LT(*growth, 5 * text.size()) << *growth;
    }
    EXPECT_TRUE(has(c.before.fields, qe::GROUP_IDENTITY, "Linked file", "/home/jane/a.png"));
    // Exactly 24 characters go: 13 for the comment and 11 for the folder part of the link, whose
    // file name stays. Any other change to the length, including a truncated attribute, shows
    // here.
    EXPECT_EQ(c.copy.size(), text.size() - std::string("<!-- note -->/home/jane/").size());
}

}  // namespace
