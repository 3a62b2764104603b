// The Matroska reader and cleaner over files: the walk reads headers through a small cache, and
// the copy streams the unchanged ranges with copy_range, as the movie cleaner does.
#include <algorithm>
#include <optional>
#include <system_error>

#include "engine/core/describe.h"
#include "engine/formats/matroska/limits.h"
#include "engine/formats/matroska/matroska.h"
#include "engine/io/fileio.h"
#include "i18n/i18n.h"

namespace quietfile::engine {

using namespace matroska;

namespace {

void open_media(std::optional<InputFile>& in, const fs::path& path) {
    try {
        in.emplace(path);
    } catch (const std::exception& e) {
        throw Unreadable(i18n::tr("Quietfile couldn't read this media file ({e}).", {{"e", describe(e)}}));
    }
}

void write_zeros(OutputFile& out, std::uint64_t n) {
    static const std::uint8_t ZEROS[64 << 10] = {};
    while (n > 0) {
        std::size_t k = std::size_t(std::min<std::uint64_t>(n, sizeof ZEROS));
        out.write(ZEROS, k);
        n -= k;
    }
}

// Computes a CRC-32 over what the copy holds now.
void fix_crc(OutputFile& out, const CrcFix& c) {
    Bytes buf(CRC_CHUNK_BYTES);
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint64_t pos = c.from; pos < c.to;) {
        std::size_t n = std::size_t(std::min<std::uint64_t>(buf.size(), c.to - pos));
        std::size_t got = out.read_at(pos, buf.data(), n);
        if (got == 0) throw std::system_error(std::make_error_code(std::errc::io_error));
        crc = crc32_update(crc, ByteSpan(buf.data(), got));
        pos += got;
    }
    crc ^= 0xFFFFFFFFu;
    std::uint8_t le[4] = {std::uint8_t(crc), std::uint8_t(crc >> 8), std::uint8_t(crc >> 16),
                          std::uint8_t(crc >> 24)};
    out.write_at(c.at, le, 4);
}

}  // namespace

std::vector<Field> _inspect_matroska(const fs::path& path) {
    std::optional<InputFile> in;
    open_media(in, path);
    FileSource src(*in);
    return analyse(src, Mode::reveal).fields;
}

void _scrub_matroska(const fs::path& path, OutputFile& out, const ScrubOptions& opts) {
    std::optional<InputFile> in;
    Plan plan;
    try {
        open_media(in, path);
        FileSource src(*in);
        plan = analyse(src, opts.gps_only() ? Mode::location : Mode::everything, opts.keeps_date_taken());
    } catch (const Unreadable& e) {
        throw ScrubError(e.what());
    }
    try {
        std::uint64_t done = 0;
        for (const Edit& e : plan.edits) {
            if (e.offset < done || e.header.size() > e.length) continue;
            copy_range(*in, done, e.offset - done, out);
            out.write(e.header);
            write_zeros(out, e.length - e.header.size());
            done = e.offset + e.length;
        }
        copy_range(*in, done, in->size() - done, out);
        for (const CrcFix& c : plan.crcs) fix_crc(out, c);
    } catch (const std::exception& e) {
        throw ScrubError(i18n::tr("Quietfile couldn't copy this media file ({e}).", {{"e", describe(e)}}));
    }
    // A source that shrank while it was copied leaves a short copy, which would be a broken file.
    if (out.size() != in->size())
        throw ScrubError(i18n::tr("Quietfile couldn't copy this media file ({e}).",
                                  {{"e", std::make_error_code(std::errc::io_error).message()}}));
}

}  // namespace quietfile::engine
