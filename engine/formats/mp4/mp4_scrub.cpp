#include "engine/formats/mp4/mp4_scrub.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

#include "engine/core/describe.h"
#include "engine/formats/mp4/mp4.h"
#include "engine/formats/mp4/mp4_reader.h"
#include "engine/io/fileio.h"
#include "engine/metadata/c2pa.h"
#include "engine/metadata/dates.h"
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

// A track's handler type ("vide", "soun", ...) from the handler box among [start, end).
FourCC handler_type(ByteSpan buf, std::size_t start, std::size_t end) {
    auto hdlr = _find_box(buf, start, end, fourcc("hdlr"));
    return hdlr && hdlr->pe - hdlr->ps >= 12 ? be32_at(buf, hdlr->ps + 8) : 0;
}

// `handler`: the type of the track whose media box is being walked, 0 above it.
void scrub_range(MutableBytes buf, std::size_t start, std::size_t end, bool gps_only, bool keep_date,
                 int depth, FourCC handler = 0) {
    walk_boxes(buf, start, end, [&](const BoxSpan& b) {
        switch (b.type) {
            case fourcc("udta"):
                _scrub_udta_inplace(buf, b.ps, b.pe, b.bs, gps_only, keep_date);
                break;
            case fourcc("meta"):
                _scrub_meta_inplace(buf, b.ps, b.pe, b.bs, gps_only, keep_date);
                break;
            case fourcc("mvhd"):
            case fourcc("tkhd"):
            case fourcc("mdhd"):
                if (!gps_only) _zero_times(buf, b.ps, b.pe, keep_date);
                break;
            case fourcc("hdlr"):
                if (!gps_only) _neutral_handler(buf, b.ps, b.pe);
                break;
            case fourcc("stsd"):
                if (!gps_only && (handler == fourcc("vide") || handler == fourcc("soun")))
                    _neutral_sample_vendors(buf, b.ps, b.pe);
                break;
            case fourcc("trak"):
                if (depth < MAX_MP4_DEPTH) scrub_range(buf, b.ps, b.pe, gps_only, keep_date, depth + 1);
                break;
            case fourcc("mdia"):
                if (depth < MAX_MP4_DEPTH)
                    scrub_range(buf, b.ps, b.pe, gps_only, keep_date, depth + 1,
                                handler_type(buf, b.ps, b.pe));
                break;
            case fourcc("minf"):
            case fourcc("stbl"):
                // Only a media box's own descendants: the data handler and the sample descriptions.
                if (handler != 0 && depth < MAX_MP4_DEPTH)
                    scrub_range(buf, b.ps, b.pe, gps_only, keep_date, depth + 1, handler);
                break;
            default:
                break;
        }
    });
}

// The capture date items: QuickTime's and iTunes' "©day" and the keyed creation date.
constexpr FourCC DAY = fourcc(
    "\xA9"
    "day");
constexpr std::string_view CREATION_DATE_KEY = "com.apple.quicktime.creationdate";

// Whether an item's payload is exactly one UTF-8 "data" box holding a plain date.
bool date_data_item(ByteSpan payload) {
    if (payload.size() < 16 || be32_at(payload, 0) != payload.size() || be32_at(payload, 4) != fourcc("data"))
        return false;
    if ((be32_at(payload, 8) & 0xFFFFFF) != 1) return false;
    return metadata::plain_date(as_chars(payload.subspan(16)));
}

// Whether a user-data "©day" payload is exactly one text run (or one data box) of a plain date.
bool date_udta_payload(ByteSpan payload) {
    if (date_data_item(payload)) return true;
    if (payload.size() < 4 || std::size_t(be16_at(payload, 0)) != payload.size() - 4) return false;
    return metadata::plain_date(as_chars(payload.subspan(4)));
}

// A metadata box that keeps only its capture date items: the handler and the key names stay so
// that the item still reads as what it is; every other item and child is freed.
void keep_meta_dates(MutableBytes buf, std::size_t ps, std::size_t pe) {
    const bool keyed = _meta_handler(buf, ps, pe) == "mdta";
    std::vector<bool> date_key;
    if (keyed)
        walk_mdta_keys(buf, ps, pe, [&](std::uint32_t index, ByteSpan name) {
            if (date_key.size() <= index) date_key.resize(std::size_t(index) + 1);
            date_key[index] = as_chars(name) == CREATION_DATE_KEY;
        });
    walk_boxes(buf, _meta_children(buf, ps, pe), pe, [&](const BoxSpan& child) {
        if (child.type == fourcc("hdlr") || child.type == fourcc("keys")) return;
        if (child.type != fourcc("ilst")) {
            _free_box(buf, child.bs, child.pe);
            return;
        }
        walk_boxes(buf, child.ps, child.pe, [&](const BoxSpan& item) {
            const bool date = keyed ? item.type < date_key.size() && date_key[item.type] : item.type == DAY;
            if (!date || !date_data_item(ByteSpan(buf).subspan(item.ps, item.payload_size())))
                _free_box(buf, item.bs, item.pe);
        });
    });
}

