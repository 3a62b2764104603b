// The walk shared by the reader and the cleaner: one pass over the file's headers that notes
// what each metadata element shows and, for a clean copy, how it is removed.
#include <algorithm>
#include <cstdio>

#include "engine/core/findings.h"
#include "engine/formats/matroska/limits.h"
#include "engine/formats/matroska/matroska.h"
#include "engine/metadata/dates.h"

namespace quietfile::engine::matroska {

namespace {

struct TagLabel {
    std::string_view name;  // the tag's name, upper case
    std::string_view group;
    std::string_view label;
};

// Tag names with a label of their own; a name containing LOCATION is a location whatever else
// it says, and any other tag is shown with its name as "Tag".
constexpr TagLabel TAG_LABELS[] = {
    {"ARTIST", GROUP_IDENTITY, N_("Artist")},
    {"ALBUM_ARTIST", GROUP_IDENTITY, N_("Album artist")},
    {"LEAD_PERFORMER", GROUP_IDENTITY, N_("Artist")},
    {"PERFORMER", GROUP_IDENTITY, N_("Artist")},
    {"DIRECTOR", GROUP_IDENTITY, N_("Creator")},
    {"PRODUCER", GROUP_IDENTITY, N_("Creator")},
    {"WRITTEN_BY", GROUP_IDENTITY, N_("Creator")},
    {"AUTHOR", GROUP_IDENTITY, N_("Author")},
    {"COMPOSER", GROUP_IDENTITY, N_("Composer")},
    {"CONDUCTOR", GROUP_IDENTITY, N_("Conductor")},
    {"PUBLISHER", GROUP_IDENTITY, N_("Publisher")},
    {"COPYRIGHT", GROUP_IDENTITY, N_("Copyright")},
    {"ENCODED_BY", GROUP_IDENTITY, N_("Encoded by")},
    {"ENCODER", GROUP_DEVICE, N_("Encoding software")},
    {"ENCODER_SETTINGS", GROUP_DEVICE, N_("Encoding software")},
    {"MAKE", GROUP_DEVICE, N_("Device make")},
    {"MODEL", GROUP_DEVICE, N_("Device model")},
    {"DATE_RECORDED", GROUP_TIMESTAMPS, N_("Recorded")},
    {"DATE_RELEASED", GROUP_TIMESTAMPS, N_("Released")},
    {"DATE_TAGGED", GROUP_TIMESTAMPS, N_("Tagged")},
    {"DATE_ENCODED", GROUP_TIMESTAMPS, N_("Creation date")},
    {"DATE_DIGITIZED", GROUP_TIMESTAMPS, N_("Date digitized")},
    {"CREATION_TIME", GROUP_TIMESTAMPS, N_("Creation date")},
    {"DATE", GROUP_TIMESTAMPS, N_("Date")},
    {"TITLE", GROUP_OTHER, N_("Title")},
    {"ALBUM", GROUP_OTHER, N_("Album")},
    {"GENRE", GROUP_OTHER, N_("Genre")},
    {"COMMENT", GROUP_OTHER, N_("Comment")},
    {"DESCRIPTION", GROUP_OTHER, N_("Description")},
    {"SUMMARY", GROUP_OTHER, N_("Description")},
    {"SYNOPSIS", GROUP_OTHER, N_("Description")},
    // What a muxer counted and when: its statistics name the program and the time of writing.
    {"_STATISTICS_WRITING_APP", GROUP_DEVICE, N_("Software")},
    {"_STATISTICS_WRITING_DATE_UTC", GROUP_TIMESTAMPS, N_("Creation date")},
};

// Figures a muxer computes from the streams themselves; they say nothing about anyone, so they
// are not shown (everything mode still removes them with the other tags).
constexpr std::string_view STREAM_FIGURES[] = {"DURATION", "BPS", "NUMBER_OF_FRAMES", "NUMBER_OF_BYTES",
                                               "_STATISTICS_TAGS"};

bool is_location_tag(std::string_view upper) { return upper.find("LOCATION") != std::string_view::npos; }

// Fonts are what subtitles are drawn with: content, not metadata.
bool is_font(std::string_view media_type, std::string_view name) {
    std::string t = ascii_lower(media_type);
    if (t.starts_with("font/") || t.starts_with("application/x-font") || t == "application/x-truetype-font" ||
        t == "application/vnd.ms-opentype" || t == "application/font-sfnt" || t == "application/font-woff")
        return true;
    if (!t.empty()) return false;
    std::string n = ascii_lower(name);
    for (std::string_view ext : {".ttf", ".otf", ".ttc", ".woff", ".woff2"})
        if (n.ends_with(ext)) return true;
    return false;
}

void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned doe = unsigned(z - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = std::int64_t(yoe) + era * 400;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
}

// DateUTC: nanoseconds since 2001-01-01 00:00:00 UTC, as a signed big-endian number.
std::string date_text(ByteSpan b) {
    if (b.empty() || b.size() > 8) return {};
    std::uint64_t raw = 0;
    for (auto c : b) raw = (raw << 8) | c;
    if (b.size() < 8 && (b[0] & 0x80)) raw |= ~std::uint64_t(0) << (8 * b.size());
    std::int64_t secs = std::int64_t(raw) / 1'000'000'000 + 978'307'200;  // to the Unix epoch
    std::int64_t days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
    std::int64_t rest = secs - days * 86400;
    std::int64_t y;
    unsigned m, d;
    civil_from_days(days, y, m, d);
    if (y < 1971 || y > 9999) return {};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02lld:%02lld:%02lld UTC", static_cast<long long>(y), m,
                  d, static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
                  static_cast<long long>(rest % 60));
    return buf;
}

class Walker {
  public:
    Walker(const Source& src, Mode mode, bool keep_date) : src_(src), mode_(mode), keep_date_(keep_date) {}

