// Turning metadata blocks (EXIF, IPTC, XMP) into findings.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/findings.h"
#include "engine/metadata/tiff_ifd.h"

namespace quietfile::engine::metadata {

// A GPS directory's latitude and longitude in signed decimal degrees, or nothing.
std::optional<std::pair<double, double>> gps_decimal(const TiffView& v, const TiffIfd& gps);
// An EXIF UserComment value as text, decoded by its 8-byte character-code prefix.
std::string decode_user_comment(ByteSpan v);

// A number in general form: six significant digits, trailing zeros dropped, exponent form for
// exponents below -4 or from 6 on.
std::string general_number(double v);

// Findings of an EXIF block (a TIFF structure): GPS, then the primary and EXIF directory tags.
void exif_findings(ByteSpan tiff, std::vector<Field>& out);
// Findings of an IPTC-NAA block, in file order.
void iptc_findings(ByteSpan iptc, std::vector<Field>& out);
// Findings of an XMP packet.
void xmp_findings(ByteSpan packet, std::vector<Field>& out);

}  // namespace quietfile::engine::metadata
