// The AVI reader and cleaner over files: headers are read by offset, and the copy streams the
// unchanged ranges with copy_range, the media list among them.
#include <algorithm>
#include <optional>
#include <system_error>

#include "engine/core/describe.h"
#include "engine/formats/avi/avi.h"
#include "engine/io/fileio.h"
#include "i18n/i18n.h"

namespace quietfile::engine {

namespace {

void open_media(std::optional<InputFile>& in, const fs::path& path) {
    try {
        in.emplace(path);
    } catch (const std::exception& e) {
        throw Unreadable(i18n::tr("Quietfile couldn't read this media file ({e}).", {{"e", describe(e)}}));
    }
}

avi::Plan plan_for(const InputFile& in, avi::Mode mode, bool keep_date = false) {
    avi::ReadAt read = [&](std::uint64_t offset, void* buf, std::size_t n) {
        return in.read_at(offset, buf, n);
    };
    return avi::analyse(read, in.size(), mode, keep_date);
}

}  // namespace

std::vector<Field> _inspect_avi(const fs::path& path) {
    std::optional<InputFile> in;
    open_media(in, path);
    return plan_for(*in, avi::Mode::reveal).fields;
}

void _scrub_avi(const fs::path& path, OutputFile& out, const ScrubOptions& opts) {
    std::optional<InputFile> in;
    avi::Plan plan;
    try {
        open_media(in, path);
        plan = plan_for(*in, opts.gps_only() ? avi::Mode::location : avi::Mode::everything,
                        opts.keeps_date_taken());
    } catch (const Unreadable& e) {
        throw ScrubError(e.what());
    }
    try {
        static const std::uint8_t ZEROS[64 << 10] = {};
        std::uint64_t done = 0;
        for (const avi::Edit& e : plan.edits) {
            if (e.offset < done || e.header.size() > e.length) continue;
            copy_range(*in, done, e.offset - done, out);
            out.write(e.header);
            for (std::uint64_t left = e.length - e.header.size(); left > 0;) {
                std::size_t n = std::size_t(std::min<std::uint64_t>(left, sizeof ZEROS));
                out.write(ZEROS, n);
                left -= n;
            }
            done = e.offset + e.length;
        }
        copy_range(*in, done, in->size() - done, out);
    } catch (const std::exception& e) {
        throw ScrubError(i18n::tr("Quietfile couldn't copy this media file ({e}).", {{"e", describe(e)}}));
    }
    // A source that shrank while it was copied leaves a short copy, which would be a broken file.
    if (out.size() != in->size())
        throw ScrubError(i18n::tr("Quietfile couldn't copy this media file ({e}).",
                                  {{"e", std::make_error_code(std::errc::io_error).message()}}));
}

}  // namespace quietfile::engine
