// The XMP packet reader: a tolerant XML tokenizer bounded in depth, counts and value sizes, and
// the RDF reading of its properties.
#include <algorithm>
#include <array>
#include <utility>

#include "engine/io/bytes.h"
#include "engine/metadata/xmp_reader.h"

namespace quietfile::engine::metadata {
namespace {

// Prefixes that packets use without declaring them (fragments, careless writers).
constexpr std::pair<std::string_view, std::string_view> KNOWN_PREFIXES[] = {
    {"rdf", NS_RDF},
    {"xml", NS_XML},
    {"x", NS_META},
    {"dc", NS_DC},
    {"xmp", NS_XMP},
    {"xap", NS_XMP},
    {"xmpMM", NS_XMP_MM},
    {"xapMM", NS_XMP_MM},
    {"xmpRights", NS_XMP_RIGHTS},
    {"xapRights", NS_XMP_RIGHTS},
    {"xmpNote", NS_XMP_NOTE},
    {"xmpDM", NS_XMP_DM},
    {"photoshop", NS_PHOTOSHOP},
    {"tiff", NS_TIFF},
    {"exif", NS_EXIF},
    {"exifEX", NS_EXIF_EX},
    {"aux", NS_AUX},
    {"crs", NS_CRS},
    {"lr", NS_LR},
    {"Iptc4xmpCore", NS_IPTC_CORE},
    {"Iptc4xmpExt", NS_IPTC_EXT},
    {"pdf", NS_PDF},
    {"stEvt", NS_ST_EVT},
};

// The colon counts as a name character, so a qualified name such as "dc:title" is scanned in one
// piece and only taken apart later by split.
bool is_name_char(char c) {
    return !is_space_ascii(c) && c != '=' && c != '>' && c != '/' && c != '<' && c != '"' && c != '\'';
}

// Appends `raw` with its entity references decoded, stopping once `out` holds MAX_XMP_VALUE
// bytes. Unknown references stay as written.
void append_decoded(std::string& out, std::string_view raw) {
    // The limit applies to the whole of `out`, including what it held before the call, so an
    // element's text stays bounded however many pieces it arrives in.
    std::size_t i = 0;
    while (i < raw.size() && out.size() < MAX_XMP_VALUE) {
        char c = raw[i];
        if (c != '&') {
            auto amp = raw.find('&', i);
            // The loop condition leaves room for at least one byte and raw[i] is not '&', so n is
            // at least 1 and each pass moves forward.
            std::size_t n = std::min(amp == std::string_view::npos ? raw.size() - i : amp - i,
                                     MAX_XMP_VALUE - out.size());
            out.append(raw.substr(i, n));
            i += n;
            continue;
        }
        auto semi = raw.find(';', i);
        // At most 11 characters may stand between '&' and ';': "&#x1F600;" has a distance of 8 and
        // is tried. Past that the '&' is taken as a plain character, and scanning resumes right
        // after it.
        if (semi == std::string_view::npos || semi - i > 12) {
            out += '&';
            ++i;
            continue;
        }
        auto cp = xml_entity_value(raw.substr(i + 1, semi - i - 1));
        if (!cp) {
            out += '&';
            ++i;
            continue;
        }
        append_utf8(out, *cp == 0 ? 0xFFFD : *cp);
        i = semi + 1;
    }
    // One decoded character can take several bytes, so the last append may overshoot the limit
    // that the loop tested beforehand.
    if (out.size() > MAX_XMP_VALUE) out.resize(MAX_XMP_VALUE);
}

// State for one pass over one packet: set `s`, call run once, then take `doc`. `open` and
// `ns_mark` grow and shrink together, one entry per open element, and every position is an offset
// into `s`.
struct Parser {
    std::string_view s;
    XmlDoc doc;
    // Indexes into doc.elements, outermost first. Pointers would dangle, because that vector
    // reallocates as elements are added.
    std::vector<std::size_t> open;
    std::vector<std::pair<std::string, std::string>> ns;  // prefix, URI; innermost last
    std::vector<std::size_t> ns_mark;                     // size of `ns` when each open element began
    // Goes from true to false and never back; run copies it to doc.complete at the end.
    bool ok = true;

    // The bound on `at` keeps substr from throwing. Near the end substr returns a shorter piece,
    // which then compares unequal.
    bool starts(std::size_t at, std::string_view what) const {
        return at <= s.size() && s.substr(at, what.size()) == what;
    }

