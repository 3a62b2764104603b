// GIF decoding through giflib, frame by frame with one line buffer.
#include <cstring>
#include <memory>

#include <gif_lib.h>

#include "engine/formats/image/codecs.h"
#include "engine/formats/image/limits.h"

namespace quietfile::engine::image {
namespace {

// Decodes GIF data from memory through giflib, either to prove that every frame reads or to build
// a preview from the first one. Both entry points open a source, then hand the giflib handle to
// one record walker, which passes each decoded image to a callback. The handle keeps a pointer to
// the source and advances its position on each read, so the source must outlive the handle.
// Failures surface as DecodeError.
struct MemSource {
    ByteSpan data;
    std::size_t pos = 0;
};

int read_fn(GifFileType* g, GifByteType* out, int n) {
    auto* src = static_cast<MemSource*>(g->UserData);
    // Clamping to what remains keeps pos at or below the data size. At the end this yields 0, a
    // short read that giflib reports as an error.
    std::size_t k = std::min<std::size_t>(std::size_t(n), src->data.size() - src->pos);
    std::memcpy(out, src->data.data() + src->pos, k);
    src->pos += k;
    return int(k);
}

struct Closer {
    void operator()(GifFileType* g) const {
        int err = 0;
        DGifCloseFile(g, &err);
    }
};
using GifPtr = std::unique_ptr<GifFileType, Closer>;

GifPtr open(MemSource& src) {
    int err = 0;
    GifFileType* g = DGifOpen(&src, read_fn, &err);
    if (!g) throw DecodeError(GifErrorString(err) ? GifErrorString(err) : "not a GIF");
    // Ownership is taken before the size check, so the handle is closed if that check throws.
    GifPtr p(g);
    check_pixel_count(std::uint64_t(std::max(0, g->SWidth)), std::uint64_t(std::max(0, g->SHeight)));
    return p;
}

[[noreturn]] void fail(GifFileType* g) {
    const char* s = GifErrorString(g->Error);
    throw DecodeError(s ? s : "bad GIF data");
}

// Walks the records; `frame` is called for each image with its descriptor and lines decoded
// into `lines` (a full frame, top to bottom, interlacing undone). Stops after the first frame
// when `first_only`.
template <class F>
void walk(GifFileType* g, bool first_only, F&& frame) {
    std::vector<GifPixelType> lines;
    int transparent = -1;
    std::size_t frames = 0;
    while (true) {
        GifRecordType type;
        if (DGifGetRecordType(g, &type) == GIF_ERROR) fail(g);
        if (type == TERMINATE_RECORD_TYPE) return;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(g, &code, &ext) == GIF_ERROR) fail(g);
            // ext[0] is the sub-block length, so the test guards the reads of ext[1] and ext[4].
            // Bit 0 of ext[1] says whether ext[4] names a transparent index; -1 matches no pixel.
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4)
                transparent = (ext[1] & 1) ? ext[4] : -1;
            while (ext) {
                if (DGifGetExtensionNext(g, &ext) == GIF_ERROR) fail(g);
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(g) == GIF_ERROR) fail(g);
        if (++frames > MAX_BLOCKS) throw DecodeError("too many frames");
        const auto& d = g->Image;
        check_pixel_count(std::uint64_t(std::max(0, d.Width)), std::uint64_t(std::max(0, d.Height)));
        std::size_t w = d.Width, h = d.Height;
        if (first_only && std::uint64_t(w) * h > MAX_PREVIEW_FULL_PIXELS)
            throw DecodeError("too large for a preview");
        // A preview keeps the whole frame; a check reuses one line, since only decoding errors
        // matter there.
        lines.assign(first_only ? w * h : w, 0);
        if (first_only && d.Interlace) {
            static constexpr int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
            // Lines arrive in four passes and are stored at their final place: for h = 10 the
            // order is 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
            for (int pass = 0; pass < 4; ++pass)
                for (std::size_t y = start[pass]; y < h; y += step[pass])
                    if (DGifGetLine(g, lines.data() + y * w, int(w)) == GIF_ERROR) fail(g);
        } else {
            for (std::size_t y = 0; y < h; ++y)
                if (DGifGetLine(g, lines.data() + (first_only ? y * w : 0), int(w)) == GIF_ERROR) fail(g);
        }
        frame(d, lines, transparent);
        // Data after the first frame is not read, so damage there does not stop a preview.
        if (first_only) return;
        // A graphics extension applies only to the image that follows it.
        transparent = -1;
    }
}

}  // namespace

void check_gif(ByteSpan data) {
    MemSource src{data};
    auto g = open(src);
    std::size_t frames = 0;
    walk(g.get(), false, [&](const GifImageDesc&, const std::vector<GifPixelType>&, int) { ++frames; });
    if (frames == 0) throw DecodeError("the GIF has no frame");
}

Rgba preview_gif(ByteSpan data, int box) {
    MemSource src{data};
    auto g = open(src);
    const int sw = g->SWidth, sh = g->SHeight;
    Downscaler s(sw, sh, box);
    bool drawn = false;
    // The first frame on the logical screen, composed a row at a time; rows it does not cover
    // are transparent.
    walk(g.get(), true, [&](const GifImageDesc& d, const std::vector<GifPixelType>& px, int transparent) {
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : g->SColorMap;
        std::vector<std::uint8_t> row(std::size_t(sw) * 4);
        for (int cy = 0; cy < sh; ++cy) {
            int y = cy - d.Top;
            if (!map || y < 0 || y >= d.Height) {
                s.blank_row();
                continue;
            }
            // The buffer is shared by all rows and skipped pixels are not written, so old pixels
            // would otherwise show through.
            std::fill(row.begin(), row.end(), 0);
            for (int x = 0; x < d.Width; ++x) {
                int cx = d.Left + x;
                if (cx < 0 || cx >= sw) continue;
                int idx = px[std::size_t(y) * d.Width + x];
                // Indexes past the palette's end stay transparent rather than reading outside
                // Colors.
                if (idx == transparent || idx >= map->ColorCount) continue;
                auto& c = map->Colors[idx];
                std::uint8_t* o = row.data() + std::size_t(cx) * 4;
                o[0] = c.Red;
                o[1] = c.Green;
                o[2] = c.Blue;
                o[3] = 255;
            }
            s.row(row.data());
        }
        drawn = true;
    });
    if (!drawn) throw DecodeError("the GIF has no frame");
    return s.finish();
}

}  // namespace quietfile::engine::image
