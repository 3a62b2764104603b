// What a drawing reveals and what its clean copy leaves out: the metadata element (Dublin Core
// in RDF, XMP), the editors' private namespaces and generator comments, links to files on the
// author's disk, and the pictures embedded as data: URIs, which go through the format table.
#include <algorithm>
#include <optional>

#include "engine/core/file_refs.h"
#include "engine/core/registry.h"
#include "engine/formats/svg/limits.h"
#include "engine/formats/svg/svg.h"
#include "engine/formats/svg/svg_names.h"
#include "engine/io/markup.h"
#include "engine/metadata/blocks.h"
#include "engine/metadata/findings.h"
#include "engine/metadata/xmp_reader.h"
#include "i18n/i18n.h"

namespace quietfile::engine::svg {

namespace {

namespace md = metadata;

// Drawings being read one inside another on this thread (a drawing embedded in a drawing).
thread_local int nesting = 0;

// The guard raises the count for as long as one drawing is being analysed and lowers it again when
// a ScanError unwinds the stack, so a refused drawing cannot leave the count too high for later
// ones. Copying is deleted because a copy would lower the count twice for one rise.
struct Nested {
    Nested() { ++nesting; }
    ~Nested() { --nesting; }
    Nested(const Nested&) = delete;
    Nested& operator=(const Nested&) = delete;
};

// Text with the predefined and numeric character references decoded; others stay as written.
std::string decode_refs(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '&') {
            std::size_t semi = raw.find(';', i + 1);
            // The distance bound keeps a bare '&' from pairing with a semicolon far down the text.
            // If the reference is too long or unknown, the '&' is copied as an ordinary character
            // and the scan goes on right after it.
            if (semi != std::string_view::npos && semi - i <= 12) {
                if (auto cp = xml_entity_value(raw.substr(i + 1, semi - i - 1))) {
                    append_utf8(out, *cp);
                    i = semi;
                    continue;
                }
            }
        }
        out.push_back(raw[i]);
    }
    return decode_utf8(out);
}

// A link to a file on the author's own disk: a file: URL or an absolute path. A path relative
// to the drawing and a link to the web are the drawing's content.
bool is_local_absolute(std::string_view v) {
    if (istarts_with_ascii(v, "file:")) return true;
    if (has_drive_letter(v) || v.starts_with("\\\\")) return true;
    // One leading slash is an absolute path, as in "/home/u/a.png". Two are a web link that leaves
    // its scheme out, as in "//host/a.png", and that is the drawing's own content.
    return v.starts_with('/') && !v.starts_with("//");
}

// The path a file: URL names, as the author's system writes it ("file:///C:/x" is "C:/x").
std::string file_url_path(std::string_view url) {
    // Needs a value that starts with "file:" in any case, which href checks before calling. A
    // shorter view would make substr throw.
    std::string_view rest = url.substr(5);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        if (istarts_with_ascii(rest, "localhost/")) rest.remove_prefix(9);
    }
    // The slash before a drive letter belongs to the URL form and not to the path, so "/C:/x"
    // loses it. "/home/a" has no drive letter after its slash and keeps it.
    if (rest.size() >= 3 && rest[0] == '/' && has_drive_letter(rest.substr(1))) rest.remove_prefix(1);
    return decode_utf8(percent_decoded(rest));
}

// Gives the file extension by which the format table is asked about an embedded picture. The
// comparison is exact, so the caller passes the type in lower case. An unlisted type gives an
// empty extension, and picture() still goes on with that.
std::string_view picture_ext(std::string_view mime) {
    struct Row {
        std::string_view mime, ext;
    };
    static constexpr Row ROWS[] = {
        {"image/png", ".png"},   {"image/jpeg", ".jpg"},  {"image/jpg", ".jpg"},     {"image/pjpeg", ".jpg"},
        {"image/gif", ".gif"},   {"image/tiff", ".tif"},  {"image/webp", ".webp"},   {"image/heic", ".heic"},
        {"image/heif", ".heif"}, {"image/avif", ".avif"}, {"image/svg+xml", ".svg"},
    };
    for (const Row& r : ROWS)
        if (r.mime == mime) return r.ext;
    return {};
}