    // Searching from the back lets an inner declaration shadow an outer one, and any declaration
    // in the packet wins over KNOWN_PREFIXES. An empty prefix finds the default namespace if one
    // is declared; a prefix found nowhere gives an empty URI.
    std::string resolve(std::string_view prefix) const {
        for (auto it = ns.rbegin(); it != ns.rend(); ++it)
            if (it->first == prefix) return it->second;
        for (auto& [p, uri] : KNOWN_PREFIXES)
            if (p == prefix) return std::string(uri);
        return {};
    }

    // Splits at the first colon: "dc:title" gives "dc" and "title", "a:b:c" gives "a" and "b:c".
    static void split(std::string_view qname, XmlName& n) {
        auto colon = qname.find(':');
        if (colon == std::string_view::npos) {
            n.local = std::string(qname);
        } else {
            n.prefix = std::string(qname.substr(0, colon));
            n.local = std::string(qname.substr(colon + 1));
        }
    }

    // Adds to the innermost open element, so the pieces before, between and after its children
    // join into one string. Text outside any element is dropped. `raw` is for CDATA, where '&' is
    // an ordinary character.
    void text(std::size_t from, std::size_t to, bool raw = false) {
        if (open.empty() || from >= to) return;
        auto& t = doc.elements[open.back()].text;
        // Also keeps the subtraction below from wrapping around.
        if (t.size() >= MAX_XMP_VALUE) return;
        auto piece = s.substr(from, to - from);
        if (raw)
            t.append(piece.substr(0, MAX_XMP_VALUE - t.size()));
        else
            append_decoded(t, piece);
    }

    // Needs at least one open element. The size must be tested before the pop, since 1 means that
    // the element closing now is a top-level one.
    void close_top(std::size_t end) {
        doc.elements[open.back()].end = end;
        if (open.size() == 1) doc.root_end = end;
        open.pop_back();
        // Drops the declarations made on the closing element, which are the entries from its mark
        // onwards.
        ns.resize(ns_mark.back());
        ns_mark.pop_back();
    }

    std::size_t skip_space(std::size_t p) const {
        while (p < s.size() && is_space_ascii(s[p])) ++p;
        return p;
    }

    // An end tag at `lt`; returns the position after it, or npos when it is malformed.
    std::size_t end_tag(std::size_t lt) {
        std::size_t p = lt + 2, q = p;
        while (q < s.size() && is_name_char(s[q])) ++q;
        auto name = s.substr(p, q - p);
        q = skip_space(q);
        if (q >= s.size() || s[q] != '>') return std::string_view::npos;
        ++q;
        // The innermost open element of that name closes, with any left open inside it.
        for (std::size_t k = open.size(); k-- > 0;) {
            // End tags are matched by the name as written, prefix included, not by namespace URI.
            const auto& e = doc.elements[open[k]];
            std::string qname = e.name.prefix.empty() ? e.name.local : e.name.prefix + ":" + e.name.local;
            if (qname != name) continue;
            // With x:xmpmeta, rdf:RDF and rdf:Description open, "</rdf:RDF>" matches at k = 1.
            // Description is closed at the start of that tag, RDF after it, and the document is
            // marked incomplete although reading goes on.
            if (k + 1 != open.size()) ok = false;
            while (open.size() > k + 1) close_top(lt);
            close_top(q);
            return q;
        }
        ok = false;  // a stray end tag
        return q;
    }

