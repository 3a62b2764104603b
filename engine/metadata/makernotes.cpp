#include "engine/metadata/makernotes.h"

#include <string>

#include "engine/io/bytes.h"
#include "engine/metadata/limits.h"

namespace quietfile::engine::metadata {
namespace {

// What an entry tells, and under which label it is shown.
enum class Item { None, Owner, Serial, InternalSerial, LensSerial, ContentId };

struct TagItem {
    std::uint16_t tag;
    Item item;
};

// A directory of maker-note entries inside `base`, the range its offsets count from.
class NoteIfd {
  public:
    struct Entry {
        std::uint16_t tag = 0, type = 0;
        ByteSpan value;  // empty when it does not fit `base`
        std::uint32_t offset_field = 0;
    };

    NoteIfd(ByteSpan base, bool little) : base_(base), little_(little) {}

    std::uint16_t u16(std::size_t at) const {
        if (at > base_.size() || base_.size() - at < 2) return 0;
        return little_ ? le16_at(base_, at) : be16_at(base_, at);
    }
    std::uint32_t u32(std::size_t at) const {
        if (at > base_.size() || base_.size() - at < 4) return 0;
        return little_ ? le32_at(base_, at) : be32_at(base_, at);
    }
    ByteSpan base() const { return base_; }

    std::vector<Entry> read(std::size_t at) const {
        std::vector<Entry> out;
        if (at > base_.size() || base_.size() - at < 2) return out;
        std::size_t count = u16(at);
        if (count == 0 || count > MAX_IFD_ENTRIES || (base_.size() - at - 2) / 12 < count) return out;
        out.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            std::size_t p = at + 2 + i * 12;
            Entry e;
            e.tag = u16(p);
            e.type = u16(p + 2);
            std::uint32_t n = u32(p + 4);
            e.offset_field = u32(p + 8);
            std::size_t unit = tiff_type_size(e.type);
            if (unit != 0 && n <= MAX_TIFF_VALUE_BYTES / unit) {
                std::size_t len = std::size_t(n) * unit;
                std::size_t from = len <= 4 ? p + 8 : e.offset_field;
                if (from <= base_.size() && len <= base_.size() - from) e.value = base_.subspan(from, len);
            }
            out.push_back(e);
        }
        return out;
    }

    // The entry's value as text: ASCII and byte strings up to their first NUL, integers in
    // decimal. Empty when it holds nothing printable.
    std::string text(const Entry& e) const {
        if (e.value.empty()) return {};
        if (e.type == T_LONG || e.type == T_SLONG) {
            if (e.value.size() < 4) return {};
            std::uint32_t n = little_ ? le32_at(e.value, 0) : be32_at(e.value, 0);
            return n == 0 ? std::string() : std::to_string(n);
        }
        if (e.type != T_ASCII && e.type != T_UNDEFINED && e.type != T_BYTE) return {};
        std::size_t n = 0;
        while (n < e.value.size() && e.value[n] != 0) ++n;
        std::string s = decode_utf8(e.value.first(n));
        return std::string(trim_ascii(s));
    }