// Dublin Core elements as RDF metadata carries them.
struct DcRow {
    std::string_view local, group, label;
};
constexpr DcRow DC_ROWS[] = {
    {"creator", GROUP_IDENTITY, N_("Author")},
    {"rights", GROUP_IDENTITY, N_("Copyright")},
    {"publisher", GROUP_IDENTITY, N_("Publisher")},
    {"contributor", GROUP_IDENTITY, N_("Contributor")},
    {"date", GROUP_TIMESTAMPS, N_("Date")},
    {"title", GROUP_OTHER, N_("Title")},
    {"description", GROUP_OTHER, N_("Description")},
    {"subject", GROUP_OTHER, N_("Keywords")},
    {"source", GROUP_OTHER, N_("Source")},
    // The place a drawing covers, which editors ask for beside its title.
    {"coverage", GROUP_LOCATION, N_("Place name")},
};

// Decides what location-only cleaning takes out of the metadata, for element names and attribute
// names alike. The coverage element is added here to match its row in DC_ROWS, so that what is
// shown as a place is also what gets removed.
bool is_location(const metadata::XmlName& n) {
    return metadata::xmp_is_location(n.uri, n.local) || (n.uri == metadata::NS_DC && n.local == "coverage");
}

// Editor attributes that say more than that the editor was used.
struct EditorAttrRow {
    std::string_view uri, local, group, label;
    bool path;
};
constexpr EditorAttrRow EDITOR_ATTRS[] = {
    {NS_SODIPODI, "docname", GROUP_HISTORY, N_("Original file name"), false},
    {NS_SODIPODI, "docbase", GROUP_OTHER, N_("Saved in folder"), true},
    {NS_SODIPODI, "absref", GROUP_OTHER, N_("Linked file"), true},
    {NS_INKSCAPE, "export-filename", GROUP_OTHER, N_("Export file"), true},
    {NS_INKSCAPE, "export-xdpi", GROUP_OTHER, N_("Export resolution"), false},
    {NS_INKSCAPE, "export-ydpi", GROUP_OTHER, N_("Export resolution"), false},
};

// Parents whose white space is the drawing's text, where no line may be taken out.
bool holds_text(std::string_view local) {
    for (std::string_view t :
         {"text", "tspan", "textPath", "title", "desc", "style", "script", "foreignObject"})
        if (local == t) return true;
    return false;
}

// Walks a scanned drawing once and builds a Plan of two lists: the fields to show and the edits
// that make the copy. In reveal mode no edit is queued. In location mode edits come from metadata
// and from embedded pictures that hold a location. In everything mode editor data, metadata,
// comments and local paths are cut as well. The source text is never changed; edits are offsets
// into it, which apply() carries out later.
class Planner {
  public:
    // The scan runs here, so a drawing that is refused throws ScanError from the constructor. The
    // text and the options are held by view and by reference, and both must outlive the planner.
    Planner(std::string_view text, Mode mode, const ScrubOptions& opts)
        : s_(text), mode_(mode), opts_(opts), doc_(scan(text)) {}

    // The order of the steps matters. Elements come first because they fill removed_ and
    // attr_cut_; other() reads the first of these and declarations() reads both. Sorting waits
    // until every edit is queued. The plan is moved out at the end, so this can run once per
    // planner.
    Plan run() {
        removed_.assign(doc_.elements.size(), false);
        in_metadata_.assign(doc_.elements.size(), false);
        attr_cut_.assign(doc_.attrs.size(), false);
        for (std::size_t i = 0; i < doc_.elements.size(); ++i) element(i);
        for (const Other& o : doc_.others) other(o);
        if (mode_ == Mode::everything) declarations();
        std::sort(plan_.edits.begin(), plan_.edits.end(), [](const Edit& a, const Edit& b) {
            // Of two edits with the same start the longer comes first, so a cut of a whole element
            // is kept before a smaller edit inside it is looked at and dropped.
            return a.begin < b.begin || (a.begin == b.begin && a.end > b.end);
        });
        // Edits inside a removed element go with it; cuts that share white space are joined.
        std::vector<Edit> kept;
        for (Edit& e : plan_.edits) {
            if (kept.empty() || e.begin >= kept.back().end) {
                // An edit that starts at or after the end of the last kept one stands alone. One
                // that overlaps and reaches further extends it, provided both only delete. Take
                // "<!--a-->" and "<!--b-->" on two lines before the root: the cuts are 0 to 9 and
                // 8 to 17, sharing the line break at 8, and they become one cut from 0 to 17. An
                // overlapping edit with replacement text is dropped, since its text could not be
                // placed.
                kept.push_back(std::move(e));
            } else if (e.end > kept.back().end && e.with.empty() && kept.back().with.empty()) {
                kept.back().end = e.end;
            }
        }
        plan_.edits = std::move(kept);
        return std::move(plan_);
    }