    // A start tag at `lt`; returns the position after it, or npos to stop.
    std::size_t start_tag(std::size_t lt) {
        std::size_t p = lt + 1, q = p;
        while (q < s.size() && is_name_char(s[q])) ++q;
        if (q == p) return std::string_view::npos;
        if (open.size() >= MAX_XMP_DEPTH || doc.elements.size() >= MAX_XMP_ELEMENTS)
            return std::string_view::npos;
        XmlElement el;
        el.begin = lt;
        split(s.substr(p, q - p), el.name);
        // Taken before the attributes are read, so that it excludes this element's own
        // declarations and closing the element removes them.
        std::size_t mark = ns.size();
        // Attributes wait here until the whole tag is read, because an xmlns declaration applies
        // to its entire tag, even to attributes written before it.
        std::vector<std::pair<std::string, std::string_view>> raw_attrs;  // qname, raw value
        std::vector<std::pair<std::size_t, std::size_t>> spans;
        bool self_closing = false;
        while (true) {
            std::size_t ws = q;
            q = skip_space(q);
            if (q >= s.size()) return std::string_view::npos;
            if (s[q] == '>') {
                ++q;
                break;
            }
            if (s[q] == '/') {
                if (!starts(q, "/>")) return std::string_view::npos;
                q += 2;
                self_closing = true;
                break;
            }
            if (q == ws) return std::string_view::npos;  // attributes are separated by space
            std::size_t n = q;
            while (n < s.size() && is_name_char(s[n])) ++n;
            if (n == q) return std::string_view::npos;
            auto qname = s.substr(q, n - q);
            n = skip_space(n);
            if (n >= s.size() || s[n] != '=') return std::string_view::npos;
            n = skip_space(n + 1);
            if (n >= s.size() || (s[n] != '"' && s[n] != '\'')) return std::string_view::npos;
            auto close = s.find(s[n], n + 1);
            if (close == std::string_view::npos) return std::string_view::npos;
            auto raw = s.substr(n + 1, close - n - 1);
            q = close + 1;
            if (qname == "xmlns" || qname.substr(0, 6) == "xmlns:") {
                // Limits the declarations in force at once, as `ns` shrinks when elements close.
                // The attribute limit further down counts over the whole packet instead.
                if (ns.size() >= MAX_XMP_NAMESPACES) return std::string_view::npos;
                std::string uri;
                append_decoded(uri, raw);
                // "xmlns:dc" yields the prefix "dc"; plain "xmlns" has 5 characters and yields the
                // empty prefix, the default namespace.
                ns.emplace_back(qname.size() > 6 ? std::string(qname.substr(6)) : std::string(),
                                std::move(uri));
                continue;
            }
            if (attr_count >= MAX_XMP_ATTRIBUTES) return std::string_view::npos;
            ++attr_count;
            raw_attrs.emplace_back(std::string(qname), raw);
            // The span takes in the leading white space, so cutting it leaves a well-formed tag:
            // in <a b="1"> it is 2 to 8, and removing it gives <a>.
            spans.emplace_back(ws, q);
        }
        // Names can be resolved only now, with this tag's own declarations already in `ns`.
        el.name.uri = resolve(el.name.prefix);
        for (std::size_t i = 0; i < raw_attrs.size(); ++i) {
            XmlAttr a;
            split(raw_attrs[i].first, a.name);
            // An attribute without a prefix is in no namespace.
            if (!a.name.prefix.empty()) a.name.uri = resolve(a.name.prefix);
            append_decoded(a.value, raw_attrs[i].second);
            a.begin = spans[i].first;
            a.end = spans[i].second;
            el.attrs.push_back(std::move(a));
        }
        // The index the element will have once it is pushed below; parent and child are linked
        // through it first.
        std::size_t idx = doc.elements.size();
        if (!open.empty()) {
            el.parent = open.back();
            doc.elements[open.back()].children.push_back(idx);
        } else {
            doc.roots.push_back(idx);
        }
        doc.elements.push_back(std::move(el));
        if (self_closing) {
            // A self-closing element never enters `open`, so close_top will not run for it and its
            // work is done here.
            doc.elements[idx].end = q;
            ns.resize(mark);
            if (open.empty()) doc.root_end = q;
        } else {
            open.push_back(idx);
            ns_mark.push_back(mark);
        }
        return q;
    }

    // Attributes of all elements so far, namespace declarations not counted.
    std::size_t attr_count = 0;