// A QuickTime XMP atom that keeps its size and holds the packet of its capture dates alone.
void keep_xmp_dates(MutableBytes buf, const BoxSpan& atom) {
    auto dates = metadata::xmp_date_taken_packet(ByteSpan(buf).subspan(atom.ps, atom.payload_size()),
                                                 atom.payload_size());
    if (!dates) {
        _free_box(buf, atom.bs, atom.pe);
        return;
    }
    std::copy(dates->begin(), dates->end(), buf.begin() + std::ptrdiff_t(atom.ps));
}

}  // namespace

void _free_box(MutableBytes buf, std::size_t bs, std::size_t pe) {
    if (bs > buf.size() || buf.size() - bs < 8 || pe > buf.size()) return;
    std::memcpy(buf.data() + bs + 4, "free", 4);
    std::size_t header = be32_at(buf, bs) == 1 ? 16 : 8;
    zero(buf, bs + header, pe);
}

void _neutral_handler(MutableBytes buf, std::size_t ps, std::size_t pe) {
    // Version, flags, component type and handler type stay: players choose the media by them.
    // The maker's id, the component flags and the name after them become zeros, which read as
    // no maker and an empty name in both the ISO and the QuickTime form.
    pe = std::min(pe, buf.size());
    if (ps > pe || pe - ps < 12) return;
    zero(buf, ps + 12, pe);
}

void _neutral_sample_vendors(MutableBytes buf, std::size_t ps, std::size_t pe) {
    pe = std::min(pe, buf.size());
    if (ps > pe || pe - ps < 8) return;
    // Version and flags, the entry count, then one box per sample description: six reserved
    // bytes, the data reference index, a version and a revision, then the vendor.
    walk_boxes(buf, ps + 8, pe, [&](const BoxSpan& entry) {
        if (entry.pe - entry.ps >= 16) zero(buf, entry.ps + 12, entry.ps + 16);
    });
}

void _zero_times(MutableBytes buf, std::size_t ps, std::size_t pe, bool keep_creation) {
    pe = std::min(pe, buf.size());
    if (ps > pe || pe - ps < 12) return;
    std::size_t width = buf[ps] == 1 ? 16 : 8;
    // The creation time comes first, the modification time after it, each half the width.
    zero(buf, ps + 4 + (keep_creation ? width / 2 : 0), std::min(pe, ps + 4 + width));
}

void _scrub_udta_inplace(MutableBytes buf, std::size_t ps, std::size_t pe, std::size_t bs, bool gps_only,
                         bool keep_date) {
    if (!gps_only && keep_date) {
        walk_boxes(buf, ps, pe, [&](const BoxSpan& child) {
            if (child.type == fourcc("meta"))
                keep_meta_dates(buf, child.ps, child.pe);
            else if (child.type == fourcc("XMP_"))
                keep_xmp_dates(buf, child);
            else if (child.type != DAY ||
                     !date_udta_payload(ByteSpan(buf).subspan(child.ps, child.payload_size())))
                _free_box(buf, child.bs, child.pe);
        });
        return;
    }
    if (!gps_only) {
        _free_box(buf, bs, pe);
        return;
    }
    // Freeing keeps every size, so the walk goes on over the boxes it has just freed.
    walk_boxes(buf, ps, pe, [&](const BoxSpan& child) {
        if (is_location_atom(child.type))
            _free_box(buf, child.bs, child.pe);
        else if (child.type == fourcc("XMP_") &&
                 xmp_has_location(ByteSpan(buf).subspan(child.ps, child.payload_size())))
            _free_box(buf, child.bs, child.pe);
        else if (child.type == fourcc("meta"))
            _scrub_meta_inplace(buf, child.ps, child.pe, child.bs, true);
    });
}