  private:
    std::string_view raw_value(const Attr& a) const {
        return s_.substr(a.value_begin, a.value_end - a.value_begin);
    }

    void add(std::string_view group, std::string_view label, const Value& v,
             std::optional<bool> sensitive = {}) {
        // The bound limits only what is listed. Callers queue their cuts separately, so a drawing
        // with more fields than the list holds is still cleaned in full.
        if (plan_.fields.size() >= MAX_FIELDS || !_nonempty(v)) return;
        plan_.fields.push_back(_field(group, label, v, sensitive));
    }

    void cut(std::size_t begin, std::size_t end, std::string with = {}) {
        plan_.edits.push_back({begin, end, std::move(with)});
    }

    // Whether markup inside element `e` lies in text, at any depth (a link inside a text).
    bool inside_text(std::size_t e) const {
        for (; e != NONE; e = doc_.elements[e].parent)
            if (holds_text(doc_.elements[e].local)) return true;
        return false;
    }

    // Cuts a whole element, with the line it stood on when nothing else is on it.
    void cut_element(std::size_t i) {
        const Element& el = doc_.elements[i];
        std::size_t from = el.begin;
        // White space is taken only to the left: the indent, then the line break before it, with
        // its carriage return if there is one. The break after the element stays, so the next line
        // keeps its place. If something other than blanks stands before the element on its line,
        // the cut starts at the element itself.
        if (!inside_text(el.parent)) {
            std::size_t k = from;
            while (k > 0 && (s_[k - 1] == ' ' || s_[k - 1] == '\t')) --k;
            if (k > 0 && s_[k - 1] == '\n') {
                --k;
                if (k > 0 && s_[k - 1] == '\r') --k;
                from = k;
            }
        }
        cut(from, el.end);
    }

    bool is_metadata(const Element& el) const {
        std::string_view uri = doc_.uri(el.binding);
        // A metadata element without a namespace counts too, since drawings can leave out the SVG
        // declaration. XMP and RDF roots are accepted wherever they stand, even outside a metadata
        // element.
        if (el.local == "metadata" && (uri == NS_SVG_URI || uri.empty())) return true;
        if (uri == md::NS_META && (el.local == "xmpmeta" || el.local == "xapmeta")) return true;
        return uri == md::NS_RDF && el.local == "RDF";
    }

    // Sorts one element into removed, metadata, editor data, generator note or ordinary drawing,
    // and stops at the first that fits. It relies on parents having lower indexes than their
    // children, which the scanner ensures by storing elements in the order of their start tags. A
    // mark on a parent is therefore set before its children ask for it.
    void element(std::size_t i) {
        const Element& el = doc_.elements[i];
        if (el.parent != NONE && removed_[el.parent]) {
            removed_[i] = true;
            return;
        }
        // The metadata element was read whole, as one packet.
        if (el.parent != NONE && in_metadata_[el.parent]) {
            in_metadata_[i] = true;
            return;
        }
        std::string_view uri = doc_.uri(el.binding);
        if (is_metadata(el)) {
            // The mark keeps the elements below from being read a second time as drawing content.
            // It is set in all modes, while removed_ is set only where the element is really cut.
            in_metadata_[i] = true;
            metadata(i);
            return;
        }
        // The root stays whatever its namespace: without it there is no drawing.
        if (std::string_view editor = editor_of(uri); !editor.empty() && i != 0) {
            add(GROUP_HISTORY, N_("Editor data"), editor);
            if (mode_ == Mode::everything) {
                removed_[i] = true;
                cut_element(i);
            }
            return;
        }
        if (el.local == "desc" && generator_desc(i)) return;
        for (std::size_t k = el.first_attr; k < el.first_attr + el.attr_count; ++k) attribute(k);
    }