    // Each branch sets `next` to a position past its construct, or leaves it npos when the
    // construct has no end, so the loop either advances or stops.
    void run() {
        std::size_t p = 0;
        while (p < s.size()) {
            auto lt = s.find('<', p);
            if (lt == std::string_view::npos) {
                text(p, s.size());
                break;
            }
            text(p, lt);
            std::size_t next = std::string_view::npos;
            // The order of these tests matters: comments and CDATA sections also begin with "<!"
            // and would otherwise be taken for a document type.
            if (starts(lt, "<!--")) {
                // Starting after the opening four characters keeps "<!-->" from closing itself
                // with its own dashes.
                auto e = s.find("-->", lt + 4);
                if (e != std::string_view::npos) next = e + 3;
            } else if (starts(lt, "<![CDATA[")) {
                auto e = s.find("]]>", lt + 9);
                if (e != std::string_view::npos) {
                    text(lt + 9, e, true);
                    next = e + 3;
                }
            } else if (starts(lt, "<?")) {
                auto e = s.find("?>", lt + 2);
                if (e != std::string_view::npos) next = e + 2;
            } else if (starts(lt, "<!")) {
                // A document type has no place in a packet; nothing it declares is used.
                ok = false;
                auto e = s.find('>', lt + 2);
                if (e != std::string_view::npos) next = e + 1;
            } else if (starts(lt, "</")) {
                next = end_tag(lt);
            } else {
                next = start_tag(lt);
            }
            // Reading stops here for good, but the elements gathered so far are kept.
            if (next == std::string_view::npos) {
                ok = false;
                break;
            }
            p = next;
        }
        // Elements still open are given the packet's end as theirs, so a truncated packet yields
        // its properties but is not complete.
        if (!open.empty()) ok = false;
        while (!open.empty()) close_top(s.size());
        // A packet without any markup also ends up complete, with `roots` empty.
        doc.complete = ok;
    }
};

bool is_rdf(const XmlName& n) { return n.uri == NS_RDF; }
bool is_rdf(const XmlName& n, std::string_view local) { return n.uri == NS_RDF && n.local == local; }

// rdf: and xml: attributes, and unprefixed ones, are syntax rather than properties.
bool is_syntax(const XmlAttr& a) {
    // A prefix that resolved to no namespace still makes the attribute a property, with an empty
    // URI.
    return a.name.prefix.empty() || a.name.uri == NS_RDF || a.name.uri == NS_XML;
}

// The pointer leads into e.attrs and is valid only as long as that vector is unchanged.
const XmlAttr* find_attr(const XmlElement& e, std::string_view uri, std::string_view local) {
    for (auto& a : e.attrs)
        if (a.name.uri == uri && a.name.local == local) return &a;
    return nullptr;
}

XmpValue attr_value(const XmlAttr& a) {
    XmpValue v;
    v.uri = a.name.uri;
    v.local = a.name.local;
    v.text = a.value;
    return v;
}

XmpValue value_of(const XmlDoc& doc, std::size_t idx);

// Attributes come first, then child elements. Recurses through value_of, to a depth bounded by
// MAX_XMP_DEPTH, which limited the nesting at parse time.
void struct_fields(const XmlDoc& doc, const XmlElement& e, XmpValue& v) {
    for (auto& a : e.attrs)
        if (!is_syntax(a)) v.items.push_back(attr_value(a));
    for (auto c : e.children)
        if (!is_rdf(doc.elements[c].name)) v.items.push_back(value_of(doc, c));
}

// Tries the RDF forms in turn: a resource reference, then the first child that is a container, a
// bare rdf:li or a nested Description, then a structure written in place, and finally plain text.
// The order decides when a property mixes forms.
XmpValue value_of(const XmlDoc& doc, std::size_t idx) {
    const auto& e = doc.elements[idx];
    XmpValue v;
    v.uri = e.name.uri;
    v.local = e.name.local;
    if (auto* r = find_attr(e, NS_RDF, "resource")) {
        v.text = r->value;
        return v;
    }
    auto items_of = [&](const XmlElement& holder) {
        v.kind = XmpValue::Array;
        for (auto c : holder.children) {
            if (!is_rdf(doc.elements[c].name, "li")) continue;
            auto item = value_of(doc, c);
            // The item's own name is just rdf:li, which is syntax, so it is cleared.
            item.uri.clear();
            item.local.clear();
            v.items.push_back(std::move(item));
        }
    };
    bool has_elements = false;
    for (auto c : e.children) {
        const auto& n = doc.elements[c].name;
        if (is_rdf(n, "Seq") || is_rdf(n, "Bag") || is_rdf(n, "Alt")) {
            // A dc:creator holding an rdf:Seq with the items "a" and "b" becomes an Array of two
            // Simple values.
            items_of(doc.elements[c]);
            return v;
        }
        // List items without a container around them are read as an array too, with the property
        // itself as holder.
        if (is_rdf(n, "li")) {
            items_of(e);
            return v;
        }
        if (is_rdf(n, "Description")) {
            v.kind = XmpValue::Struct;
            struct_fields(doc, doc.elements[c], v);
            return v;
        }
        // No return yet, because a later sibling may still be a container or a Description, which
        // takes precedence.
        has_elements = true;
    }
    auto* parse_type = find_attr(e, NS_RDF, "parseType");
    // Property attributes make a structure only when the text is blank. Beside real text the value
    // stays Simple and those attributes are left out.
    bool prop_attrs = std::any_of(e.attrs.begin(), e.attrs.end(), [](auto& a) { return !is_syntax(a); });
    if (has_elements || (parse_type && parse_type->value == "Resource") ||
        (prop_attrs && trim_ascii(e.text).empty())) {
        v.kind = XmpValue::Struct;
        struct_fields(doc, e, v);
        return v;
    }
    v.text = e.text;
    return v;
}

// Descends through the wrapping elements and stops at the first one that is not a wrapper, which
// becomes a property: x:xmpmeta, rdf:RDF and rdf:Description are passed through, and a dc:title
// inside is handed to value_of.
void collect(const XmlDoc& doc, std::size_t idx, std::vector<XmpValue>& out) {
    const auto& e = doc.elements[idx];
    // The two meta names count under any namespace, so a wrapper with an unknown prefix is still
    // passed through.
    bool wrapper = e.name.uri == NS_META || e.name.local == "xmpmeta" || e.name.local == "xapmeta" ||
                   (is_rdf(e.name) && !is_rdf(e.name, "li"));
    if (!wrapper) {
        out.push_back(value_of(doc, idx));
        return;
    }
    if (is_rdf(e.name, "Description"))
        for (auto& a : e.attrs)
            if (!is_syntax(a)) out.push_back(attr_value(a));
    for (auto c : e.children) collect(doc, c, out);
}

// Only `hay` is lowered, so `needle` must be given in lower case.
bool contains_nocase(std::string_view hay, std::string_view needle) {
    return ascii_lower(hay).find(needle) != std::string::npos;
}

}  // namespace

XmpEncoding xmp_encoding(ByteSpan p) {
    // Positions past the end read as 0xAA, a value none of the tests looks for, so short packets
    // need no size checks.
    auto at = [&](std::size_t i) { return i < p.size() ? p[i] : std::uint8_t(0xAA); };
    if (at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) return XmpEncoding::Utf8;
    if (at(0) == 0 && at(1) == 0 && at(2) == 0xFE && at(3) == 0xFF) return XmpEncoding::Utf32Be;
    // Must come before the UTF-16 test: FF FE 00 00 begins with FF FE, the UTF-16 little-endian
    // mark. The same holds below for '<' followed by three zero bytes.
    if (at(0) == 0xFF && at(1) == 0xFE && at(2) == 0 && at(3) == 0) return XmpEncoding::Utf32Le;
    if (at(0) == 0xFE && at(1) == 0xFF) return XmpEncoding::Utf16Be;
    if (at(0) == 0xFF && at(1) == 0xFE) return XmpEncoding::Utf16Le;
    if (at(0) == 0 && at(1) == 0 && at(2) == 0 && at(3) == '<') return XmpEncoding::Utf32Be;
    if (at(0) == '<' && at(1) == 0 && at(2) == 0 && at(3) == 0) return XmpEncoding::Utf32Le;
    if (at(0) == 0 && at(1) == '<') return XmpEncoding::Utf16Be;
    if (at(0) == '<' && at(1) == 0) return XmpEncoding::Utf16Le;
    return XmpEncoding::Utf8;
}

std::string xmp_utf8(ByteSpan p) {
    if (p.size() > MAX_XMP_PACKET) return {};
    switch (xmp_encoding(p)) {
        case XmpEncoding::Utf8:
            // A UTF-8 byte-order mark stays in. It precedes the first '<', where no element is
            // open, so the parser drops it as text.
            return std::string(as_chars(p));
        case XmpEncoding::Utf16Be:
        case XmpEncoding::Utf16Le:
            return decode_utf16_bom(p, xmp_encoding(p) == XmpEncoding::Utf16Le);
        case XmpEncoding::Utf32Be:
        case XmpEncoding::Utf32Le: {
            bool little = xmp_encoding(p) == XmpEncoding::Utf32Le;
            std::string out;
            out.reserve(p.size() / 4);
            for (std::size_t i = 0; i + 4 <= p.size(); i += 4) {
                std::uint32_t cp = little ? le32_at(p, i) : be32_at(p, i);
                // Only a leading U+FEFF is a byte-order mark; later ones are kept as characters.
                if (cp == 0xFEFF && i == 0) continue;
                append_utf8(out, cp);
            }
            // One to three leftover bytes become a single replacement character: 10 bytes give two
            // units and one U+FFFD.
            if (p.size() % 4) append_utf8(out, 0xFFFD);
            return out;
        }
    }
    return {};
}

// The document owns copies of its names and values, but its offsets mean something only against
// the same packet text. An oversized packet gives an empty document that is not complete.
XmlDoc parse_xml(std::string_view packet) {
    if (packet.size() > MAX_XMP_PACKET) return {};
    Parser p;
    p.s = packet;
    p.run();
    // Without the move the document would be copied, since a member of a local is not moved
    // implicitly.
    return std::move(p.doc);
}

std::vector<XmpValue> xmp_properties(const XmlDoc& doc) {
    std::vector<XmpValue> out;
    for (auto r : doc.roots) collect(doc, r, out);
    return out;
}

std::string xmp_display(const XmpValue& v) {
    if (v.kind == XmpValue::Simple) return std::string(trim_ascii(v.text));
    bool structs =
        std::any_of(v.items.begin(), v.items.end(), [](auto& i) { return i.kind == XmpValue::Struct; });
    // Structures already use ", " between their fields, so an array of them needs another
    // separator: fields a, b and c, d show as "a, b; c, d".
    std::string_view sep = v.kind == XmpValue::Array && structs ? "; " : ", ";
    std::string out;
    for (auto& i : v.items) {
        auto t = xmp_display(i);
        if (t.empty()) continue;
        if (!out.empty()) out += sep;
        out += t;
        // Tested after appending, so the text can exceed the limit by its last item; items are
        // dropped whole rather than cut.
        if (out.size() > MAX_XMP_VALUE) break;
    }
    return out;
}

std::vector<std::string> xmp_values(const std::vector<XmpValue>& props, std::string_view uri,
                                    std::string_view local) {
    std::vector<std::string> out;
    // Keeps the first occurrence: "a", "b", "a" gives "a", "b".
    auto add = [&](std::string t) {
        if (!t.empty() && std::find(out.begin(), out.end(), t) == out.end()) out.push_back(std::move(t));
    };
    // The search does not stop at the first match, so a property repeated across several
    // Descriptions contributes all its values.
    for (auto& p : props) {
        if (p.uri != uri || p.local != local) continue;
        if (p.kind == XmpValue::Array)
            for (auto& item : p.items) add(xmp_display(item));
        else
            add(xmp_display(p));
    }
    return out;
}

// Looks at direct fields only. The result points into `v` and must not outlive it.
const XmpValue* xmp_field(const XmpValue& v, std::string_view uri, std::string_view local) {
    for (auto& f : v.items)
        if (f.uri == uri && f.local == local) return &f;
    return nullptr;
}

bool xmp_is_location(std::string_view uri, std::string_view local) {
    std::string l = ascii_lower(local);
    // These words count in any namespace and any case: "GPSLatitude" matches by its start,
    // "decimalLatitude" by the part "latitude".
    if (l.rfind("gps", 0) == 0 || contains_nocase(l, "latitude") || contains_nocase(l, "longitude") ||
        contains_nocase(l, "altitude"))
        return true;
    // Each namespace test returns its own answer, so the later ones are never reached for that
    // URI. Names here must match exactly, case included.
    if (uri == NS_PHOTOSHOP) return local == "City" || local == "State" || local == "Country";
    if (uri == NS_IPTC_CORE) return local == "Location" || local == "CountryCode";
    if (uri == NS_IPTC_EXT) return local == "LocationShown" || local == "LocationCreated";
    if (uri == NS_XMP_DM) return local == "shotLocation";
    // Matching is looser for this namespace: one of the words anywhere in the name, in any case,
    // is enough.
    if (uri == NS_PHOTO_MECHANIC)
        return contains_nocase(l, "country") || contains_nocase(l, "city") ||
               contains_nocase(l, "location") || contains_nocase(l, "state");
    // The table lacks the Darwin Core latitude and longitude terms, which have already matched
    // above.
    if (uri == NS_DWC)
        return std::find(std::begin(DWC_LOCATION_TERMS), std::end(DWC_LOCATION_TERMS), local) !=
               std::end(DWC_LOCATION_TERMS);
    return false;
}

}  // namespace quietfile::engine::metadata
