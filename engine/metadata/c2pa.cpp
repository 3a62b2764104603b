// Content credentials: the manifest store is walked as a JUMBF tree; each statement (CBOR or
// JSON) is turned into one JSON tree so that the rows below read both alike.
#include "engine/metadata/c2pa.h"

#include <algorithm>
#include <cstring>
#include <map>

#include <nlohmann/json.hpp>

#include "engine/io/iso_boxes.h"
#include "engine/io/jpeg_segments.h"
#include "engine/metadata/blocks.h"
#include "engine/metadata/cbor.h"
#include "engine/metadata/exif_lenient.h"
#include "engine/metadata/findings.h"
#include "engine/metadata/json_scan.h"
#include "engine/metadata/jumbf.h"
#include "engine/metadata/limits.h"
#include "engine/metadata/tiff_ifd.h"

namespace quietfile::engine::metadata {

using nlohmann::json;

namespace {

// ---- statements as JSON trees

json from_cbor(const CborItem& c) {
    // The recursion carries no depth check of its own, because cbor_decode has already refused
    // input nested deeper than MAX_CBOR_DEPTH.
    switch (c.type) {
        case CborItem::Type::Unsigned:
            return json(c.number);
        case CborItem::Type::Negative:
            // A negative is stored as n and means -1 - n, so a number of 9 becomes -10. The
            // largest n accepted, INT64_MAX, gives exactly INT64_MIN; a larger one does not fit a
            // signed 64-bit integer and becomes null.
            return c.number <= std::uint64_t(INT64_MAX) ? json(-1 - std::int64_t(c.number)) : json(nullptr);
        case CborItem::Type::Text:
            return json(c.data);
        case CborItem::Type::Float:
            return json(c.real);
        case CborItem::Type::Tag:
            // The tag number is dropped and the tagged content takes its place, so a tagged date
            // string reads like a plain one.
            return c.items.empty() ? json(nullptr) : from_cbor(c.items.front());
        case CborItem::Type::Array: {
            json a = json::array();
            for (auto& i : c.items) a.push_back(from_cbor(i));
            return a;
        }
        case CborItem::Type::Map: {
            json m = json::object();
            // Keys sit at even indexes with their values right behind them, hence the step of two.
            for (std::size_t i = 0; i + 1 < c.items.size(); i += 2) {
                auto& k = c.items[i];
                // JSON objects need text keys, so an unsigned key 7 becomes "7".
                std::string key = k.is_text() ? k.data : std::to_string(k.number);
                // A repeated key overwrites the earlier value here, whereas CborItem::get returns
                // the first match.
                m[key] = from_cbor(c.items[i + 1]);
            }
            return m;
        }
        case CborItem::Type::Simple:
            // 20 and 21 are the CBOR codes for false and true; null, undefined and other simple
            // values become null.
            return c.number == 20 ? json(false) : c.number == 21 ? json(true) : json(nullptr);
        case CborItem::Type::Bytes:
            break;  // signatures, hashes: nothing to show
    }
    return json(nullptr);
}

}  // namespace

namespace {

// The statement a superbox holds: its CBOR or JSON content box.
std::optional<json> statement(const JumbfSuperbox& box) {
    // CBOR is tried first. If that box exists but does not decode, control falls through to the
    // JSON box. With neither, the callers skip the statement.
    if (auto* c = box.content("cbor"))
        if (auto d = cbor_decode(c->payload)) return from_cbor(d->item);
    if (auto* c = box.content("json")) return bounded_json(as_chars(c->payload));
    return std::nullopt;
}

// The type is tested first because get_ref throws on a type mismatch. Anything but a string gives
// "", which Out::add drops.
std::string text(const json& j) { return j.is_string() ? decode_utf8(j.get_ref<const std::string&>()) : ""; }

// A person, organisation or place as written: a name, an object with a name, or a list of them.
std::string name_of(const json& j) {
    if (j.is_string()) return text(j);
    if (j.is_object()) {
        // The keys are tried in this order and the first that yields a non-empty name wins, so
        // {"name": "", "address": {"name": "Oslo"}} gives "Oslo".
        for (auto key : {"name", "@id", "address", "location"})
            if (auto it = j.find(key); it != j.end())
                if (auto n = name_of(*it); !n.empty()) return n;
        return "";
    }
    if (j.is_array()) {
        std::string out;
        for (auto& i : j) {
            auto n = name_of(i);
            // Entries without a name are skipped before the separator is added, so ["Ann", 5,
            // {"name": "Bo"}] gives "Ann, Bo" with no empty place between.
            if (n.empty()) continue;
            if (!out.empty()) out += ", ";
            out += n;
        }
        return out;
    }
    return "";
}

// The value goes through name_of, so a member may be a string, an object with a name or a list of
// them. A missing member, a number or a non-object j gives "".
std::string member_text(const json& j, const char* key) {
    if (!j.is_object()) return "";
    auto it = j.find(key);
    return it == j.end() ? "" : name_of(*it);
}

// substr shortens its count to the text that is there, so a text shorter than the prefix compares
// unequal instead of failing.
bool starts(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Collects rows into the caller's vector, which it holds by reference, so that vector must outlive
// it.
struct Out {
    std::vector<Field>& fields;
    void add(std::string_view group, std::string_view key, const std::string& value) {
        // Empty values are dropped here, which lets the row functions pass on whatever they looked
        // up without testing it first.
        if (!value.empty()) fields.push_back(_field(group, key, value));
    }
};

// The software of a claim: its generator line and the names and versions of its generator info.
void claim_rows(const json& claim, Out& out) {
    out.add(GROUP_DEVICE, N_("Software"), member_text(claim, "claim_generator"));
    auto it = claim.find("claim_generator_info");
    if (it == claim.end()) return;
    // A single object is wrapped in an array so that one loop serves both forms. {"name": "Tool",
    // "version": "2.1"} gives the row "Tool 2.1".
    json list = it->is_array() ? *it : json::array({*it});
    for (auto& g : list) {
        std::string name = member_text(g, "name");
        std::string version = member_text(g, "version");
        out.add(GROUP_DEVICE, N_("Software"), version.empty() ? name : name + " " + version);
    }
    out.add(GROUP_HISTORY, N_("Original file name"), member_text(claim, "dc:title"));
}

// An edit step in plain words: what was done, with which software, when.
void action_rows(const json& j, Out& out) {
    auto it = j.find("actions");
    if (it == j.end() || !it->is_array()) return;
    for (auto& a : *it) {
        std::string what = member_text(a, "action");
        // The five characters of "c2pa." are cut off and underscores become spaces, so
        // "c2pa.color_adjustments" reads "color adjustments". Actions with another prefix keep it.
        if (starts(what, "c2pa.")) what = what.substr(5);
        std::replace(what.begin(), what.end(), '_', ' ');
        std::string value = what;
        for (auto* key : {"softwareAgent", "when"}) {
            std::string part = member_text(a, key);
            // key[0] == 's' picks out softwareAgent. When that is an object, member_text has
            // returned just its name, so the version is added here; a plain string is already
            // complete.
            if (auto sw = a.find(key); key[0] == 's' && sw != a.end() && sw->is_object()) {
                std::string version = member_text(*sw, "version");
                if (!version.empty()) part += " " + version;
            }
            // The separator goes in front of a part when something precedes it, giving for example
            // "opened · Tool 2.1 · 2024-03-01".
            if (!part.empty()) value += (value.empty() ? "" : " · ") + part;
        }
        out.add(GROUP_HISTORY, N_("Edit step"), value);
        // The source type is a path-like identifier of which the last segment is shown. Without a
        // slash, rfind returns npos, npos + 1 wraps to 0 and the whole text is kept.
        if (auto src = member_text(a, "digitalSourceType"); !src.empty())
            out.add(GROUP_HISTORY, N_("Edit step"), src.substr(src.rfind('/') + 1));
    }
}

// The places of a schema.org statement: its named locations and geographic coordinates.
void place_rows(const json& j, Out& out, std::size_t depth = 0) {
    // The depth limit ends the recursion on places nested within places.
    if (!j.is_object() || depth > 8) return;
    for (auto key : {"contentLocation", "locationCreated", "spatialCoverage", "location"})
        if (auto it = j.find(key); it != j.end()) {
            out.add(GROUP_LOCATION, N_("Place name"), name_of(*it));
            // The place is searched again as a statement of its own, because its coordinates and
            // further places sit inside it and name_of does not report them.
            place_rows(*it, out, depth + 1);
        }
    if (auto geo = j.find("geo"); geo != j.end() && geo->is_object()) {
        // A coordinate may be written as a number or as text; both end up as text, and other types
        // count as absent.
        auto num = [&](const char* k) -> std::string {
            auto v = geo->find(k);
            if (v == geo->end()) return "";
            return v->is_number() ? general_number(v->get<double>()) : text(*v);
        };
        std::string la = num("latitude"), lo = num("longitude");
        // Both halves are needed for a row. The test is on the text and not on the value, so a
        // coordinate of zero on the equator still counts.
        if (!la.empty() && !lo.empty()) out.add(GROUP_LOCATION, N_("GPS coordinates"), la + ", " + lo);
    }
}

void creative_work_rows(const json& j, Out& out) {
    for (auto key : {"author", "creator"})
        if (auto it = j.find(key); it != j.end()) {
            // Each author gets a row of its own; passing the whole list to name_of would join them
            // into one.
            json list = it->is_array() ? *it : json::array({*it});
            for (auto& a : list) out.add(GROUP_IDENTITY, N_("Author"), name_of(a));
        }
    for (auto key : {"copyrightHolder", "copyrightNotice"})
        out.add(GROUP_IDENTITY, N_("Copyright"), member_text(j, key));
    place_rows(j, out);
}

// EXIF properties as JSON-LD ("exif:GPSLatitude": "39,21.102N").
void exif_rows(const json& j, Out& out) {
    if (!j.is_object()) return;
    std::string lat, lon;
    for (auto& [key, value] : j.items()) {
        std::string_view k = key;
        // The namespace prefix is cut at the first colon, so "exif:GPSLatitude" and a bare
        // "GPSLatitude" match the same branch below.
        if (auto colon = k.find(':'); colon != std::string_view::npos) k.remove_prefix(colon + 1);
        std::string v = value.is_number() ? general_number(value.get<double>()) : name_of(value);
        // These two exact matches must come before the "GPS" prefix test, which would otherwise
        // claim them. GPSLatitudeRef does not match exactly and becomes a "GPS data" row.
        if (k == "GPSLatitude")
            lat = v;
        else if (k == "GPSLongitude")
            lon = v;
        else if (starts(k, "GPS"))
            out.add(GROUP_LOCATION, N_("GPS data"), std::string(k) + ": " + v);
        else if (k == "Make")
            out.add(GROUP_DEVICE, N_("Camera make"), v);
        else if (k == "Model")
            out.add(GROUP_DEVICE, N_("Camera model"), v);
        else if (k == "BodySerialNumber" || k == "SerialNumber")
            out.add(GROUP_DEVICE, N_("Camera serial number"), v);
        else if (k == "LensModel")
            out.add(GROUP_DEVICE, N_("Lens model"), v);
        else if (k == "DateTimeOriginal")
            out.add(GROUP_TIMESTAMPS, N_("Date taken"), v);
        else if (k == "Artist")
            out.add(GROUP_IDENTITY, N_("Author / artist"), v);
        else if (k == "Copyright")
            out.add(GROUP_IDENTITY, N_("Copyright"), v);
    }
    // The halves are joined after the loop since the members may come in either order. One half is
    // enough for a row, and that row is what makes c2pa_has_location report a location.
    if (!lat.empty() || !lon.empty()) out.add(GROUP_LOCATION, N_("GPS coordinates"), lat + ", " + lon);
}

// The names an identity statement declares, wherever they sit in it.
void identity_names(const json& j, std::vector<std::string>& names, std::size_t depth = 0) {
    // Both limits are tested on entry. They bound the walk over a statement of unknown shape, and
    // names counts what earlier calls with the same vector have found.
    if (depth > 16 || names.size() > 16) return;
    if (j.is_object()) {
        for (auto& [key, value] : j.items()) {
            // A name key whose value is not a string is searched like any other member, so
            // {"name": {"display_name": "Ann"}} still yields "Ann".
            if ((key == "name" || key == "username" || key == "display_name") && value.is_string())
                names.push_back(text(value));
            else
                identity_names(value, names, depth + 1);
        }
    } else if (j.is_array()) {
        for (auto& i : j) identity_names(i, names, depth + 1);
    }
}

// The names in the statement an identity assertion signs: its signature is a COSE_Sign1
// structure (tag 18: protected header, unprotected header, payload, signature) whose payload
// holds the identities as JSON.
void signed_identity_names(const JumbfSuperbox& box, std::vector<std::string>& names) {
    auto* c = box.content("cbor");
    if (!c) return;
    auto outer = cbor_decode(c->payload);
    if (!outer) return;
    // The signature is a byte string that is itself CBOR, so it takes a second decode. cose has to
    // stay alive to the end, because body and payload point into it.
    auto* sig = outer->item.get("signature");
    if (!sig || sig->type != CborItem::Type::Bytes) return;
    auto cose = cbor_decode(as_bytes(sig->data));
    if (!cose) return;
    const CborItem* body = &cose->item;
    // The tag is optional: a tagged structure is unwrapped to its array and an untagged one is
    // used directly.
    if (body->type == CborItem::Type::Tag && !body->items.empty()) body = &body->items.front();
    if (body->type != CborItem::Type::Array || body->items.size() < 3) return;
    const CborItem& payload = body->items[2];
    // The payload is the third element. When the signature is detached this is null instead of
    // bytes, and there are no names to read.
    if (payload.type != CborItem::Type::Bytes) return;
    if (auto j = bounded_json(payload.data)) identity_names(*j, names);
}

// The picture an embedded-file superbox holds: its media type and size.
std::string picture_text(const JumbfSuperbox& box) {
    auto* data = box.content("bidb");
    if (!data) return "";
    std::string type;
    // The description starts with one byte of flags, followed by the media type up to a NUL. If
    // the NUL is missing, find returns the end and all the remaining bytes are taken as the type.
    if (auto* desc = box.content("bfdb"); desc && desc->payload.size() > 1) {
        auto rest = desc->payload.subspan(1);
        auto nul = std::find(rest.begin(), rest.end(), std::uint8_t(0));
        type = decode_utf8(rest.first(std::size_t(nul - rest.begin())));
    }
    std::string size = human_size(data->payload.size());
    return type.empty() ? size : type + ", " + size;
}

void assertion_rows(const JumbfSuperbox& a, Out& out) {
    const std::string& label = a.label;
    // Labels are compared by prefix because they can carry a version or a counter, as in
    // "c2pa.actions.v2". Thumbnails are handled before statement is called: they hold picture
    // data, and without a CBOR or JSON box the function would return early.
    if (starts(label, "c2pa.thumbnail.ingredient")) {
        out.add(GROUP_HISTORY, N_("Picture of the original"), picture_text(a));
        return;
    }
    if (starts(label, "c2pa.thumbnail.claim")) {
        out.add(GROUP_OTHER, N_("Thumbnail"), picture_text(a));
        return;
    }
    auto j = statement(a);
    if (!j) return;
    if (starts(label, "c2pa.actions")) {
        action_rows(*j, out);
    } else if (starts(label, "c2pa.ingredient")) {
        std::string title = member_text(*j, "dc:title");
        std::string format = member_text(*j, "dc:format");
        // With one of the two empty, the plain sum is the other one, so no stray brackets appear;
        // with both, the row reads like "a.jpg (image/jpeg)".
        out.add(GROUP_HISTORY, N_("Ingredient"),
                format.empty() || title.empty() ? title + format : title + " (" + format + ")");
    } else if (starts(label, "cai.location")) {
        // name_of covers a place given as text, a named object or a list. place_rows is the
        // fallback for a statement whose places and coordinates sit under schema.org keys.
        std::string place = name_of(*j);
        out.add(GROUP_LOCATION, N_("Place name"), place);
        if (place.empty()) place_rows(*j, out);
    } else if (starts(label, "stds.exif") || starts(label, "c2pa.exif")) {
        exif_rows(*j, out);
    } else if (starts(label, "stds.schema-org")) {
        creative_work_rows(*j, out);
    } else if (starts(label, "cawg.identity")) {
        std::vector<std::string> names;
        // Both calls fill the same vector, first from the assertion itself and then from its
        // signed payload. "present" is shown when neither found a name, so the assertion still
        // leaves a trace.
        identity_names(*j, names);
        signed_identity_names(a, names);
        if (names.empty()) out.add(GROUP_IDENTITY, N_("Identity assertion"), N_("present"));
        for (auto& n : names) out.add(GROUP_IDENTITY, N_("Identity assertion"), n);
    }
}

void manifest_rows(const JumbfSuperbox& m, Out& out, std::size_t depth) {
    for (auto& box : m.children) {
        if (box.label == "c2pa.claim" || box.label == "c2pa.claim.v2") {
            if (auto j = statement(box)) claim_rows(*j, out);
        } else if (box.label == "c2pa.assertions") {
            for (auto& a : box.children) assertion_rows(a, out);
        } else if (depth < 2 &&
                   std::equal(std::begin(C2PA_STORE_UUID), std::end(C2PA_STORE_UUID), box.uuid.begin())) {
            // A store nested in a manifest (an ingredient's own credentials).
            for (auto& inner : box.children) manifest_rows(inner, out, depth + 1);
        }
    }
}

bool store_uuid(const JumbfSuperbox& s) {
    // Either sign is enough: the type UUID or the label.
    return std::equal(std::begin(C2PA_STORE_UUID), std::end(C2PA_STORE_UUID), s.uuid.begin()) ||
           s.label == "c2pa";
}

// Whether a JPEG picture's EXIF block holds a GPS directory.
bool jpeg_has_gps(ByteSpan jpeg) {
    auto layout = walk_jpeg(jpeg, false);
    if (!layout) return false;
    for (auto& s : layout->segments) {
        // APP1 segments also carry other data such as XMP, so the signature is checked first; what
        // follows it is the TIFF structure.
        if (s.marker != M_APP1 || !starts_with(s.payload, EXIF_SIGNATURE)) continue;
        ByteSpan tiff = s.payload.subspan(EXIF_SIGNATURE.size());
        auto tree = read_exif_tree(tiff);
        // The second test covers a block whose directories are too damaged for the GPS entries to
        // show up in the tree.
        if ((tree.gps && !tree.gps->entries.empty()) || damaged_exif_has_location(tiff)) return true;
    }
    return false;
}

// Whether a picture kept in the store (a thumbnail of the claim or of an ingredient) carries GPS of
// its own.
bool thumbnail_has_gps(const JumbfSuperbox& box, std::size_t depth) {
    // This walks the whole tree, nested stores included, and so reaches pictures below the depth
    // at which manifest_rows stops.
    if (depth > MAX_JUMBF_DEPTH) return false;
    if (auto* data = box.content("bidb"); data && jpeg_has_gps(data->payload)) return true;
    for (auto& c : box.children)
        if (thumbnail_has_gps(c, depth + 1)) return true;
    return false;
}

// Text that places a statement somewhere, for a store whose statements are not all understood.
constexpr std::string_view LOCATION_MARKERS[] = {"GPSLatitude", "GPSLongitude",    "latitude",
                                                 "longitude",   "locationCreated", "contentLocation",
                                                 "cai.location"};

}  // namespace

bool is_c2pa_store(ByteSpan jumbf) {
    // The whole tree is parsed, so a store that read_jumbf cannot read gives false here even if it
    // begins like one.
    auto store = read_jumbf(jumbf);
    return store && store_uuid(*store);
}

std::vector<Field> c2pa_fields(ByteSpan jumbf) {
    std::vector<Field> fields;
    auto store = read_jumbf(jumbf);
    if (!store || !store_uuid(*store)) return fields;
    Out out{fields};
    // This row goes in as soon as the store is recognised, so an empty result means the store was
    // not readable or not a manifest store. c2pa_has_location relies on that.
    out.add(GROUP_HISTORY, N_("Content credentials"), N_("present"));
    for (auto& m : store->children) manifest_rows(m, out, 0);
    return fields;
}

// Runs from the parsed evidence to the crudest: location rows, then GPS inside the kept pictures,
// then a search of the raw bytes.
bool c2pa_has_location(ByteSpan jumbf) {
    auto fields = c2pa_fields(jumbf);
    if (fields.empty()) return true;
    for (auto& f : fields)
        if (f.group == GROUP_LOCATION) return true;
    if (auto store = read_jumbf(jumbf); store && thumbnail_has_gps(*store, 0)) return true;
    std::string_view raw = as_chars(jumbf);
    // The search catches statements that produced no location row, such as one under an unfamiliar
    // label. It errs towards true, as the word "latitude" in ordinary text is enough.
    return std::any_of(std::begin(LOCATION_MARKERS), std::end(LOCATION_MARKERS),
                       [&](std::string_view m) { return raw.find(m) != std::string_view::npos; });
}

// ---- ISO base-media boxes

std::optional<ByteSpan> bmff_manifest_store(ByteSpan box) {
    auto h = jumbf_box_header(box);
    if (!h) return std::nullopt;
    // The box type alone decides here; whether its description names a manifest store is left to
    // the functions that read it.
    if (h->type == "jumb") return box.first(h->size);
    if (h->type != "uuid") return std::nullopt;
    // The reader starts behind the box header. For a "manifest" the store begins after 16 bytes of
    // UUID, 4 of version and flags, 9 of purpose with its NUL and 8 of offset, 37 in all.
    ByteReader r(box.subspan(h->header, h->size - h->header));
    auto uuid = r.take(16);
    if (!r.ok() || !std::equal(uuid.begin(), uuid.end(), std::begin(C2PA_BOX_UUID))) return std::nullopt;
    r.skip(4);  // version and flags
    auto rest = r.rest();
    auto nul = std::find(rest.begin(), rest.end(), std::uint8_t(0));
    if (nul == rest.end()) return std::nullopt;
    std::string_view purpose = as_chars(rest.first(std::size_t(nul - rest.begin())));
    r.skip(purpose.size() + 1);
    if (purpose == "manifest") r.skip(8);
    // r.ok() also covers a box that ends inside the skipped fields. Other purposes hold no store
    // at this place.
    if (!r.ok() || purpose != "manifest") return std::nullopt;
    return r.rest();
}

// The spans returned point into file and are valid as long as its bytes are.
std::vector<ByteSpan> bmff_manifest_stores(ByteSpan file) {
    std::vector<ByteSpan> out;
    std::size_t boxes = 0;
    walk_boxes(file, 0, file.size(), [&](const BoxSpan& b) {
        if (++boxes > MAX_JUMBF_BOXES) return;
        // The span passed on runs from the start of the header to the end of the payload, as
        // bmff_manifest_store expects.
        if (auto s = bmff_manifest_store(file.subspan(b.bs, b.pe - b.bs))) out.push_back(*s);
    });
    return out;
}

bool bmff_free_located_manifests(std::span<std::uint8_t> file) {
    // The boxes are collected first and changed afterwards, so the walk does not read bytes that
    // are being overwritten.
    std::vector<BoxSpan> located;
    walk_boxes(file, 0, file.size(), [&](const BoxSpan& b) {
        if (located.size() >= MAX_JUMBF_BOXES) return;
        auto store = bmff_manifest_store(ByteSpan(file).subspan(b.bs, b.pe - b.bs));
        if (store && c2pa_has_location(*store)) located.push_back(b);
    });
    for (auto& b : located) {
        // The type follows the 4-byte size field. The size stays as it was, so the boxes behind
        // keep their positions and offsets into them stay valid.
        std::memcpy(file.data() + b.bs + 4, "free", 4);
        std::fill(file.begin() + std::ptrdiff_t(b.ps), file.begin() + std::ptrdiff_t(b.pe), std::uint8_t(0));
    }
    return !located.empty();
}

// ---- JPEG packets

bool is_jpeg_jumbf_packet(ByteSpan app11) { return app11.size() >= 16 && app11[0] == 'J' && app11[1] == 'P'; }

// The number follows the two letters "JP". The packet should have passed is_jpeg_jumbf_packet,
// whose 16-byte minimum covers this field, the sequence number and a short box header.
std::uint16_t jpeg_jumbf_instance(ByteSpan app11) { return be16_at(app11, 2); }

std::vector<JpegJumbfBox> jpeg_jumbf_boxes(const std::vector<ByteSpan>& app11_payloads) {
    // Packets by instance, then by sequence number.
    std::map<std::uint16_t, std::map<std::uint32_t, ByteSpan>> by_instance;
    for (auto p : app11_payloads) {
        if (!is_jpeg_jumbf_packet(p)) continue;
        // Once the limit on instances is reached new ones are ignored, while packets of known
        // instances are still collected.
        if (by_instance.size() >= MAX_JUMBF_BOXES && !by_instance.count(jpeg_jumbf_instance(p))) continue;
        // emplace keeps the first packet when a sequence number is repeated. The 8 bytes cut off
        // are "JP", the instance and the sequence number, so each stored span starts with the box
        // header.
        by_instance[jpeg_jumbf_instance(p)].emplace(be32_at(p, 4), p.subspan(8));
    }
    std::vector<JpegJumbfBox> out;
    for (auto& [instance, packets] : by_instance) {
        ByteSpan first = packets.begin()->second;
        if (packets.begin()->first != 1 || first.size() < 8) continue;
        // A 32-bit size of 1 means that a 64-bit size follows the type, which makes the header 16
        // bytes long.
        std::size_t header = be32_at(first, 0) == 1 ? 16 : 8;
        if (first.size() < header) continue;
        ByteSpan head = first.first(header);
        Bytes box;
        bool sound = true;
        std::uint32_t expect = 1;
        for (auto& [seq, p] : packets) {
            // The map is sorted by sequence number, so a gap shows as a mismatch: with packets 1,
            // 2 and 4 the third is expected to be 3 and the box is dropped. The size is tested
            // before anything is appended.
            if (seq != expect++ || p.size() < header || !std::equal(head.begin(), head.end(), p.begin()) ||
                box.size() + p.size() > MAX_JUMBF_BYTES) {
                sound = false;
                break;
            }
            // The header is kept from the first packet and stripped from the rest. Two packets of
            // 108 and 58 bytes with an 8-byte header join into 158.
            box.insert(box.end(), p.begin() + (box.empty() ? 0 : std::ptrdiff_t(header)), p.end());
        }
        if (sound) out.push_back({instance, std::move(box)});
    }
    return out;
}

}  // namespace quietfile::engine::metadata