  private:
    ByteSpan base_;
    bool little_;
};

std::string_view label_of(Item item) {
    switch (item) {
        case Item::Owner:
            return N_("Camera owner");
        case Item::Serial:
            return N_("Camera serial number");
        case Item::InternalSerial:
            return N_("Internal serial number");
        case Item::LensSerial:
            return N_("Lens serial number");
        case Item::ContentId:
            return N_("Content identifier");
        case Item::None:
            break;
    }
    return {};
}

std::string_view group_of(Item item) {
    switch (item) {
        case Item::Owner:
            return GROUP_IDENTITY;
        case Item::ContentId:
            return GROUP_HISTORY;
        default:
            return GROUP_DEVICE;
    }
}

void emit(const NoteIfd& r, const std::vector<NoteIfd::Entry>& entries, std::span<const TagItem> wanted,
          std::vector<Field>& out) {
    for (auto& w : wanted)
        for (auto& e : entries)
            if (e.tag == w.tag) {
                auto s = r.text(e);
                if (!s.empty()) out.push_back(_field(group_of(w.item), label_of(w.item), s));
                break;
            }
}

// ---- the cities of the time-zone settings

// Canon's TimeInfo (0x0035): four signed 32-bit numbers, the third naming the time zone's city.
constexpr std::uint16_t CANON_TIME_INFO = 0x0035;
constexpr std::string_view CANON_CITIES[] = {"",
                                             "Chatham Islands",
                                             "Wellington",
                                             "Solomon Islands",
                                             "Sydney",
                                             "Adelaide",
                                             "Tokyo",
                                             "Hong Kong",
                                             "Bangkok",
                                             "Yangon",
                                             "Dhaka",
                                             "Kathmandu",
                                             "Delhi",
                                             "Karachi",
                                             "Kabul",
                                             "Dubai",
                                             "Tehran",
                                             "Moscow",
                                             "Cairo",
                                             "Paris",
                                             "London",
                                             "Azores",
                                             "Fernando de Noronha",
                                             "Sao Paulo",
                                             "Newfoundland",
                                             "Santiago",
                                             "Caracas",
                                             "New York",
                                             "Chicago",
                                             "Denver",
                                             "Los Angeles",
                                             "Anchorage",
                                             "Honolulu",
                                             "Samoa"};
// Pentax's world-time cities: the home town (0x0023) and the destination (0x0024), 16-bit
// numbers into one list.
constexpr std::uint16_t PENTAX_HOMETOWN_CITY = 0x0023, PENTAX_DESTINATION_CITY = 0x0024;
constexpr std::string_view PENTAX_CITIES[] = {
    "Pago Pago",    "Honolulu",    "Anchorage",    "Vancouver",  "San Francisco",  "Los Angeles", "Calgary",
    "Denver",       "Mexico City", "Chicago",      "Miami",      "Toronto",        "New York",    "Santiago",
    "Caracas",      "Halifax",     "Buenos Aires", "Sao Paulo",  "Rio de Janeiro", "Madrid",      "London",
    "Paris",        "Milan",       "Rome",         "Berlin",     "Johannesburg",   "Istanbul",    "Cairo",
    "Jerusalem",    "Moscow",      "Jeddah",       "Tehran",     "Dubai",          "Karachi",     "Kabul",
    "Male",         "Delhi",       "Colombo",      "Kathmandu",  "Dhaka",          "Yangon",      "Bangkok",
    "Kuala Lumpur", "Vientiane",   "Singapore",    "Phnom Penh", "Ho Chi Minh",    "Jakarta",     "Hong Kong",
    "Perth",        "Beijing",     "Shanghai",     "Manila",     "Taipei",         "Seoul",       "Adelaide",
    "Tokyo",        "Guam",        "Sydney",       "Noumea",     "Wellington",     "Auckland",    "Lima",
    "Dakar",        "Algiers",     "Helsinki",     "Athens",     "Nairobi",        "Amsterdam",   "Stockholm",
    "Lisbon",       "Copenhagen",  "Warsaw",       "Prague",     "Budapest"};
// What a cleaned Pentax city number is set to: past the list, so it names no city.
constexpr std::uint16_t PENTAX_NO_CITY = 0xFFFF;

enum class City { CanonTimeZone, PentaxHome, PentaxDestination };

// A city setting found in a note: which one, and its number's bytes inside the note's range.
struct CitySpot {
    City kind;
    ByteSpan number;
};

std::string city_name(const CitySpot& s, bool little) {
    if (s.kind == City::CanonTimeZone) {
        std::uint32_t n = little ? le32_at(s.number, 0) : be32_at(s.number, 0);
        return n < std::size(CANON_CITIES) ? std::string(CANON_CITIES[n]) : std::string();
    }
    std::uint16_t n = little ? le16_at(s.number, 0) : be16_at(s.number, 0);
    return n < std::size(PENTAX_CITIES) ? std::string(PENTAX_CITIES[n]) : std::string();
}

void canon_cities(const NoteIfd& r, const std::vector<NoteIfd::Entry>& entries, std::vector<CitySpot>& out) {
    for (auto& e : entries)
        if (e.tag == CANON_TIME_INFO && (e.type == T_SLONG || e.type == T_LONG) && e.value.size() >= 12)
            out.push_back({City::CanonTimeZone, e.value.subspan(8, 4)});
    (void)r;
}

void pentax_cities(const std::vector<NoteIfd::Entry>& entries, std::vector<CitySpot>& out) {
    for (auto& e : entries)
        if ((e.tag == PENTAX_HOMETOWN_CITY || e.tag == PENTAX_DESTINATION_CITY) && e.type == T_SHORT &&
            e.value.size() >= 2)
            out.push_back({e.tag == PENTAX_HOMETOWN_CITY ? City::PentaxHome : City::PentaxDestination,
                           e.value.first(2)});
}

// Tag numbers as the makers' notes use them.
constexpr TagItem CANON[] = {{0x0009, Item::Owner}, {0x000c, Item::Serial}, {0x0096, Item::InternalSerial}};
constexpr TagItem NIKON[] = {{0x001d, Item::Serial}, {0x00a0, Item::Serial}};
constexpr TagItem FUJIFILM[] = {{0x0010, Item::InternalSerial}};
constexpr TagItem PANASONIC[] = {{0x0025, Item::InternalSerial}};
constexpr TagItem PENTAX[] = {{0x0229, Item::Serial}};
// Pentax's CameraInfo (0x0215): five 32-bit numbers, the last the camera's internal serial.
constexpr std::uint16_t PENTAX_CAMERA_INFO = 0x0215;
constexpr TagItem APPLE[] = {{0x0011, Item::ContentId}};
// Olympus keeps its serial numbers in the Equipment sub-directory (tag 0x2010).
constexpr std::uint16_t OLYMPUS_EQUIPMENT = 0x2010;
constexpr TagItem OLYMPUS_EQUIPMENT_TAGS[] = {
    {0x0101, Item::Serial}, {0x0102, Item::InternalSerial}, {0x0202, Item::LensSerial}};

bool has_prefix(ByteSpan b, std::string_view p) {
    return b.size() >= p.size() && as_chars(b.first(p.size())) == p;
}

void olympus(const NoteIfd& r, std::size_t ifd_at, std::vector<Field>& out) {
    for (auto& e : r.read(ifd_at)) {
        if (e.tag != OLYMPUS_EQUIPMENT) continue;
        // Stored either as a pointer (IFD or LONG) or as the directory's bytes in place.
        std::size_t at = 0;
        if (e.type == T_IFD || e.type == T_LONG)
            at = e.offset_field;
        else if (e.type == T_UNDEFINED && !e.value.empty())
            at = std::size_t(e.value.data() - r.base().data());
        else
            continue;
        if (at == ifd_at) continue;
        emit(r, r.read(at), OLYMPUS_EQUIPMENT_TAGS, out);
        return;
    }
}

}  // namespace

