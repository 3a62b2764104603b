// The engine's PDF entry points: each runs through the table of the PDF code (pdf_module.h) and
// words what went wrong in the user's language, here, where the catalogue is the program's own.
#include <stdexcept>

#include "engine/formats/pdf/limits.h"
#include "engine/formats/pdf/pdf.h"
#include "engine/formats/pdf/pdf_module.h"
#include "engine/io/fileio.h"
#include "i18n/i18n.h"

namespace quietfile::engine {

using i18n::tr;

namespace {

std::string open_failed(const std::string& why) {
    return tr("Quietfile couldn't open this PDF ({e}).", {{"e", why}});
}

std::string write_failed(const std::string& why) {
    return tr("Quietfile couldn't write the cleaned PDF ({e}).", {{"e", why}});
}

// The table, or the exception `refuse` makes of the reason there is none.
template <class Refuse>
const PdfCalls& calls_or(Refuse refuse) {
    // The refuse callback runs only when there is no table, so each caller picks its own exception
    // type: Unreadable for reading, ScrubError for cleaning.
    std::string why;
    if (const PdfCalls* calls = pdf_calls(why)) return *calls;
    throw refuse(why);
}

// Refuses a file above the size bound before the PDF code is opened.
template <class Refusal>
void check_size(const fs::path& path) {
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    // A file of exactly the limit passes. When the size cannot be read, nothing is refused here
    // and the PDF code reports the failure on opening. The shift turns bytes into the number
    // shown: 1 << 30 becomes 1024.
    if (!ec && size > MAX_PDF_FILE_BYTES)
        throw Refusal(open_failed(
            tr("the file is larger than {n} MB", {{"n", std::to_string(MAX_PDF_FILE_BYTES >> 20)}})));
}

}  // namespace

// Callers handle none and other first, because the default branch would word either as a failure
// to open.
std::string pdf_failure_message(const PdfOutcome& outcome) {
    switch (outcome.failure) {
        case PdfFailure::password:
            return N_("This PDF is password-protected — Quietfile can't read it. Remove the password first.");
        case PdfFailure::write:
            return write_failed(outcome.detail);
        default:
            return open_failed(outcome.detail);
    }
}

void word_attachment_findings(std::vector<Field>& fields) {
    for (Field& f : fields) {
        // Values without a leading mark are not an attachment's and stay untouched.
        if (f.value.size() < 2 || f.value[0] != ATTACHMENT_MARK) continue;
        std::size_t end = f.value.find(ATTACHMENT_MARK, 1);
        if (end == std::string::npos) continue;
        // With marks at 0 and 7 around "a.docx" and "Ann" after them, the name is substr(1, 6) and
        // the value starts at 8, giving "Ann (in the attached file a.docx)".
        std::string name = f.value.substr(1, end - 1), value = f.value.substr(end + 1);
        f.value =
            value.empty()
                ? i18n::tr(N_("{name} (not a type Quietfile cleans; kept as it is)"), {{"name", name}})
                : i18n::tr(N_("{value} (in the attached file {name})"), {{"value", value}, {"name", name}});
    }
}

std::vector<Field> _inspect_pdf(const fs::path& path) {
    check_size<Unreadable>(path);
    const PdfCalls& calls = calls_or([](const std::string& why) { return Unreadable(open_failed(why)); });
    std::vector<Field> fields;
    PdfOutcome outcome = calls.inspect(path, fields);
    // An exception other than PdfFault arrives as other and is raised with its plain detail, so it
    // is not mistaken for an unreadable document.
    if (outcome.failure == PdfFailure::other) throw std::runtime_error(outcome.detail);
    if (outcome.failure != PdfFailure::none) throw Unreadable(pdf_failure_message(outcome));
    word_attachment_findings(fields);
    return fields;
}

void _scrub_pdf(const fs::path& path, OutputFile& out, const ScrubOptions& opts) {
    check_size<ScrubError>(path);
    const PdfCalls& calls = calls_or([](const std::string& why) { return ScrubError(open_failed(why)); });
    // The PDF code fills this buffer, and out is written only after both failure checks, so a
    // failed clean puts no bytes into it.
    Bytes copy;
    PdfOutcome outcome = calls.clean(path, opts, copy);
    if (outcome.failure == PdfFailure::other) throw std::runtime_error(outcome.detail);
    if (outcome.failure != PdfFailure::none) throw ScrubError(pdf_failure_message(outcome));
    out.write(copy);
}

fs::path _make_min_pdf(const fs::path& path, const std::string& author, const std::string& title,
                       const std::string& creator) {
    // Failures here carry the bare reason, without the user-facing wording the other two entry
    // points add.
    const PdfCalls& calls = calls_or([](const std::string& why) { return std::runtime_error(why); });
    PdfOutcome outcome = calls.make_fixture(path, author, title, creator);
    if (outcome.failure != PdfFailure::none) throw std::runtime_error(outcome.detail);
    return path;
}

}  // namespace quietfile::engine
