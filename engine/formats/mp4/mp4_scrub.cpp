#include "engine/formats/mp4/mp4_scrub.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/describe.h"
#include "engine/formats/mp4/mp4.h"
#include "engine/io/fileio.h"
#include "i18n/i18n.h"

namespace quietfile::engine {

namespace {

bool is_location_atom(FourCC t) {
    return std::find(std::begin(LOCATION_UDTA), std::end(LOCATION_UDTA), t) != std::end(LOCATION_UDTA);
}

void zero(MutableBytes buf, std::size_t from, std::size_t to) {
    to = std::min(to, buf.size());
    if (from < to) std::memset(buf.data() + from, 0, to - from);
}

void scrub_range(MutableBytes buf, std::size_t start, std::size_t end, bool gps_only, int depth) {
    walk_boxes(buf, start, end, [&](const BoxSpan& b) {
        switch (b.type) {
            case fourcc("udta"):
                _scrub_udta_inplace(buf, b.ps, b.pe, b.bs, gps_only);
                break;
            case fourcc("meta"):
                _scrub_meta_inplace(buf, b.ps, b.pe, b.bs, gps_only);
                break;
            case fourcc("mvhd"):
            case fourcc("tkhd"):
            case fourcc("mdhd"):
                if (!gps_only) _zero_times(buf, b.ps, b.pe);
                break;
            case fourcc("trak"):
            case fourcc("mdia"):
                if (depth < MP4_MAX_DEPTH) scrub_range(buf, b.ps, b.pe, gps_only, depth + 1);
                break;
            default:
                break;
        }
    });
}

}  // namespace

void _free_box(MutableBytes buf, std::size_t bs, std::size_t pe) {
    if (bs > buf.size() || buf.size() - bs < 8 || pe > buf.size()) return;
    std::memcpy(buf.data() + bs + 4, "free", 4);
    std::size_t header = be32_at(buf, bs) == 1 ? 16 : 8;
    zero(buf, bs + header, pe);
}

void _zero_times(MutableBytes buf, std::size_t ps, std::size_t pe) {
    pe = std::min(pe, buf.size());
    if (ps > pe || pe - ps < 12) return;
    std::size_t width = buf[ps] == 1 ? 16 : 8;
    zero(buf, ps + 4, std::min(pe, ps + 4 + width));
}

void _scrub_udta_inplace(MutableBytes buf, std::size_t ps, std::size_t pe, std::size_t bs, bool gps_only) {
    if (!gps_only) {
        _free_box(buf, bs, pe);
        return;
    }
    // Freeing keeps every size, so the walk goes on over the boxes it has just freed.
    walk_boxes(buf, ps, pe, [&](const BoxSpan& child) {
        if (is_location_atom(child.type))
            _free_box(buf, child.bs, child.pe);
        else if (child.type == fourcc("meta"))
            _scrub_meta_inplace(buf, child.ps, child.pe, child.bs, true);
    });
}

void _scrub_meta_inplace(MutableBytes buf, std::size_t ps, std::size_t pe, std::size_t bs, bool gps_only) {
    if (!gps_only) {
        _free_box(buf, bs, pe);
        return;
    }
    std::string handler = _meta_handler(buf, ps, pe);
    auto ilst = _find_box(buf, _meta_children(buf, ps, pe), pe, fourcc("ilst"));
    if (!ilst) return;
    if (handler == "mdta") {
        // One flag per key index: a later keys box overrides an earlier one's entry, as the
        // reader sees it. No cap here, so no location item escapes.
        std::vector<bool> location;
        walk_mdta_keys(buf, ps, pe, [&](std::uint32_t index, ByteSpan name) {
            if (location.size() <= index) location.resize(std::size_t(index) + 1);
            location[index] = ascii_lower(as_chars(name)).find("location") != std::string::npos;
        });
        walk_boxes(buf, ilst->ps, ilst->pe, [&](const BoxSpan& item) {
            if (item.type < location.size() && location[item.type]) _free_box(buf, item.bs, item.pe);
        });
        return;
    }
    walk_boxes(buf, ilst->ps, ilst->pe, [&](const BoxSpan& item) {
        if (is_location_atom(item.type)) _free_box(buf, item.bs, item.pe);
    });
}

void _scrub_moov(MutableBytes moov, bool gps_only) {
    auto box = _find_box(moov, 0, moov.size(), fourcc("moov"));
    if (!box) throw ScrubError(N_("Quietfile couldn't parse this media file."));
    scrub_range(moov, box->ps, box->pe, gps_only, 0);
}

void _scrub_mp4(const fs::path& path, OutputFile& out, const ScrubOptions& opts) {
    try {
        // Validates the source with every test the reader makes; the bytes are not kept.
        (void)_read_moov(path);
    } catch (const Unreadable& e) {
        throw ScrubError(e.what());
    }

    try {
        InputFile in(path);
        copy_file_data(in, out);
    } catch (const std::exception& e) {
        throw ScrubError(i18n::tr("Quietfile couldn't copy this media file ({e}).", {{"e", describe(e)}}));
    }

    // The index is found again in the copy itself, so the boxes blanked are those of the file
    // written even if the source changed since it was checked.
    try {
        auto moov = _mp4_find_moov(out.fd(), out.size());
        if (!moov) throw ScrubError(N_("Quietfile couldn't find this media file's index."));
        if (moov->size > MOOV_MAX) throw ScrubError(N_("This media file's index is too large to read."));
        Bytes buf(std::size_t(moov->size));
        if (out.read_at(moov->offset, buf.data(), buf.size()) < buf.size())
            throw ScrubError(N_("Quietfile couldn't read this media file's index."));
        _scrub_moov(buf, opts.gps_only());
        out.write_at(moov->offset, buf.data(), buf.size());
    } catch (const ScrubError&) {
        throw;
    } catch (const std::exception& e) {
        throw ScrubError(i18n::tr("Quietfile couldn't clean this media file ({e}).", {{"e", describe(e)}}));
    }
}

}  // namespace quietfile::engine