void pentax(const NoteIfd& r, std::size_t at, std::vector<Field>& out, std::vector<CitySpot>& cities) {
    auto entries = r.read(at);
    emit(r, entries, PENTAX, out);
    for (auto& e : entries)
        if (e.tag == PENTAX_CAMERA_INFO && e.type == T_LONG && e.value.size() >= 20) {
            std::uint32_t n = r.u32(std::size_t(e.value.data() - r.base().data()) + 16);
            if (n != 0) out.push_back(_field(GROUP_DEVICE, N_("Internal serial number"), std::to_string(n)));
        }
    pentax_cities(entries, cities);
}

// The note's serial and owner findings into `out`, and its city settings into `cities`, each with
// the byte order its numbers are stored in.
void read_note(const TiffView& v, const TiffEntry& e, std::string_view make, std::vector<Field>& out,
               std::vector<CitySpot>& cities, bool& cities_little) {
    if (!e.value_ok || e.value.size() < 8) return;
    ByteSpan note = e.value;
    ByteSpan tiff = v.data();
    const std::size_t note_at = std::size_t(note.data() - tiff.data());
    const bool little = v.little();

    if (has_prefix(note, std::string_view("Nikon\0\x02", 7))) {
        // A TIFF structure of its own follows a 10-byte header.
        if (note.size() < 18) return;
        auto inner = TiffView::open(note.subspan(10));
        if (!inner) return;
        NoteIfd r(note.subspan(10), inner->little());
        if (inner->first_ifd() > note.size()) return;
        emit(r, r.read(std::size_t(inner->first_ifd())), NIKON, out);
    } else if (has_prefix(note, "FUJIFILM")) {
        // Always little-endian, offsets from the note's start, which also holds the directory's.
        NoteIfd r(note, true);
        emit(r, r.read(r.u32(8)), FUJIFILM, out);
    } else if (has_prefix(note, std::string_view("Panasonic\0\0\0", 12))) {
        NoteIfd r(tiff, little);
        emit(r, r.read(note_at + 12), PANASONIC, out);
    } else if (has_prefix(note, std::string_view("OLYMPUS\0", 8)) && note.size() >= 12) {
        // The newer form: its own byte order, offsets from the note's start.
        NoteIfd r(note, note[8] == 'I');
        olympus(r, 12, out);
    } else if (has_prefix(note, std::string_view("OM SYSTEM\0\0\0", 12)) && note.size() >= 16) {
        NoteIfd r(note, note[12] == 'I');
        olympus(r, 16, out);
    } else if (has_prefix(note, std::string_view("OLYMP\0", 6))) {
        NoteIfd r(tiff, little);
        olympus(r, note_at + 8, out);
    } else if (has_prefix(note, std::string_view("AOC\0", 4))) {
        // Byte order in the next two bytes ("MM", "II", or blank for the EXIF's own), offsets
        // from the note's start.
        bool le = note[4] == 'I' ? true : note[4] == 'M' ? false : little;
        pentax(NoteIfd(note, le), 6, out, cities);
        cities_little = le;
    } else if (has_prefix(note, std::string_view("PENTAX \0", 8)) && note.size() >= 10) {
        pentax(NoteIfd(note, note[8] == 'I'), 10, out, cities);
        cities_little = note[8] == 'I';
    } else if (has_prefix(note, std::string_view("Apple iOS\0", 10)) && note.size() >= 14) {
        NoteIfd r(note, note[12] == 'I');
        emit(r, r.read(14), APPLE, out);
    } else if (istarts_with_ascii(make, "Canon")) {
        // A bare directory whose offsets count from the EXIF header.
        NoteIfd r(tiff, little);
        auto entries = r.read(note_at);
        emit(r, entries, CANON, out);
        canon_cities(r, entries, cities);
        cities_little = little;
    }
    // Sony enciphers its serial numbers, and the other makers keep none in plain form.
}