    Plan run() {
        auto first = read_header(src_, 0, src_.size());
        if (!first || first->id != ID_EBML || first->unknown_size || !doc_type_ok(*first))
            throw Unreadable(N_("Quietfile couldn't open this media file."));
        std::uint64_t pos = 0;
        while (auto e = next(pos, src_.size())) {
            if (e->id == ID_SEGMENT) {
                resolve_end(*e);
                segment(*e);
            } else if (e->unknown_size) {
                break;
            }
            pos = e->end;
        }
        return std::move(plan_);
    }

  private:
    // A master being walked: where its CRC-32 lies, if it has one, and whether anything in it
    // changed.
    struct Master {
        explicit Master(const Element& el, std::optional<Element> c = std::nullopt) : e(el), crc(c) {}
        Element e;
        std::optional<Element> crc;
        bool changed = false;
    };

    std::optional<Element> next(std::uint64_t pos, std::uint64_t limit) {
        if (++elements_ > MAX_ELEMENTS) return std::nullopt;
        return read_header(src_, pos, limit);
    }

    bool doc_type_ok(const Element& ebml) {
        for (std::uint64_t pos = ebml.data;;) {
            auto e = next(pos, ebml.end);
            if (!e) break;
            pos = e->end;
            if (e->unknown_size) break;
            if (e->id == ID_DOCTYPE) {
                std::string t(
                    as_chars(src_.read(e->data, std::size_t(std::min<std::uint64_t>(e->end - e->data, 16)))));
                t = t.substr(0, t.find('\0'));
                return t == "matroska" || t == "webm";
            }
        }
        return true;  // no DocType: the default, "matroska"
    }

    // An element of unknown size ends where an element of its own level or above begins; a
    // segment of unknown size runs to the end of the file.
    void resolve_end(Element& e) {
        if (!e.unknown_size || e.id == ID_SEGMENT) return;
        std::uint64_t pos = e.data;
        while (auto c = next(pos, e.end)) {
            if (ends_unknown_size(c->id) || c->unknown_size) break;
            pos = c->end;
        }
        e.end = pos;
    }

    std::string text(const Element& e) {
        std::size_t n = std::size_t(std::min<std::uint64_t>(e.end - e.data, MAX_TEXT_BYTES));
        Bytes b = src_.read(e.data, n);
        auto nul = std::find(b.begin(), b.end(), 0);
        return decode_utf8(ByteSpan(b.data(), std::size_t(nul - b.begin())));
    }

    void add(std::string_view group, std::string_view key, const std::string& value) {
        if (plan_.fields.size() >= MAX_FIELDS) return;
        Field f = _field(group, key, value);
        if (!f.value.empty()) plan_.fields.push_back(std::move(f));
    }

    // Records the replacement of `e` in the copy; `parents` learn that they changed.
    void replace(const Element& e, Bytes header, std::vector<Master*>& parents) {
        if (mode_ == Mode::reveal) return;
        if (plan_.edits.size() >= MAX_EDITS) throw Unreadable(N_("Quietfile couldn't open this media file."));
        plan_.edits.push_back({e.start, e.size(), std::move(header)});
        for (Master* m : parents) m->changed = true;
    }
    void remove(const Element& e, std::vector<Master*>& parents) {
        replace(e, void_header(e.size()), parents);
    }
    // Keeps a mandatory element and its header, with its data all zeros (an empty text).
    void blank(const Element& e, std::vector<Master*>& parents) {
        replace(e, src_.read(e.start, std::size_t(e.data - e.start)), parents);
    }

