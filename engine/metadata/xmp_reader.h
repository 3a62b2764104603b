// A bounded, tolerant reader of XMP packets: a small XML tokenizer that keeps where each element
// and attribute sits in the packet, and the RDF reading of its properties (simple values, arrays
// and structures) with namespaces resolved by URI.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/metadata/limits.h"

namespace quietfile::engine::metadata {

inline constexpr std::string_view NS_RDF = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr std::string_view NS_XML = "http://www.w3.org/XML/1998/namespace";
inline constexpr std::string_view NS_META = "adobe:ns:meta/";
inline constexpr std::string_view NS_DC = "http://purl.org/dc/elements/1.1/";
inline constexpr std::string_view NS_XMP = "http://ns.adobe.com/xap/1.0/";
inline constexpr std::string_view NS_XMP_MM = "http://ns.adobe.com/xap/1.0/mm/";
inline constexpr std::string_view NS_XMP_RIGHTS = "http://ns.adobe.com/xap/1.0/rights/";
inline constexpr std::string_view NS_XMP_NOTE = "http://ns.adobe.com/xmp/note/";
inline constexpr std::string_view NS_XMP_DM = "http://ns.adobe.com/xmp/1.0/DynamicMedia/";
inline constexpr std::string_view NS_PHOTOSHOP = "http://ns.adobe.com/photoshop/1.0/";
inline constexpr std::string_view NS_TIFF = "http://ns.adobe.com/tiff/1.0/";
inline constexpr std::string_view NS_EXIF = "http://ns.adobe.com/exif/1.0/";
inline constexpr std::string_view NS_EXIF_EX = "http://cipa.jp/exif/1.0/";
inline constexpr std::string_view NS_AUX = "http://ns.adobe.com/exif/1.0/aux/";
inline constexpr std::string_view NS_CRS = "http://ns.adobe.com/camera-raw-settings/1.0/";
inline constexpr std::string_view NS_LR = "http://ns.adobe.com/lightroom/1.0/";
inline constexpr std::string_view NS_IPTC_CORE = "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/";
inline constexpr std::string_view NS_PDF = "http://ns.adobe.com/pdf/1.3/";
inline constexpr std::string_view NS_ST_EVT = "http://ns.adobe.com/xap/1.0/sType/ResourceEvent#";
inline constexpr std::string_view NS_IPTC_EXT = "http://iptc.org/std/Iptc4xmpExt/2008-02-29/";
// Photo Mechanic's own properties, some of which repeat the shot's place.
inline constexpr std::string_view NS_PHOTO_MECHANIC = "http://ns.camerabits.com/photomechanic/1.0/";
// Darwin Core, which naturalists' and museums' tools write for where a specimen was seen.
inline constexpr std::string_view NS_DWC = "http://rs.tdwg.org/dwc/terms/";
// The Darwin Core terms that place a record: its Location structure and the terms it holds.
inline constexpr std::string_view DWC_LOCATION_TERMS[] = {"Location",
                                                          "locationID",
                                                          "higherGeographyID",
                                                          "higherGeography",
                                                          "continent",
                                                          "waterBody",
                                                          "islandGroup",
                                                          "island",
                                                          "country",
                                                          "countryCode",
                                                          "stateProvince",
                                                          "county",
                                                          "municipality",
                                                          "locality",
                                                          "verbatimLocality",
                                                          "locationAccordingTo",
                                                          "locationRemarks",
                                                          "verbatimCoordinates",
                                                          "verbatimCoordinateSystem",
                                                          "verbatimSRS",
                                                          "geodeticDatum",
                                                          "coordinateUncertaintyInMeters",
                                                          "coordinatePrecision",
                                                          "pointRadiusSpatialFit",
                                                          "footprintWKT",
                                                          "footprintSRS",
                                                          "georeferencedBy",
                                                          "georeferencedDate",
                                                          "georeferenceProtocol",
                                                          "georeferenceSources",
                                                          "georeferenceRemarks",
                                                          "minimumElevationInMeters",
                                                          "maximumElevationInMeters",
                                                          "verbatimElevation",
                                                          "minimumDepthInMeters",
                                                          "maximumDepthInMeters",
                                                          "verbatimDepth",
                                                          "verticalDatum"};

struct XmlName {
    std::string uri;  // resolved namespace; a well-known prefix left undeclared still resolves
    std::string prefix;
    std::string local;
};

struct XmlAttr {
    XmlName name;
    std::string value;               // entities decoded, at most MAX_XMP_VALUE bytes
    std::size_t begin = 0, end = 0;  // from the white space before the name to past the quote
};

struct XmlElement {
    static constexpr std::size_t NONE = std::size_t(-1);
    XmlName name;
    std::vector<XmlAttr> attrs;  // namespace declarations left out
    std::vector<std::size_t> children;
    std::size_t parent = NONE;
    std::string text;                // character data directly inside, decoded and bounded
    std::size_t begin = 0, end = 0;  // from '<' to past the end tag (or the "/>")
};

struct XmlDoc {
    std::vector<XmlElement> elements;  // in document order: a parent before its children
    std::vector<std::size_t> roots;
    // Every element closed, no syntax error and no limit reached: only such a packet is edited.
    bool complete = false;
    std::size_t root_end = 0;  // past the last top-level element
};

// Reads as much of the packet as is well formed; never throws on content. The packet is UTF-8
// text (see xmp_utf8).
XmlDoc parse_xml(std::string_view packet);

// How a packet's characters are stored: by its byte-order mark, or without one by where the NUL
// bytes of its first character ("<") fall, as XMP packets are told apart. Anything else is UTF-8.
enum class XmpEncoding { Utf8, Utf16Be, Utf16Le, Utf32Be, Utf32Le };
XmpEncoding xmp_encoding(std::span<const std::uint8_t> packet);
// The packet as UTF-8 text: a UTF-8 packet as stored (byte for byte, so that offsets into it
// are offsets into the packet), a UTF-16 or UTF-32 one decoded without its byte-order mark,
// every invalid unit becoming U+FFFD. Empty for a packet past MAX_XMP_PACKET.
std::string xmp_utf8(std::span<const std::uint8_t> packet);

// One property of a packet (or a field of a structure, or an item of an array).
struct XmpValue {
    enum Kind { Simple, Array, Struct } kind = Simple;
    std::string uri, local;  // empty for array items
    std::string text;
    std::vector<XmpValue> items;  // array items or structure fields, in file order
};

// The top-level properties: the attributes and property elements of every rdf:Description, and
// property elements that a fragment holds outside one.
std::vector<XmpValue> xmp_properties(const XmlDoc& doc);
// Display text: a simple value trimmed, an array's items joined by ", " (structures by "; "), a
// structure's fields joined by ", ".
std::string xmp_display(const XmpValue& v);

// Every value of the top-level properties named (uri, local), in file order and each once: a
// simple value's text, each item of an array (a structure item shown by xmp_display) and a
// structure by xmp_display, each trimmed; empty values are left out.
std::vector<std::string> xmp_values(const std::vector<XmpValue>& props, std::string_view uri,
                                    std::string_view local);
// A structure's field (uri, local), or null.
const XmpValue* xmp_field(const XmpValue& v, std::string_view uri, std::string_view local);

// Whether a property or field name, in any namespace, carries location: a GPS value, a latitude,
// longitude or altitude, the IPTC and Photoshop location names, and the location structures.
bool xmp_is_location(std::string_view uri, std::string_view local);

}  // namespace quietfile::engine::metadata