void _scrub_meta_inplace(MutableBytes buf, std::size_t ps, std::size_t pe, std::size_t bs, bool gps_only,
                         bool keep_date) {
    if (!gps_only && keep_date) {
        keep_meta_dates(buf, ps, pe);
        return;
    }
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

void _scrub_moov(MutableBytes moov, bool gps_only, bool keep_date) {
    auto box = _find_box(moov, 0, moov.size(), fourcc("moov"));
    if (!box) throw ScrubError(N_("Quietfile couldn't parse this media file."));
    scrub_range(moov, box->ps, box->pe, gps_only, keep_date, 0);
}

namespace {

// Writes a top-level box as a "free" box of the same size: its header with the type replaced,
// then zeros, so nothing of its payload is ever read or written.
void write_freed(const TopBox& box, OutputFile& out) {
    std::uint8_t head[16];
    std::copy_n(box.head, box.header, head);
    std::memcpy(head + 4, "free", 4);
    out.write(head, box.header);
    static const std::uint8_t ZEROS[64 << 10] = {};
    for (std::uint64_t left = box.payload_size(); left > 0;) {
        std::size_t n = std::size_t(std::min<std::uint64_t>(left, sizeof ZEROS));
        out.write(ZEROS, n);
        left -= n;
    }
}

// Streams the clean copy: the unchanged ranges by copy_range, the cleaned movie box from
// memory, and top-level metadata and XMP boxes cleaned on the way.
class CleanWriter {
  public:
    CleanWriter(const InputFile& in, OutputFile& out) : in_(in), out_(out) {}

    // Copies the source up to `offset`, unchanged.
    void copy_to(std::uint64_t offset) {
        if (offset > copied_) copy_range(in_, copied_, offset - copied_, out_);
        copied_ = std::max(copied_, offset);
    }
    // Writes `bytes` in place of the source's [offset, offset + bytes.size()).
    void replace(std::uint64_t offset, ByteSpan bytes) {
        copy_to(offset);
        out_.write(bytes);
        copied_ = offset + bytes.size();
    }
    void free_box(const TopBox& box) {
        copy_to(box.offset);
        write_freed(box, out_);
        copied_ = box.offset + box.size;
    }

  private:
    const InputFile& in_;
    OutputFile& out_;
    std::uint64_t copied_ = 0;
};

// Cleans one top-level metadata or XMP box. Everything mode frees it (or, keeping the date taken,
// keeps only its capture dates); location-only mode frees the location items of a metadata box
// and an XMP box that mentions location, and frees whole any box too large to look into.
void clean_top_box(const InputFile& in, const TopBox& box, bool gps_only, bool keep_date, CleanWriter& w) {
    // A manifest holds no date taken of its own: keeping the dates, it still goes.
    if ((!gps_only && (!keep_date || box.c2pa)) || box.size > MAX_TOP_BOX_BYTES) {
        w.free_box(box);
        return;
    }
    Bytes buf(std::size_t(box.size));
    if (in.read_at(box.offset, buf.data(), buf.size()) < buf.size()) {
        w.free_box(box);
        return;
    }
    if (!gps_only && box.xmp) {
        // The box keeps its size, with a packet of the capture dates alone in it.
        const std::size_t at = box.header + 16;
        auto dates = metadata::xmp_date_taken_packet(ByteSpan(buf).subspan(at), buf.size() - at);
        if (!dates) {
            w.free_box(box);
            return;
        }
        std::copy(dates->begin(), dates->end(), buf.begin() + std::ptrdiff_t(at));
        w.replace(box.offset, buf);
        return;
    }
    if (box.xmp) {
        if (xmp_has_location(ByteSpan(buf).subspan(box.header + 16))) w.free_box(box);
        return;
    }
    // A manifest is signed: it stays whole or goes whole.
    if (box.c2pa) {
        auto store = metadata::bmff_manifest_store(buf);
        if (!store || metadata::c2pa_has_location(*store)) w.free_box(box);
        return;
    }
    Bytes before = buf;
    _scrub_meta_inplace(buf, box.header, buf.size(), 0, gps_only, keep_date);
    if (buf != before) w.replace(box.offset, buf);
}

}  // namespace

void _scrub_mp4(const fs::path& path, OutputFile& out, const ScrubOptions& opts) {
    std::optional<InputFile> in;
    MoovLocation where;
    Bytes moov;
    try {
        in.emplace(path);
        moov = load_moov(*in, &where);
    } catch (const Unreadable& e) {
        throw ScrubError(e.what());
    } catch (const std::exception& e) {
        throw ScrubError(i18n::tr("Quietfile couldn't read this media file ({e}).", {{"e", describe(e)}}));
    }
    bool gps_only = opts.gps_only();
    bool keep_date = opts.keeps_date_taken();
    _scrub_moov(moov, gps_only, keep_date);

    // One pass in file order; the source's metadata never reaches the copy, not even for a moment.
    bool moov_written = false;
    try {
        CleanWriter w(*in, out);
        walk_top_level(in->fd(), in->size(), [&](const TopBox& box) {
            if (box.offset == where.offset && box.type == fourcc("moov") && box.size == moov.size()) {
                w.replace(box.offset, moov);
                moov_written = true;
            } else if (box.type == fourcc("meta") || box.xmp || box.c2pa) {
                clean_top_box(*in, box, gps_only, keep_date, w);
            }
            return true;
        });
        // A source changed since its movie box was loaded could put the original one in the copy.
        if (!moov_written) throw ScrubError(N_("Quietfile couldn't find this media file's index."));
        w.copy_to(in->size());
    } catch (const ScrubError&) {
        throw;
    } catch (const std::exception& e) {
        throw ScrubError(i18n::tr("Quietfile couldn't copy this media file ({e}).", {{"e", describe(e)}}));
    }
    // A source that shrank while it was copied leaves a short copy, which would be a broken movie.
    if (out.size() != in->size())
        throw ScrubError(i18n::tr("Quietfile couldn't copy this media file ({e}).",
                                  {{"e", std::make_error_code(std::errc::io_error).message()}}));
}

}  // namespace quietfile::engine