    // Walks the children of `m`, calling visit(child, parents) for each, then notes the master's
    // CRC-32 for computing again when something inside changed.
    template <class Visit>
    void children(Master& m, std::vector<Master*>& parents, Visit visit) {
        if (int(parents.size()) >= MAX_DEPTH) return;
        parents.push_back(&m);
        bool first = true;
        for (std::uint64_t pos = m.e.data;;) {
            auto c = next(pos, m.e.end);
            if (!c) break;
            if (m.e.id == ID_SEGMENT && m.e.unknown_size && (c->id == ID_EBML || c->id == ID_SEGMENT)) {
                m.e.end = c->start;
                break;
            }
            if (c->unknown_size) {
                // Only a live recording's clusters go without a size. Any other element would
                // end where the next first-level element begins, and removing that element in
                // the copy would move the end.
                if (m.e.id != ID_SEGMENT || c->id != ID_CLUSTER) break;
                resolve_end(*c);
            }
            pos = c->end;
            if (first && c->id == ID_CRC32 && c->end - c->data == 4 && !m.e.unknown_size) m.crc = *c;
            first = false;
            visit(*c, parents);
        }
        parents.pop_back();
        if (m.changed && m.crc) plan_.crcs.push_back({m.crc->data, m.crc->end, m.e.end});
    }

    // Walks a segment; one of unknown size ends where the next EBML document begins.
    void segment(Element& seg) {
        Master m{seg};
        std::vector<Master*> parents;
        children(m, parents, [&](Element& c, std::vector<Master*>& ps) {
            switch (c.id) {
                case ID_INFO:
                    info(c, ps);
                    break;
                case ID_TRACKS:
                    tracks(c, ps);
                    break;
                case ID_TAGS:
                    tags(c, ps);
                    break;
                case ID_ATTACHMENTS:
                    attachments(c, ps);
                    break;
                default:
                    break;
            }
        });
        seg.end = m.e.end;
    }

    void info(const Element& e, std::vector<Master*>& ps) {
        Master m{e};
        children(m, ps, [&](const Element& c, std::vector<Master*>& inner) {
            switch (c.id) {
                case ID_TITLE:
                    add(GROUP_OTHER, N_("Title"), text(c));
                    if (mode_ == Mode::everything) remove(c, inner);
                    break;
                case ID_MUXING_APP:
                    add(GROUP_DEVICE, N_("Encoding software"), text(c));
                    if (mode_ == Mode::everything) blank(c, inner);
                    break;
                case ID_WRITING_APP:
                    add(GROUP_DEVICE, N_("Software"), text(c));
                    if (mode_ == Mode::everything) blank(c, inner);
                    break;
                case ID_SEGMENT_FILENAME:
                case ID_PREV_FILENAME:
                case ID_NEXT_FILENAME:
                    // The names of the files a recording was split into, as they were on disk.
                    add(GROUP_OTHER, N_("Original file name"), text(c));
                    if (mode_ == Mode::everything) remove(c, inner);
                    break;
                case ID_DATE_UTC:
                    add(GROUP_TIMESTAMPS, N_("Creation date"),
                        date_text(
                            src_.read(c.data, std::size_t(std::min<std::uint64_t>(c.end - c.data, 9)))));
                    // A number, so nothing but a date can ride along when it is kept.
                    if (mode_ == Mode::everything && !keep_date_) remove(c, inner);
                    break;
                default:
                    break;
            }
        });
    }

    void tracks(const Element& e, std::vector<Master*>& ps) {
        Master m{e};
        children(m, ps, [&](const Element& entry, std::vector<Master*>& inner) {
            if (entry.id != ID_TRACK_ENTRY) return;
            Master t{entry};
            children(t, inner, [&](const Element& c, std::vector<Master*>& in2) {
                if (c.id != ID_TRACK_NAME) return;
                add(GROUP_OTHER, N_("Track name"), text(c));
                if (mode_ == Mode::everything) remove(c, in2);
            });
        });
    }