    // A description that only names the program that wrote the drawing ("Created with
    // Sketch."), as some editors put one in every file: a trace, not the author's text.
    bool generator_desc(std::size_t i) {
        const Element& el = doc_.elements[i];
        // An element written as a single self-closing tag has its end at its tag's end, so there
        // is no text to read.
        if (el.end == el.tag_end) return false;
        std::size_t close = s_.rfind("</", el.end);
        if (close == std::string_view::npos || close < el.tag_end) return false;
        std::string_view inner = trim_ascii(s_.substr(el.tag_end, close - el.tag_end));
        constexpr std::string_view LEAD = "Created with ";
        // The match is narrow on purpose: the exact capitals, a short text and no markup inside.
        // Anything else counts as the author's description, and returning false sends element() on
        // to its attributes.
        if (inner.size() > 200 || !inner.starts_with(LEAD) || inner.find('<') != std::string_view::npos)
            return false;
        std::string tool = decode_refs(trim_ascii(inner.substr(LEAD.size())));
        // One full stop is dropped, so "Created with Foo." is shown as "Foo". A version such as
        // "Foo 3.1" keeps its inner stop.
        if (tool.ends_with('.')) tool.pop_back();
        add(GROUP_DEVICE, N_("Software"), tool);
        if (mode_ == Mode::everything) {
            removed_[i] = true;
            cut_element(i);
        }
        return true;
    }

    void attribute(std::size_t k) {
        const Attr& a = doc_.attrs[k];
        // Namespace declarations are left to declarations(), because whether one can go depends on
        // what is still used after the whole drawing has been visited.
        if (a.declares != NONE) return;
        std::string_view uri = doc_.uri(a.binding);
        if (std::string_view editor = editor_of(uri); !editor.empty()) {
            editor_attribute(a, uri, editor);
            if (mode_ == Mode::everything) {
                // The mark tells declarations() that this use of the prefix is gone. Without it
                // the editor's namespace declaration would look used and would stay in the copy.
                attr_cut_[k] = true;
                cut(a.begin, a.end);
            }
            return;
        }
        // Accepts the plain href and the XLink one. An href under some other prefix is not treated
        // as a link.
        if (a.local == "href" && (a.prefix.empty() || uri == NS_XLINK_URI)) href(a);
    }

    void editor_attribute(const Attr& a, std::string_view uri, std::string_view editor) {
        std::string v = decode_refs(raw_value(a));
        // The editor's name and its version are joined into one software entry, so version="1.2"
        // is shown as the name, a space and "1.2".
        if (a.local == "version" && (uri == NS_INKSCAPE || uri == NS_SODIPODI)) {
            add(GROUP_DEVICE, N_("Software"), std::string(editor) + " " + std::string(trim_ascii(v)));
            return;
        }
        for (const EditorAttrRow& r : EDITOR_ATTRS) {
            if (r.uri != uri || r.local != a.local) continue;
            add(r.path ? path_group(v) : r.group, r.label, v,
                r.path ? std::optional<bool>(true) : std::nullopt);
            return;
        }
        // An attribute without a row still shows that the editor was used, so the editor's name is
        // reported in place of the value.
        add(GROUP_HISTORY, N_("Editor data"), editor);
    }

    void href(const Attr& a) {
        std::string_view raw = raw_value(a);
        std::string_view lead = trim_ascii(raw);
        // Tested before references are decoded, because a data: URI can be very long and picture()
        // reads it in its raw form. White space around the value does not hide the scheme.
        if (istarts_with_ascii(lead, "data:")) {
            picture(a);
            return;
        }
        std::string v = decode_refs(lead);
        if (!is_local_absolute(v)) return;
        std::string shown = istarts_with_ascii(v, "file:") ? file_url_path(v) : v;
        add(path_group(shown), N_("Linked file"), shown, true);
        if (mode_ != Mode::everything) return;
        // The file's own name is kept, so the link still finds a copy kept beside the drawing.
        std::size_t slash = lead.find_last_of("/\\");
        std::string_view name = slash == std::string_view::npos ? lead : lead.substr(slash + 1);
        cut(a.value_begin, a.value_end, std::string(name));
    }

