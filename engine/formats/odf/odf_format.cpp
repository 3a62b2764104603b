// The OpenDocument and EPUB rows of the format table, and their self-check steps.
#include <algorithm>

#include "engine/formats/odf/odf.h"
#include "engine/selfcheck/selftest_steps.h"

namespace quietfile::engine {

namespace odf {

namespace {

// Finds the text anywhere inside a value and doesn't look at labels, so a name within a longer
// value counts too.
bool field_holds(const std::vector<Field>& fields, std::string_view text) {
    return std::any_of(fields.begin(), fields.end(),
                       [&](const Field& f) { return f.value.find(text) != std::string::npos; });
}

// The fixture's author is revealed, and gone from the clean copy's reveal with everything else
// sensitive.
void check_package(const fs::path& file, std::string_view what) {
    // The first reveal proves that the author can be found at all; without it, a reader that finds
    // nothing would pass the second check.
    InspectResult r = _reveal_ok(file);
    if (!field_holds(r.fields, "Ann Lee"))
        _fail(std::string(what) + " author not revealed", _written(r.fields));
    ScrubResult s = _scrub_ok(file);
    InspectResult after = _reveal_clean(s);
    // Two tests, because the name could also survive in a field that isn't marked sensitive.
    if (_has_sensitive(after.fields) || field_holds(after.fields, "Ann Lee"))
        _fail(std::string(what) + " metadata survived scrub", _written(after.fields));
}

}  // namespace

void check_odt(const fs::path& dir) { check_package(make_min_odt(dir / "notes.odt"), "odt"); }
void check_epub(const fs::path& dir) { check_package(make_min_epub(dir / "book.epub"), "epub"); }

}  // namespace odf

namespace {

constexpr FileKind ODF_KIND{N_("OpenDocument file"), ODF_EXTS};
constexpr FileKind EPUB_KIND{N_("EPUB book"), EPUB_EXTS};

// Null leaves the file unclaimed. The result points at a constant of static lifetime, so the
// caller may keep it.
const FileKind* sniff_odf(ByteSpan head) {
    return odf::is_opendocument_type(odf::leading_mimetype(head)) ? &ODF_KIND : nullptr;
}
const FileKind* sniff_epub(ByteSpan head) {
    return odf::leading_mimetype(head) == odf::EPUB_MIMETYPE ? &EPUB_KIND : nullptr;
}

}  // namespace

// The extern declaration in the header gives this constant external linkage; without it, a const
// at namespace scope would stay private to its file.
const Format ODF_FORMAT = {
    .id = "odf",
    .category = "office",
    .extensions = ODF_EXTS,
    .read = _inspect_odf,
    .clean = _scrub_odf,
    .selfcheck = odf::check_odt,
    .selfcheck_claim = "odt properties, changes, comments and printer removed",
    .label = N_("OFFICE"),
    .sniff = sniff_odf,
};

// Shares its category and label with the row above, but has its own reader, cleaner and sniffer.
const Format EPUB_FORMAT = {
    .id = "epub",
    .category = "office",
    .extensions = EPUB_EXTS,
    .read = _inspect_epub,
    .clean = _scrub_epub,
    .selfcheck = odf::check_epub,
    .selfcheck_claim = "epub people, dates and tools removed, identifier kept",
    .label = N_("OFFICE"),
    .sniff = sniff_epub,
};

}  // namespace quietfile::engine
