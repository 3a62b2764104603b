// Readers and filters of the metadata blocks that several image formats share: IPTC-IIM
// datasets, Photoshop image resources and XMP packets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/io/bytes.h"

namespace quietfile::engine {

// IPTC-IIM datasets of record 2 that location-only cleaning removes: the four location names
// (city, sub-location, province/state, country) and the three location codes (country code,
// content location code and content location name).
inline constexpr std::uint8_t IPTC_LOCATION_DS[] = {90, 92, 95, 101, 100, 26, 27};

// The Photoshop segment payload without the IPTC location datasets, or nothing when no
// resource is left.
std::optional<Bytes> _iptc_filter_location(ByteSpan app13);
// An IPTC-NAA block without the record-2 location datasets.
Bytes _iptc_filter_datasets(ByteSpan iptc);

namespace image {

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

// Resources of a block of image resources (no signature); the walk ends at the first
// malformed block.
std::vector<PsdResource> read_psd_resources(ByteSpan resources);
// The IPTC-NAA block of a Photoshop segment payload (signature first), when there is one.
std::optional<ByteSpan> psd_iptc_block(ByteSpan app13);

// The two XMP items of the findings; empty when absent.
std::string xmp_creator(ByteSpan packet);
std::string xmp_creator_tool(ByteSpan packet);

// Whether a packet mentions location: "GPS" or "gps" anywhere, or one of the XMP location
// properties (city, state, country, location created or shown).
bool xmp_mentions_location(ByteSpan packet);

}  // namespace image
}  // namespace quietfile::engine