    // Reads an embedded picture through the format table, adds what it finds to the drawing's own
    // fields, and puts a cleaned picture in its place when the mode calls for it. A value it
    // cannot take apart or decode is left as it stands.
    void picture(const Attr& a) {
        std::string_view raw = trim_ascii(raw_value(a));
        std::size_t comma = raw.find(',');
        if (comma == std::string_view::npos) return;
        // Five is the length of "data:", so the header is what lies between the scheme and the
        // comma. In "data:image/png;base64,AAAA" the comma is at 21 and the header is the 16
        // characters "image/png;base64", from which the type "image/png" is cut at the semicolon.
        std::string_view header = raw.substr(5, comma - 5);
        std::string mime = ascii_lower(trim_ascii(header.substr(0, header.find(';'))));
        bool base64_coded = false;
        for (std::size_t p = header.find(';'); p != std::string_view::npos; p = header.find(';', p + 1)) {
            std::string_view param = header.substr(p + 1, header.find(';', p + 1) - p - 1);
            if (iequals_ascii(trim_ascii(param), "base64")) base64_coded = true;
        }
        // Pictures are stored as base64; text written into the URI itself is the drawing's markup.
        if (!base64_coded) return;
        if (++pictures_ > MAX_PICTURES) {
            // A cleaned copy must not be handed over with pictures nobody looked at, so the
            // cleaning modes refuse the drawing. Reveal makes no copy and just stops reading
            // further pictures.
            if (mode_ != Mode::reveal) throw ScanError(Problem::too_many);
            return;
        }
        std::string compact;
        std::string_view payload = raw.substr(comma + 1);
        compact.reserve(payload.size());
        for (std::size_t i = 0; i < payload.size(); ++i) {
            char c = payload[i];
            if (is_space_ascii(c)) continue;
            if (c == '&') {
                // Line breaks written as character references, as some exporters wrap the data.
                std::size_t semi = payload.find(';', i);
                // Seven is enough for a padded form such as "&#x000A;", whose semicolon is seven
                // characters after the '&'. A reference to something other than white space ends
                // the reading of this picture, and the drawing keeps it unchanged.
                if (semi != std::string_view::npos && semi - i <= 7) {
                    auto cp = xml_entity_value(payload.substr(i + 1, semi - i - 1));
                    if (cp && (*cp == '\n' || *cp == '\r' || *cp == '\t' || *cp == ' ')) {
                        i = semi;
                        continue;
                    }
                }
                return;
            }
            compact.push_back(c);
        }
        auto decoded = decode_base64(compact);
        if (!decoded) return;
        compact.clear();
        ByteSpan bytes = as_bytes(*decoded);
        std::string_view ext = picture_ext(mime);
        // The bytes are looked at as well as the declared type, so a drawing stored under another
        // type still counts towards the nesting bound. The view is limited to the bytes there are,
        // since first() must not be asked for more.
        bool drawing = ext == ".svg" || sniff(as_chars(bytes.first(std::min(bytes.size(), SNIFF_BYTES))));
        // The drawing being read has already raised the count, so it is at least 1 here. Without
        // this stop, drawings packed inside one another could drive the recursion as deep as the
        // input likes.
        if (drawing && nesting >= MAX_NESTED_DRAWINGS) return;
        std::vector<Field> found = read_member(bytes, ext);
        // Both answers are taken before the fields are moved away and before the field bound
        // applies, so a full list does not stop a picture from being cleaned.
        bool location =
            std::any_of(found.begin(), found.end(), [](auto& f) { return f.group == GROUP_LOCATION; });
        bool any = !found.empty();
        for (Field& f : found)
            if (plan_.fields.size() < MAX_FIELDS) plan_.fields.push_back(std::move(f));
        // In everything mode one finding of any kind is enough to rewrite the picture. In location
        // mode only a finding in the location group is, and pictures without one keep their stored
        // bytes.
        if (mode_ == Mode::reveal || !(mode_ == Mode::everything ? any : location)) return;
        auto clean = clean_member(bytes, ext, opts_);
        // A picture the photo cleaner cannot read stays as it is stored, as in other containers.
        if (!clean || std::equal(clean->begin(), clean->end(), bytes.begin(), bytes.end())) return;
        // The header is written back as it was, so extra parameters and the spelling of the type
        // survive. Base64 has no quotes, '<' or '&', so the new value cannot break out of its
        // attribute.
        std::string value = "data:" + std::string(header) + "," + base64(*clean);
        // The trimmed view still points into the source text, so the difference of the two
        // pointers is its offset there. White space around the URI stays outside the edit.
        std::size_t lead = std::size_t(raw.data() - s_.data());
        cut(lead, lead + raw.size(), std::move(value));
    }