    void tags(const Element& e, std::vector<Master*>& ps) {
        if (mode_ == Mode::everything && keep_date_) {
            tags_keeping_dates(e, ps);
            return;
        }
        bool whole = mode_ == Mode::everything;
        if (whole) remove(e, ps);
        Master m{e};
        children(m, ps, [&](const Element& tag, std::vector<Master*>& inner) {
            if (tag.id != ID_TAG) return;
            Master t{tag};
            children(t, inner, [&](const Element& c, std::vector<Master*>& in2) {
                if (c.id == ID_SIMPLE_TAG) simple_tag(c, in2, whole);
            });
        });
    }

    // Whether a simple tag is the recording's date taken and nothing more: its name, one plain
    // date and no binary value or tags of its own beside it.
    bool date_taken_tag(const Element& e) {
        std::string name, value;
        bool other = false;
        Master m{e};
        std::vector<Master*> none;
        children(m, none, [&](const Element& c, std::vector<Master*>&) {
            if (c.id == ID_TAG_NAME)
                name = text(c);
            else if (c.id == ID_TAG_STRING)
                value = text(c);
            else if (c.id == ID_TAG_BINARY || c.id == ID_SIMPLE_TAG)
                other = true;
        });
        for (char& ch : name) ch = ch >= 'a' && ch <= 'z' ? char(ch - 32) : ch;
        return !other && (name == "DATE_RECORDED" || name == "DATE_DIGITIZED") && metadata::plain_date(value);
    }

    // Everything mode keeping the date taken: the simple tags that date the recording stay and
    // every other one goes; a tag left with none goes whole, and so do the tags when none is kept.
    void tags_keeping_dates(const Element& e, std::vector<Master*>& ps) {
        struct Simple {
            Element e;
            bool kept;
        };
        struct TagFound {
            Element e;
            std::optional<Element> crc;
            std::vector<Simple> simple;
            bool any = false;
        };
        std::vector<TagFound> found;
        bool any = false;
        Master m{e};
        children(m, ps, [&](const Element& tag, std::vector<Master*>& inner) {
            if (tag.id != ID_TAG || found.size() >= MAX_EDITS) return;
            Master t{tag};
            TagFound k{tag, std::nullopt, {}};
            children(t, inner, [&](const Element& c, std::vector<Master*>&) {
                if (c.id != ID_SIMPLE_TAG || k.simple.size() >= MAX_EDITS) return;
                k.simple.push_back({c, date_taken_tag(c)});
                k.any = k.any || k.simple.back().kept;
            });
            k.crc = t.crc;
            any = any || k.any;
            found.push_back(std::move(k));
        });
        if (!any) {
            remove(e, ps);
            return;
        }
        // The edits come after the walk, so the CRC-32s of what changed are noted here.
        Master again{e, m.crc};
        ps.push_back(&again);
        for (TagFound& k : found) {
            if (!k.any) {
                remove(k.e, ps);
                continue;
            }
            Master t{k.e, k.crc};
            ps.push_back(&t);
            for (const Simple& st : k.simple)
                if (!st.kept) remove(st.e, ps);
            ps.pop_back();
            if (t.changed && t.crc) plan_.crcs.push_back({t.crc->data, t.crc->end, k.e.end});
        }
        ps.pop_back();
        if (again.changed && again.crc) plan_.crcs.push_back({again.crc->data, again.crc->end, e.end});
    }

    // `removed`: an enclosing element is removed already, so nothing inside is edited.
    void simple_tag(const Element& e, std::vector<Master*>& ps, bool removed) {
        std::string name, value;
        bool binary = false;
        std::vector<Element> nested;
        Master m{e};
        children(m, ps, [&](const Element& c, std::vector<Master*>&) {
            if (c.id == ID_TAG_NAME)
                name = text(c);
            else if (c.id == ID_TAG_STRING)
                value = text(c);
            else if (c.id == ID_TAG_BINARY)
                binary = c.end > c.data;
            else if (c.id == ID_SIMPLE_TAG)
                nested.push_back(c);
        });
        std::string upper = name;
        for (char& ch : upper) ch = ch >= 'a' && ch <= 'z' ? char(ch - 32) : ch;
        if (value.empty() && binary) value = "present";
        bool figure = std::find(std::begin(STREAM_FIGURES), std::end(STREAM_FIGURES), upper) !=
                      std::end(STREAM_FIGURES);
        if (!value.empty() && !figure) {
            if (is_location_tag(upper)) {
                add(GROUP_LOCATION, N_("GPS location"), value);
            } else {
                auto row = std::find_if(std::begin(TAG_LABELS), std::end(TAG_LABELS),
                                        [&](const TagLabel& l) { return l.name == upper; });
                if (row != std::end(TAG_LABELS))
                    add(row->group, row->label, value);
                else
                    add(GROUP_OTHER, N_("Tag"), name + ": " + value);
            }
        }
        bool remove_this = !removed && mode_ == Mode::location && is_location_tag(upper);
        if (remove_this) remove(e, ps);
        // Nested tags are walked with this one as their parent, so a CRC-32 of it is kept right.
        ps.push_back(&m);
        for (auto& c : nested)
            if (int(ps.size()) < MAX_DEPTH) simple_tag(c, ps, removed || remove_this);
        ps.pop_back();
        if (m.changed && m.crc && !remove_this) plan_.crcs.push_back({m.crc->data, m.crc->end, m.e.end});
    }