void makernote_findings(const TiffView& v, const TiffEntry& e, std::string_view make,
                        std::vector<Field>& out) {
    std::vector<CitySpot> cities;
    bool little = v.little();
    read_note(v, e, make, out, cities, little);
    for (auto& c : cities) {
        std::string name = city_name(c, little);
        if (name.empty()) continue;
        out.push_back(
            _field(GROUP_LOCATION,
                   c.kind == City::PentaxDestination ? N_("Destination city") : N_("Time zone city"), name));
    }
}

bool makernote_location_in_place(std::span<std::uint8_t> tiff) {
    auto tree = read_exif_tree(tiff);
    if (!tree.view || !tree.ifd0 || !tree.exif) return false;
    auto* note = tree.exif->find(TAG_MAKER_NOTE);
    if (!note) return false;
    auto* make = tree.ifd0->find(271);
    std::vector<Field> ignored;
    std::vector<CitySpot> cities;
    bool little = tree.view->little();
    read_note(*tree.view, *note, make ? tiff_text(*make) : std::string(), ignored, cities, little);
    bool changed = false;
    for (auto& c : cities) {
        // Every spot lies inside the block, since the note is read from it.
        std::size_t at = std::size_t(c.number.data() - tiff.data());
        std::uint64_t blank = c.kind == City::CanonTimeZone ? 0 : PENTAX_NO_CITY;
        int n = c.kind == City::CanonTimeZone ? 4 : 2;
        std::uint64_t now = c.kind == City::CanonTimeZone
                                ? (little ? le32_at(c.number, 0) : be32_at(c.number, 0))
                                : (little ? le16_at(c.number, 0) : be16_at(c.number, 0));
        if (now == blank) continue;
        changed = put_at(tiff, at, blank, n, little) || changed;
    }
    return changed;
}

}  // namespace quietfile::engine::metadata