    // The namespaces in scope at an element, as xmlns attributes, for reading its content alone.
    std::string declarations_at(std::size_t i) const {
        std::vector<std::pair<std::string, std::string>> ns;
        std::vector<std::size_t> chain;
        for (std::size_t e = i; e != NONE; e = doc_.elements[e].parent) chain.push_back(e);
        for (std::size_t c = chain.size(); c-- > 0;) {
            const Element& el = doc_.elements[chain[c]];
            for (std::size_t d = el.first_decl; d < el.first_decl + el.decl_count; ++d) {
                const Attr& a = doc_.attrs[doc_.decls[d]];
                const Binding& b = doc_.bindings[a.declares];
                // The wrapper element declares the prefix x itself, and a second declaration on
                // the same tag would be malformed. Names with a quote or '&' are passed over
                // because the value is written out without escaping.
                if (b.prefix == "x" || b.uri.find('"') != std::string::npos ||
                    b.uri.find('&') != std::string::npos)
                    continue;
                auto at = std::find_if(ns.begin(), ns.end(), [&](auto& p) { return p.first == b.prefix; });
                if (at != ns.end())
                    at->second = b.uri;
                else
                    ns.emplace_back(b.prefix, b.uri);
            }
        }
        std::string out;
        for (auto& [prefix, uri] : ns)
            out += (prefix.empty() ? " xmlns=\"" : " xmlns:" + prefix + "=\"") + uri + "\"";
        return out;
    }

    // Joins the text and the rdf:resource links found at an element and below it with ", ", in
    // document order, so a bag holding "map" and "river" gives "map, river". The size bound is
    // tested after adding, so it stops the descent but is not an exact cap on the result.
    static std::string gathered(const md::XmlDoc& doc, std::size_t idx) {
        std::string out;
        auto walk = [&](auto&& self, std::size_t e) -> void {
            const md::XmlElement& el = doc.elements[e];
            for (const md::XmlAttr& a : el.attrs)
                if (a.name.uri == md::NS_RDF && a.name.local == "resource" && !trim_ascii(a.value).empty()) {
                    if (!out.empty()) out += ", ";
                    out += trim_ascii(a.value);
                }
            if (std::string_view t = trim_ascii(el.text); !t.empty()) {
                if (!out.empty()) out += ", ";
                out += t;
            }
            if (out.size() > MAX_VALUE_BYTES) return;
            for (std::size_t c : el.children) self(self, c);
        };
        walk(walk, idx);
        return out;
    }

    // Wraps the element's content in an XMP envelope, so that one parser reads plain RDF and XMP
    // alike, and takes fields from both the Dublin Core table and the XMP reader. In everything
    // mode the cut is queued before anything is read, so the early returns below still leave the
    // element removed.
    void metadata(std::size_t i) {
        const Element& el = doc_.elements[i];
        if (mode_ == Mode::everything) {
            removed_[i] = true;
            cut_element(i);
        }
        // Past the bound, everything mode still removes them unread; location-only cannot tell
        // what to keep without reading them.
        if (++metadata_read_ > MAX_METADATA) {
            if (mode_ == Mode::location) throw ScanError(Problem::too_many);
            return;
        }
        std::size_t inner_begin = el.tag_end;
        std::size_t inner_end = el.end;
        if (el.end > el.tag_end) inner_end = s_.rfind("</", el.end);
        std::string_view inner;
        if (inner_end != std::string_view::npos && inner_end > inner_begin)
            inner = s_.substr(inner_begin, inner_end - inner_begin);
        // An element that is an RDF or XMP root itself is read whole.
        if (el.local != "metadata") {
            inner_begin = el.begin;
            inner = s_.substr(el.begin, el.end - el.begin);
        }
        if (inner.empty()) return;
        std::string head = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"" + declarations_at(i) + ">";
        std::string packet = head + std::string(inner) + "</x:xmpmeta>";
        if (packet.size() > md::MAX_XMP_PACKET) {
            // A packet over the bound is not parsed, so a location in it could not be found.
            // Location mode removes the element whole for that reason; reveal mode just lists
            // nothing from it.
            if (mode_ == Mode::location) {
                removed_[i] = true;
                cut_element(i);
            }
            return;
        }
        std::vector<Field> xmp;
        md::xmp_findings(as_bytes(packet), xmp);
        md::XmlDoc doc = md::parse_xml(packet);
        std::vector<std::string> dc;
        std::vector<bool> taken(doc.elements.size(), false);
        for (std::size_t e = 0; e < doc.elements.size(); ++e) {
            const md::XmlElement& x = doc.elements[e];
            // A name nested in one already reported belongs to that entry. A dc:title inside
            // dc:creator holds the author's name, so it is read as part of the author and not
            // listed again as the drawing's title.
            if (x.parent != md::XmlElement::NONE && taken[x.parent]) {
                taken[e] = true;
                continue;
            }
            if (x.name.uri != md::NS_DC) continue;
            auto row = std::find_if(std::begin(DC_ROWS), std::end(DC_ROWS),
                                    [&](auto& r) { return r.local == x.name.local; });
            if (row == std::end(DC_ROWS)) continue;
            taken[e] = true;
            std::string v = gathered(doc, e);
            add(row->group, row->label, v);
            // Kept in the same formatted form as the XMP findings, so the loop below can compare
            // values directly and skip those already listed. The comparison looks at the value and
            // not at the label.
            dc.push_back(_fmt(v));
        }
        // Dublin Core goes by the names above whether it is plain RDF or an XMP packet's.
        for (Field& f : xmp)
            if (std::find(dc.begin(), dc.end(), f.value) == dc.end())
                add(f.group, f.key, f.value, f.sensitive);
        if (mode_ == Mode::location) location_in_metadata(i, doc, head.size(), inner_begin, packet);
    }