    void attachments(const Element& e, std::vector<Master*>& ps) {
        struct File {
            Element e;
            bool font;
        };
        std::vector<File> files;
        Master m{e};
        children(m, ps, [&](const Element& c, std::vector<Master*>&) {
            if (c.id != ID_ATTACHED_FILE) return;
            std::string name, type, description;
            Master f{c};
            std::vector<Master*> none;
            children(f, none, [&](const Element& d, std::vector<Master*>&) {
                if (d.id == ID_FILE_NAME)
                    name = text(d);
                else if (d.id == ID_FILE_MEDIA_TYPE)
                    type = text(d);
                else if (d.id == ID_FILE_DESCRIPTION)
                    description = text(d);
            });
            bool font = is_font(type, name);
            files.push_back({c, font});
            if (font) return;
            std::string shown = name.empty() ? std::string("present") : name;
            if (!type.empty()) shown += " (" + type + ")";
            if (!description.empty()) shown += " — " + description;
            add(GROUP_OTHER,
                ascii_lower(type).starts_with("image/") ? N_("Embedded artwork") : N_("Embedded file"),
                shown);
        });
        if (mode_ != Mode::everything) return;
        bool any_font = std::any_of(files.begin(), files.end(), [](const File& f) { return f.font; });
        if (!any_font) {
            if (!files.empty()) remove(e, ps);
            return;
        }
        // The fonts stay, and with them the Attachments element, which may not be empty.
        Master again{e, m.crc};
        ps.push_back(&again);
        for (auto& f : files)
            if (!f.font) remove(f.e, ps);
        ps.pop_back();
        if (again.changed && again.crc) plan_.crcs.push_back({again.crc->data, again.crc->end, e.end});
    }

    const Source& src_;
    Mode mode_;
    bool keep_date_ = false;
    Plan plan_;
    std::uint64_t elements_ = 0;
};

}  // namespace

bool sniff(ByteSpan head) {
    head = head.first(std::min(head.size(), SNIFF_BYTES));
    if (!starts_with(head, "\x1A\x45\xDF\xA3")) return false;
    try {
        MemorySource src(head);
        auto e = read_header(src, 0, UINT64_MAX);
        if (!e) return false;
        // The DocType lies within the header; when the first bytes end before it, the magic
        // number alone decides.
        std::uint64_t end = std::min<std::uint64_t>(e->end, head.size());
        for (std::uint64_t pos = e->data;;) {
            auto c = read_header(src, pos, end);
            if (!c) break;
            pos = c->end;
            if (c->id != ID_DOCTYPE) continue;
            std::string t(as_chars(src.read(c->data, std::size_t(c->end - c->data))));
            t = t.substr(0, t.find('\0'));
            return t == "matroska" || t == "webm";
        }
        return true;
    } catch (...) {
        return false;
    }
}

Plan analyse(const Source& src, Mode mode, bool keep_date) { return Walker(src, mode, keep_date).run(); }

void apply(const Plan& plan, std::span<std::uint8_t> copy) {
    for (const Edit& e : plan.edits) {
        if (e.offset > copy.size() || e.length > copy.size() - e.offset || e.header.size() > e.length)
            continue;
        std::copy(e.header.begin(), e.header.end(), copy.begin() + std::ptrdiff_t(e.offset));
        std::fill(copy.begin() + std::ptrdiff_t(e.offset + e.header.size()),
                  copy.begin() + std::ptrdiff_t(e.offset + e.length), 0);
    }
    for (const CrcFix& c : plan.crcs) {
        if (c.from > c.to || c.to > copy.size() || c.at + 4 > c.from) continue;
        std::uint32_t v = crc32(ByteSpan(copy.data() + c.from, std::size_t(c.to - c.from)));
        put_at(copy, std::size_t(c.at), v, 4, true);
    }
}

}  // namespace quietfile::engine::matroska
