// The reader and cleaner over files and over members held in memory. The file's copy streams
// the unchanged ranges with copy_range; only the patched bytes are written anew.
#include <optional>
#include <system_error>

#include "engine/core/describe.h"
#include "engine/core/registry.h"
#include "engine/formats/ole/limits.h"
#include "engine/formats/ole/ole.h"
#include "engine/io/fileio.h"
#include "i18n/i18n.h"

namespace quietfile::engine {

using i18n::tr;

namespace {

// The Office packages' texts for the same cases.
constexpr const char* PASSWORD_PROTECTED =
    N_("This Office file is password-protected; Quietfile can't clean it.");
constexpr const char* CANT_OPEN = N_("Quietfile couldn't open this Office file ({e}).");

constexpr std::string_view WORD_EXTS[] = {".doc", ".dot"};
constexpr std::string_view EXCEL_EXTS[] = {".xls", ".xlt"};
constexpr std::string_view POWERPOINT_EXTS[] = {".ppt", ".pot", ".pps"};
constexpr FileKind WORD_KIND{N_("Word 97–2003 document"), WORD_EXTS};
constexpr FileKind EXCEL_KIND{N_("Excel 97–2003 workbook"), EXCEL_EXTS};
constexpr FileKind POWERPOINT_KIND{N_("PowerPoint 97–2003 presentation"), POWERPOINT_EXTS};

const FileKind* kind_of(ole::DocKind k) {
    switch (k) {
        case ole::DocKind::word:
            return &WORD_KIND;
        case ole::DocKind::excel:
            return &EXCEL_KIND;
        case ole::DocKind::powerpoint:
            return &POWERPOINT_KIND;
        case ole::DocKind::other:
            break;
    }
    return nullptr;
}

template <class Error>
ole::Plan plan_file(const InputFile& in, ole::Mode mode, const fs::path& path) {
    ole::Plan plan;
    try {
        plan = ole::analyse(
            [&in](std::uint64_t off, void* buf, std::size_t n) { return in.read_at(off, buf, n); }, in.size(),
            mode);
    } catch (const ole::CfbError& e) {
        throw Error(tr(CANT_OPEN, {{"e", e.what()}}));
    }
    if (plan.encrypted) throw Error(tr(PASSWORD_PROTECTED));
    // Other compound files (installers, mail messages) are no Office documents.
    const FileKind* kind = kind_of(plan.kind);
    if (!kind) throw NotYetSupported();
    // The registry names a file whose extension is no older Office one (its content was sniffed
    // as a compound file); here an older Office extension of another program is. A copy read
    // through a handle without a name has no extension and gets no note.
    std::string ext = extension_of(path);
    if (in_set(ext, OLE_EXTS) && !in_set(ext, kind->extensions))
        plan.fields.push_back(
            _field(GROUP_OTHER, N_("File type"), file_type_note(*kind, split_stem_ext(path).second), false));
    return plan;
}

template <class Error>
void open_file(std::optional<InputFile>& in, const fs::path& path) {
    try {
        in.emplace(path);
    } catch (const std::exception& e) {
        throw Error(tr(CANT_OPEN, {{"e", describe(e)}}));
    }
}

}  // namespace

std::vector<Field> _inspect_ole(const fs::path& path) {
    std::optional<InputFile> in;
    open_file<Unreadable>(in, path);
    return plan_file<Unreadable>(*in, ole::Mode::reveal, path).fields;
}

void _scrub_ole(const fs::path& path, OutputFile& out, const ScrubOptions& opts) {
    std::optional<InputFile> in;
    open_file<ScrubError>(in, path);
    ole::Plan plan =
        plan_file<ScrubError>(*in, opts.gps_only() ? ole::Mode::location : ole::Mode::everything, path);
    try {
        std::uint64_t done = 0;
        for (const ole::Patch& p : plan.patches) {
            if (p.offset < done || p.offset > in->size() || in->size() - p.offset < p.bytes.size()) continue;
            copy_range(*in, done, p.offset - done, out);
            out.write(p.bytes);
            done = p.offset + p.bytes.size();
        }
        copy_range(*in, done, in->size() - done, out);
    } catch (const std::exception& e) {
        throw ScrubError(tr("Quietfile couldn't rewrite this Office file ({e}).", {{"e", describe(e)}}));
    }
    // A source that shrank while it was copied leaves a short copy, which would be a broken file.
    if (out.size() != in->size())
        throw ScrubError(tr("Quietfile couldn't rewrite this Office file ({e}).",
                            {{"e", std::make_error_code(std::errc::io_error).message()}}));
}

std::vector<Field> _inspect_ole_bytes(ByteSpan data) {
    ole::Plan plan;
    try {
        if (data.size() > ole::MAX_MEMBER_BYTES) throw ole::CfbError("too large");
        plan = ole::analyse(ole::memory_reader(data), data.size(), ole::Mode::reveal);
    } catch (const ole::CfbError&) {
        plan.encrypted = true;
    }
    // An object that cannot be read is copied as it is; the reveal says so instead of nothing.
    if (plan.encrypted)
        return {_field(GROUP_OTHER, N_("Embedded object"), tr(N_("couldn't be read; kept as it is")), false)};
    return plan.fields;
}

Bytes _scrub_ole_bytes(ByteSpan data, const ScrubOptions& opts) {
    if (data.size() > ole::MAX_MEMBER_BYTES) throw ScrubError("too large");
    ole::Plan plan;
    try {
        plan = ole::analyse(ole::memory_reader(data), data.size(),
                            opts.gps_only() ? ole::Mode::location : ole::Mode::everything);
    } catch (const ole::CfbError& e) {
        throw ScrubError(e.what());
    }
    if (plan.encrypted) throw ScrubError(PASSWORD_PROTECTED);
    Bytes copy(data.begin(), data.end());
    ole::apply(plan, copy);
    return copy;
}

}  // namespace quietfile::engine