    // Cuts just the location elements and attributes and leaves the rest of the metadata in place.
    // The parser's offsets count from the start of the packet, so they are turned back into
    // offsets in the drawing before a cut is queued.
    void location_in_metadata(std::size_t i, const md::XmlDoc& doc, std::size_t head, std::size_t inner_begin,
                              std::string_view packet) {
        // When the parse stopped early, the element list may lack the part with the location. The
        // packet is then searched as text, and one mention is enough to remove the whole element.
        if (!doc.complete) {
            if (md::xmp_mentions_location(as_bytes(packet)) ||
                packet.find("coverage") != std::string_view::npos) {
                removed_[i] = true;
                cut_element(i);
            }
            return;
        }
        // With a wrapper tag of 100 characters and content that starts at 400 in the drawing,
        // packet offset 130 is 30 into the content and maps to 430.
        auto to_source = [&](std::size_t off) { return off - head + inner_begin; };
        std::size_t inner_size = packet.size() - head - std::string_view("</x:xmpmeta>").size();
        // Spans that touch the wrapper do not exist in the drawing. Testing them first also keeps
        // the unsigned subtraction in to_source from wrapping around.
        auto inside = [&](std::size_t b, std::size_t e) {
            return b >= head && e <= head + inner_size && b <= e;
        };
        std::vector<bool> gone(doc.elements.size(), false);
        for (std::size_t e = 0; e < doc.elements.size(); ++e) {
            const md::XmlElement& x = doc.elements[e];
            if (x.parent != md::XmlElement::NONE && gone[x.parent]) {
                gone[e] = true;
                continue;
            }
            if (is_location(x.name)) {
                gone[e] = true;
                if (inside(x.begin, x.end)) cut(to_source(x.begin), to_source(x.end));
                continue;
            }
            for (const md::XmlAttr& a : x.attrs)
                if (is_location(a.name) && inside(a.begin, a.end)) cut(to_source(a.begin), to_source(a.end));
        }
    }

    // Handles markup that is not an element. Comments are reported in all modes and cut in
    // everything mode, the XMP packet markers are cut in everything mode, and other instructions,
    // CDATA sections and the document type are left alone. Markup inside a removed element is
    // skipped because it goes with that element.
    void other(const Other& o) {
        if (o.parent != NONE && removed_[o.parent]) return;
        std::string_view text = s_.substr(o.begin, o.end - o.begin);
        if (o.kind == Other::pi) {
            if (text.starts_with("<?xpacket") && mode_ == Mode::everything) cut(o.begin, o.end);
            return;
        }
        if (o.kind != Other::comment) return;
        // The four characters of the opening and three of the close are taken off. The scanner
        // looks for the close only after the opening, so a comment is at least seven characters
        // long and the subtraction cannot wrap.
        std::string body = decode_utf8(trim_ascii(text.substr(4, text.size() - 7)));
        std::string_view b = body;
        std::string lower = ascii_lower(b);
        std::size_t gen = lower.find("generator:");
        if (gen != std::string::npos) {
            // Lowering ASCII letters keeps the length, so a position found in the lowered copy
            // fits the original, and the name is shown with its own capitals. " Generator: Foo 3 "
            // gives "Foo 3". The 10 here and the 13 below are the lengths of the two phrases.
            add(GROUP_DEVICE, N_("Software"), std::string(trim_ascii(b.substr(gen + 10))));
        } else if (lower.starts_with("created with ")) {
            add(GROUP_DEVICE, N_("Software"), std::string(trim_ascii(b.substr(13))));
        } else {
            add(GROUP_OTHER, N_("Comment"), body);
        }
        if (mode_ != Mode::everything) return;
        std::size_t from = o.begin;
        if (!inside_text(o.parent)) {
            std::size_t k = from;
            while (k > 0 && (s_[k - 1] == ' ' || s_[k - 1] == '\t')) --k;
            if (k > 0 && s_[k - 1] == '\n') from = k - 1;
            // A comment before the root takes its own line break, not the one before it.
            if (o.parent == NONE && from == 0) {
                std::size_t e = o.end;
                while (e < s_.size() && is_space_ascii(s_[e])) ++e;
                cut(o.begin, e);
                return;
            }
        }
        cut(from, o.end);
    }

