// Content credentials: the signed manifest store (a JUMBF superbox) that photo and video editors,
// cameras and generators embed to record who made a picture, with which software, what was
// done to it and from which pictures. Its findings and whether it holds a location, for every
// container that carries one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/core/findings.h"
#include "engine/io/bytes.h"

namespace quietfile::engine::metadata {

// The type UUID of an ISO-BMFF `uuid` box that holds a manifest store, and the type UUID that a
// manifest store's description box carries ("c2pa" and the JUMBF suffix).
inline constexpr std::uint8_t C2PA_BOX_UUID[16] = {0xd8, 0xfe, 0xc3, 0xd6, 0x1b, 0x0e, 0x48, 0x3c,
                                                   0x92, 0x97, 0x58, 0x28, 0x77, 0xec, 0x48, 0x81};
inline constexpr std::uint8_t C2PA_STORE_UUID[16] = {0x63, 0x32, 0x70, 0x61, 0x00, 0x11, 0x00, 0x10,
                                                     0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Findings of a manifest store given as one `jumb` box: the software that signed each manifest,
// creators and identities, locations, each recorded edit, ingredients and their pictures.
std::vector<Field> c2pa_fields(ByteSpan jumbf);
// Whether the store holds a location. A store that cannot be read is taken to hold one, since
// it is signed and can only be kept or dropped whole.
bool c2pa_has_location(ByteSpan jumbf);
// Whether `jumbf` is a `jumb` box whose description names a manifest store.
bool is_c2pa_store(ByteSpan jumbf);

// ---- ISO base-media files (HEIF, MP4): a top-level `uuid` box of type C2PA_BOX_UUID (version
// and flags, a NUL-ended purpose, for a "manifest" an 8-byte offset, then the store), or a
// top-level `jumb` box that is the store itself.

// The store a whole top-level box (header included) holds, when it is one of those.
std::optional<ByteSpan> bmff_manifest_store(ByteSpan box);
// The stores of a file's top-level boxes, in file order.
std::vector<ByteSpan> bmff_manifest_stores(ByteSpan file);

// Turns every top-level manifest box of `file` that holds a location into a "free" box of the
// same size with a zeroed payload, in place; true when one was.
bool bmff_free_located_manifests(std::span<std::uint8_t> file);

// ---- JPEG: APP11 segments carry JUMBF boxes split into packets: "JP", the box instance
// number, the packet's sequence number (from 1), then the box header (repeated in every packet)
// and the packet's share of the box.

// Whether an APP11 payload is a JUMBF packet.
bool is_jpeg_jumbf_packet(ByteSpan app11);
struct JpegJumbfBox {
    std::uint16_t instance = 0;
    Bytes box;  // the whole box, header included
};
// The boxes of a JPEG's APP11 payloads, each joined from its packets in sequence order. A box
// whose packets leave a gap, disagree on its header, or pass MAX_JUMBF_BYTES is left out.
std::vector<JpegJumbfBox> jpeg_jumbf_boxes(const std::vector<ByteSpan>& app11_payloads);
// The box instance number of a JUMBF packet.
std::uint16_t jpeg_jumbf_instance(ByteSpan app11);

}  // namespace quietfile::engine::metadata
