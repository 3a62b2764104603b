// The self-check's Word documents: one with author properties, one with a
// comment and tracked changes that the clean copy must have resolved.
#include <zip.h>

#include <memory>

#include "engine/formats/office/office.h"
#include "engine/io/bytes.h"
#include "engine/io/path_text.h"
#include "engine/io/zip_libzip.h"
#include "engine/selfcheck/selftest_steps.h"

namespace quietfile::engine {

namespace {

// Runs generated Word files through inspection and scrubbing, and calls _fail when a result is not
// the expected one. Each check first confirms that inspection finds the planted data, so that a
// clean result after the scrub means something. The properties check inspects the scrubbed copy
// again, while the review check opens it as a ZIP and looks at member names and body text
// directly.
struct ZipCloser {
    void operator()(zip_t* z) const { zip_lib().zip_discard(z); }
};
using Zip = std::unique_ptr<zip_t, ZipCloser>;

Zip open_zip(const fs::path& path) {
    int err = 0;
    zip_t* z = zip_lib().zip_open(utf8_of(path).c_str(), ZIP_RDONLY, &err);
    if (!z) {
        zip_error_t ze;
        zip_lib().zip_error_init_with_code(&ze, err);
        // The message belongs to ze, so it is copied into a string before zip_error_fini releases
        // it.
        std::string why = zip_lib().zip_error_strerror(&ze);
        zip_lib().zip_error_fini(&ze);
        throw std::runtime_error("the clean copy is no ZIP archive (" + why + ")");
    }
    return Zip(z);
}

std::vector<std::string> member_names(zip_t* z) {
    std::vector<std::string> names;
    zip_int64_t n = zip_lib().zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i)
        if (const char* name = zip_lib().zip_get_name(z, zip_uint64_t(i), ZIP_FL_ENC_RAW))
            names.emplace_back(name);
    return names;
}

// The member's text decoded as UTF-8 with replacement, or nothing when it is
// absent.
std::optional<std::string> member_text(zip_t* z, const char* name) {
    zip_stat_t st;
    if (zip_lib().zip_stat(z, name, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return std::nullopt;
    // The size comes from the archive's own records, so it is capped before a buffer of that size
    // is allocated.
    if (st.size > MAX_SELFCHECK_BODY_BYTES) throw std::runtime_error(std::string(name) + " is too large");
    zip_file_t* f = zip_lib().zip_fopen(z, name, 0);
    if (!f) return std::nullopt;
    Bytes data(st.size);
    zip_int64_t got = data.empty() ? 0 : zip_lib().zip_fread(f, data.data(), data.size());
    // Closed before the length check, so the throw below cannot leak the handle.
    zip_lib().zip_fclose(f);
    // The sign is tested first because a -1 from zip_fread would turn into a huge unsigned number
    // in the cast.
    if (got < 0 || zip_uint64_t(got) != st.size)
        throw std::runtime_error(std::string("couldn't read ") + name);
    return decode_utf8(ByteSpan(data));
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

}  // namespace

void _check_docx_properties(const fs::path& dir) {
    fs::path memo = _make_min_docx(dir / "memo.docx", "Dana Whitfield", "Someone Else");
    InspectResult r = _reveal_ok(memo);
    if (!_has_group(r.fields, GROUP_IDENTITY)) _fail(_written(r.fields));

    ScrubResult s = _scrub_ok(memo);
    if (!_exists(memo)) _fail("scrub destroyed the docx original!");
    InspectResult after = _reveal_clean(s);
    if (_has_group(after.fields, GROUP_IDENTITY)) _fail(_written(after.fields));
}

void _check_docx_review(const fs::path& dir) {
    fs::path review = _make_min_docx(dir / "review.docx", "Author", "Editor", true, true);
    InspectResult r = inspect(review);
    if (!_has_group(r.fields, GROUP_HISTORY)) _fail(_written(r.fields));

    ScrubOptions opts;
    opts.remove_comments = true;  // tracked changes follow and are accepted
    ScrubResult s = _scrub_ok(review, opts);

    Zip zip = open_zip(s.out_path);
    auto names = member_names(zip.get());
    for (auto& n : names)
        if (n == "word/comments.xml") _fail(_written(names));
    // A missing body becomes an empty string, which passes the tag test but then fails the search
    // for "kept text".
    std::string body = member_text(zip.get(), "word/document.xml").value_or("");
    // These are plain prefix searches without a name boundary: "<w:del" also matches "<w:delText",
    // and "<w:ins" also matches "<w:instrText", so the test document must not gain field codes.
    if (contains(body, "<w:ins") || contains(body, "<w:del")) _fail(body);
    if (!contains(body, "kept text") || contains(body, "deleted text")) _fail(body);
}

}  // namespace quietfile::engine