    // Declarations of the namespaces whose every use was removed.
    void declarations() {
        std::vector<bool> used(doc_.bindings.size(), false);
        for (std::size_t i = 0; i < doc_.elements.size(); ++i) {
            if (removed_[i]) continue;
            const Element& el = doc_.elements[i];
            if (el.binding != NONE) used[el.binding] = true;
            for (std::size_t k = el.first_attr; k < el.first_attr + el.attr_count; ++k)
                if (!attr_cut_[k] && doc_.attrs[k].binding != NONE) used[doc_.attrs[k].binding] = true;
        }
        for (std::size_t i = 0; i < doc_.elements.size(); ++i) {
            if (removed_[i]) continue;
            const Element& el = doc_.elements[i];
            for (std::size_t k = el.first_attr; k < el.first_attr + el.attr_count; ++k) {
                const Attr& a = doc_.attrs[k];
                if (a.declares == NONE || used[a.declares]) continue;
                const Binding& b = doc_.bindings[a.declares];
                // The default namespace is kept even when unused, and so is an unused prefix that
                // belongs neither to an editor nor to metadata. Those are part of the author's
                // drawing.
                if (b.prefix.empty()) continue;
                if (!editor_of(b.uri).empty() || is_metadata_namespace(b.uri)) cut(a.begin, a.end);
            }
        }
    }

    std::string_view s_;
    Mode mode_;
    const ScrubOptions& opts_;
    Document doc_;
    Plan plan_;
    // These three run parallel to the scanner's lists, the first two by element index and
    // attr_cut_ by attribute index. They are sized in run() before the first element is visited.
    std::vector<bool> removed_;
    std::vector<bool> in_metadata_;
    std::vector<bool> attr_cut_;
    std::size_t pictures_ = 0;
    std::size_t metadata_read_ = 0;
};

}  // namespace

// The guard is made before the planner, so the drawing counts as open during its scan too. A
// ScanError passes through to the caller.
Plan analyse(std::string_view text, Mode mode, const ScrubOptions& opts) {
    Nested guard;
    return Planner(text, mode, opts).run();
}

// Copies the text between edits and puts each replacement where its range was: "abcdef" with the
// range 1 to 3 replaced by "X" gives "aXdef". The edits must be sorted by start, as run() leaves
// them. One that starts before the last one ended or reaches past the text is skipped, so the
// positions never run backwards.
std::string apply(std::string_view text, const std::vector<Edit>& edits) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    for (const Edit& e : edits) {
        if (e.begin < at || e.end > text.size() || e.begin > e.end) continue;
        out.append(text, at, e.begin - at);
        out += e.with;
        at = e.end;
    }
    out.append(text, at);
    return out;
}

// Gives the translated sentence for a refusal. Damaged XML shares the last return with values the
// switch does not list, so the function has an answer for each input.
std::string message(Problem p) {
    using i18n::tr;
    switch (p) {
        case Problem::too_deep:
            return tr(N_("Quietfile couldn't read this drawing: its elements are nested too deeply."));
        case Problem::too_many:
            return tr(
                N_("Quietfile couldn't read this drawing: it holds more elements or pictures than Quietfile "
                   "reads."));
        case Problem::entities:
            return tr(N_(
                "Quietfile couldn't read this drawing: it declares entities that would load other files or "
                "expand into more text, which Quietfile never does."));
        case Problem::not_svg:
            return tr(N_("Quietfile couldn't read this drawing: it isn't an SVG drawing."));
        case Problem::too_large:
            return tr(N_("Quietfile couldn't read this drawing ({e})."),
                      {{"e", tr(N_("the file is larger than {n} MB"),
                                {{"n", std::to_string(MAX_SVG_BYTES >> 20)}})}});
        case Problem::encoding:
            return tr(N_("Quietfile couldn't read this drawing: it isn't stored as UTF-8 text."));
        case Problem::malformed:
            break;
    }
    return tr(N_("Quietfile couldn't read this drawing: its XML is damaged or cut short."));
}

}  // namespace quietfile::engine::svg
