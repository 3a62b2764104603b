// Turning the metadata blocks of a photo into findings.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/findings.h"
#include "engine/formats/image/tiff_ifd.h"

namespace quietfile::engine {

// A GPS directory's latitude and longitude in signed decimal degrees, or nothing.
std::optional<std::pair<double, double>> _gps_decimal(const image::TiffView& v, const image::TiffIfd& gps);
// An EXIF UserComment value as text, decoded by its 8-byte character-code prefix.
std::string _decode_user_comment(ByteSpan v);

namespace image {

// A number in general form: six significant digits, trailing zeros dropped, exponent form for
// exponents below -4 or from 6 on.
std::string general_number(double v);

// Findings of an EXIF block (a TIFF structure): GPS, then the primary and EXIF directory tags.
void exif_findings(ByteSpan tiff, std::vector<Field>& out);
// Findings of an IPTC-NAA block, in file order.
void iptc_findings(ByteSpan iptc, std::vector<Field>& out);
// Findings of an XMP packet.
void xmp_findings(ByteSpan packet, std::vector<Field>& out);
// A PNG text entry's finding, when its keyword is one that is revealed.
void png_text_finding(std::string_view keyword, std::string_view text, std::vector<Field>& out);

}  // namespace image
}  // namespace quietfile::engine
