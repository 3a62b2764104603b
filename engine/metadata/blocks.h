// Readers and filters of the metadata blocks that many formats carry: IPTC-IIM datasets,
// Photoshop image resources and XMP packets (as photos, PDF pictures and movies hold them).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/io/bytes.h"

namespace quietfile::engine::metadata {

// IPTC-IIM datasets of record 2 that location-only cleaning removes: the four location names
// (city, sub-location, province/state, country) and the three location codes (country code,
// content location code and content location name).
inline constexpr std::uint8_t IPTC_LOCATION_DS[] = {90, 92, 95, 101, 100, 26, 27};

// The Photoshop segment payload without the IPTC location datasets, or nothing when no
// resource is left.
std::optional<Bytes> iptc_filter_location(ByteSpan app13);
// An IPTC-NAA block without the record-2 location datasets.
Bytes iptc_filter_datasets(ByteSpan iptc);

// The header an EXIF block carries before its TIFF structure (in a JPEG's APP1, a PNG's eXIf
// chunk, a HEIF item or a Photoshop resource), and the headers of a JPEG's XMP segments.
inline constexpr std::string_view EXIF_SIGNATURE{"Exif\0\0", 6};
inline constexpr std::string_view XMP_SIGNATURE{"http://ns.adobe.com/xap/1.0/\0", 29};
inline constexpr std::string_view XMP_EXT_SIGNATURE{"http://ns.adobe.com/xmp/extension/\0", 35};

inline constexpr std::string_view PHOTOSHOP_SIGNATURE{"Photoshop 3.0\0", 14};
inline constexpr std::uint16_t PSD_IPTC_RESOURCE = 0x0404;

struct IptcDataset {
    std::uint8_t record = 0;
    std::uint8_t number = 0;
    ByteSpan data;
};

// Datasets in file order; the walk ends quietly at the first malformed dataset.
std::vector<IptcDataset> read_iptc(ByteSpan block);

struct PsdResource {
    std::uint16_t id = 0;
    ByteSpan name_field;  // length byte, name and pad, as stored
    ByteSpan data;        // without its pad
};

inline constexpr std::uint16_t PSD_VERSION_INFO = 0x0421;
// Photoshop's copies of the EXIF block (two forms); its copy of the XMP packet is
// PSD_XMP_RESOURCE.
inline constexpr std::uint16_t PSD_EXIF_RESOURCE = 0x0422, PSD_EXIF3_RESOURCE = 0x0423;

// Text that carries no character set of its own: UTF-8 when it is valid UTF-8, else Latin-1,
// so that no byte turns into a replacement character.
std::string text_utf8_or_latin1(ByteSpan b);

// Whether an IPTC block declares UTF-8 (dataset 1:90 holding ESC % G).
bool iptc_declares_utf8(ByteSpan iptc);
// A dataset's text: UTF-8 when declared, otherwise UTF-8 when it is valid and Latin-1 when not.
std::string iptc_text(ByteSpan value, bool utf8_declared);

// Takes the IPTC location datasets out of a TIFF's IPTC tag (33723) and Photoshop tag (34377)
// values in place, in every directory of the main chain: the kept datasets move up and the
// freed bytes at the end are zeroed, so no offset changes. Returns true when anything changed.
bool tiff_iptc_location_in_place(std::span<std::uint8_t> tiff);

// The writer and reader names of a Photoshop version-info resource (0x0421), when present.
std::vector<std::string> psd_version_names(ByteSpan data);

// Resources of a block of image resources (no signature); the walk ends at the first
// malformed block.
std::vector<PsdResource> read_psd_resources(ByteSpan resources);
// The IPTC-NAA block of a Photoshop segment payload (signature first), when there is one.
std::optional<ByteSpan> psd_iptc_block(ByteSpan app13);

// ---- XMP

inline constexpr std::uint16_t PSD_XMP_RESOURCE = 0x0424;

// The packet of a JPEG APP1 payload that starts with the XMP header, which some writers end
// with a space before its NUL.
std::optional<ByteSpan> jpeg_xmp_packet(ByteSpan app1);

// One part of a JPEG's extended XMP: header, the 32-character GUID of the whole extension, its
// full length and this part's offset, then the part.
struct XmpExtensionPart {
    std::string guid;
    std::uint32_t full_length = 0;
    std::uint32_t offset = 0;
    ByteSpan data;
};
std::optional<XmpExtensionPart> jpeg_xmp_extension_part(ByteSpan app1);
// The GUID that a main packet names for its extension (xmpNote:HasExtendedXMP); empty if none.
std::string xmp_extension_guid(ByteSpan main_packet);
// The GUID that an extension's content gives it: its MD5 digest in upper-case hex.
std::string xmp_extension_guid_for(ByteSpan extension);
// The extension with that GUID assembled from the APP1 payloads; nothing when no part of it is
// there, its length is past MAX_XMP_PACKET, or a part lies outside it. Parts that are missing
// leave the rest of the extension out from the first gap on.
std::optional<Bytes> assemble_xmp_extension(const std::vector<ByteSpan>& app1_payloads,
                                            std::string_view guid);

// The XMP packets of a block of Photoshop image resources (no signature).
std::vector<ByteSpan> psd_xmp_packets(ByteSpan resources);

// Whether a tag's name (upper case) says it holds a place or a position: LOCATION, or a name
// with GPS, LATITUDE or LONGITUDE in it, as recorders and taggers write them.
bool is_location_tag_key(std::string_view upper_key);

// Whether a packet mentions location, by its text alone: "GPS" or "gps" anywhere, or one of the
// XMP location properties (city, state, country, location created or shown).
bool xmp_mentions_location(ByteSpan packet);

// Location-only cleaning of one packet. An edited packet keeps the source's size exactly (white
// space fills the place of what was removed, inside the packet wrapper), so that a container
// can take it in place; a packet that cannot be read safely and may hold location is dropped.
enum class XmpEdit { Unchanged, Edited, Drop };
struct XmpCleaned {
    XmpEdit edit = XmpEdit::Unchanged;
    Bytes packet;  // Edited only
};
XmpCleaned xmp_without_location(ByteSpan packet);
// The same in place: an edited packet is written over the source; one to drop becomes an empty
// packet of the same size. True when the bytes changed.
bool xmp_clean_in_place(std::span<std::uint8_t> packet);
// Every XMP resource of a block of Photoshop image resources (no signature), cleaned in place.
bool psd_xmp_clean_in_place(std::span<std::uint8_t> resources);
// The XMP of every page of a TIFF (tag 700 and the Photoshop resources of tag 34377), cleaned
// in place.
void xmp_clean_tiff_in_place(std::span<std::uint8_t> tiff);

// Location-only cleaning of a JPEG's APP1 payloads, one result for each payload given, in
// order: the main packet and the extension parts are edited at their sizes (so every part keeps
// its offset), or dropped; other payloads stay Unchanged.
struct XmpSegmentEdit {
    XmpEdit edit = XmpEdit::Unchanged;
    Bytes payload;  // Edited only
};
std::vector<XmpSegmentEdit> jpeg_xmp_without_location(const std::vector<ByteSpan>& app1_payloads);

}  // namespace quietfile::engine::metadata
