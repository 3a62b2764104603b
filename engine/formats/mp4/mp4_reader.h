// The MP4 / QuickTime metadata reader: the movie header's creation time, user-data text atoms,
// 3GPP location boxes and the item lists of iTunes-style and keyed ("mdta") metadata boxes.
// `_inspect_mp4` itself is declared in mp4.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/findings.h"
#include "engine/core/rows.h"
#include "engine/formats/mp4/mp4_boxes.h"
#include "engine/metadata/xmp_reader.h"

namespace quietfile::engine {

// Seconds between 1904-01-01 00:00:00 UTC, the container's time origin, and the Unix epoch.
inline constexpr std::int64_t MP4_EPOCH_TO_UNIX = 2'082'844'800;

struct MetaLabel {
    std::string_view group;
    std::string_view label;
};

// User-data atoms and iTunes item codes that are shown, in lookup order.
inline constexpr LabelRow<FourCC> UDTA_MAP[] = {
    {fourcc("\xA9xyz"), GROUP_LOCATION, N_("GPS location")},
    {fourcc("\xA9mak"), GROUP_DEVICE, N_("Device make")},
    {fourcc("\xA9mod"), GROUP_DEVICE, N_("Device model")},
    {fourcc("\xA9swr"), GROUP_DEVICE, N_("Software")},
    {fourcc("\xA9too"), GROUP_DEVICE, N_("Software")},
    {fourcc("\xA9"
            "enc"),
     GROUP_DEVICE, N_("Software")},
    {fourcc("\xA9"
            "day"),
     GROUP_TIMESTAMPS, N_("Creation date")},
    {fourcc("\xA9"
            "ART"),
     GROUP_IDENTITY, N_("Author / artist")},
    {fourcc("\xA9"
            "aut"),
     GROUP_IDENTITY, N_("Author / artist")},
    {fourcc("\xA9wrt"), GROUP_IDENTITY, N_("Composer")},
    {fourcc("\xA9"
            "cpy"),
     GROUP_IDENTITY, N_("Copyright")},
    {fourcc("cprt"), GROUP_IDENTITY, N_("Copyright")},
    {fourcc("\xA9nam"), GROUP_OTHER, N_("Title")},
    {fourcc("\xA9"
            "alb"),
     GROUP_OTHER, N_("Albumname")},
    {fourcc("\xA9"
            "des"),
     GROUP_OTHER, N_("Description")},
    {fourcc("\xA9"
            "cmt"),
     GROUP_OTHER, N_("Description")},
    {fourcc("\xA9gen"), GROUP_OTHER, N_("Genre")},
    {fourcc("aART"), GROUP_IDENTITY, N_("Author / artist")},
};

// Keyed-metadata name endings that are shown, tried in order after the location rule.
inline constexpr LabelRow<> MDTA_MAP[] = {
    {".make", GROUP_DEVICE, N_("Device make")},
    {".model", GROUP_DEVICE, N_("Device model")},
    {".software", GROUP_DEVICE, N_("Software")},
    {".creationdate", GROUP_TIMESTAMPS, N_("Creation date")},
    {".author", GROUP_IDENTITY, N_("Author / artist")},
    {".artist", GROUP_IDENTITY, N_("Author / artist")},
    {".copyright", GROUP_IDENTITY, N_("Copyright")},
    {".title", GROUP_OTHER, N_("Title")},
    {".description", GROUP_OTHER, N_("Description")},
};

// Shown as written: the page does not translate it.
inline constexpr std::string_view LOCI_VALUE = "location data present (3GPP loci)";

// Times of a movie, track or media header ("mvhd", "tkhd", "mdhd").
struct HeaderTimes {
    std::uint64_t created = 0;
    std::uint64_t modified = 0;
};
// The two times of a header payload [ps, pe) by its version; nothing when it is shorter than 20
// bytes.
std::optional<HeaderTimes> header_times(ByteSpan buf, std::size_t ps, std::size_t pe);
// _mp4_time, limited to times a real recording can carry (1971 to 2099).
std::string header_time_text(std::uint64_t seconds);

// Mac OS Roman text as UTF-8.
std::string decode_mac_roman(ByteSpan b);
// One user-data text run by its language code: a byte-order mark chooses UTF-8 or UTF-16;
// otherwise Macintosh language codes (below 0x400) mean Mac Roman and packed ISO codes UTF-8.
std::string decode_udta_run(ByteSpan text, std::uint16_t language);

// The first value of one XMP property (uri, local) of a packet's properties, as
// metadata::xmp_values gives them; empty when absent.
std::string xmp_property(const std::vector<metadata::XmpValue>& props, std::string_view uri,
                         std::string_view local);
// Appends the findings of one XMP packet (UTF-8, UTF-16 or UTF-32).
void _inspect_xmp(ByteSpan packet, std::vector<Field>& fields);
// Whether a packet mentions location (metadata::xmp_mentions_location).
bool xmp_has_location(ByteSpan packet);

// "YYYY-MM-DD HH:MM:SS UTC" for a container time; empty for 0, before 1971 or past year 9999.
std::string _mp4_time(std::uint64_t seconds);
// The texts of one user-data atom's payload: text runs, a nested "data" box, or bare text.
std::vector<std::string> _udta_texts(ByteSpan payload);
// The value of the first usable "data" box in an item payload, as text; empty when none.
std::string _ilst_data_text(ByteSpan payload);
// Group and label for a keyed-metadata name, or nothing when the key is not shown.
std::optional<MetaLabel> _classify_mdta(std::string_view key);

// Append the findings of one metadata box / one user-data box with payload [ps, pe).
void _inspect_meta(ByteSpan buf, std::size_t ps, std::size_t pe, std::vector<Field>& fields);
void _inspect_udta(ByteSpan buf, std::size_t ps, std::size_t pe, std::vector<Field>& fields);
// The findings of a loaded movie box (the first "moov" box in `moov`); throws Unreadable when
// there is none.
std::vector<Field> inspect_moov(ByteSpan moov);
// Appends the findings of one loaded top-level "meta" box or XMP "uuid" box (header included).
void inspect_top_box(ByteSpan box, std::vector<Field>& fields);

}  // namespace quietfile::engine
