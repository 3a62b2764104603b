// The SVG scanner: one pass left to right over the whole text, never stepping back, that keeps
// where each element, attribute and other piece of markup lies. Entities are never expanded and
// nothing outside the text is ever loaded: a document type that declares anything which could
// expand into more text, or name an outside file, is refused.
#include <cstring>

#include "engine/formats/svg/limits.h"
#include "engine/formats/svg/svg.h"
#include "engine/formats/svg/svg_names.h"

namespace quietfile::engine::svg {

namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Names start with a letter, '_', ':' or a character past ASCII, never with a digit or markup.
bool starts_name(char c) {
    // Plain char may be signed, and bytes past ASCII would then be negative and fail the
    // comparison with 0x80. The cast puts them in the range 128 to 255.
    auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == ':' || u >= 0x80;
}

bool ends_name(char c) {
    return is_ws(c) || c == '/' || c == '>' || c == '=' || c == '<' || c == '"' || c == '\'' || c == '[' ||
           c == ']';
}

// Turns the text into a Document of flat lists that point at one another by index, with offsets
// into the original text. run() moves from one '<' to the next and hands each piece of markup to
// its reader, which checks it, records it and moves pos_ past it. The stack of open elements
// supplies parents, and the scope list resolves prefixes while elements open and close. A broken
// rule throws ScanError, so a Document that comes back is complete.
class Scanner {
  public:
    explicit Scanner(std::string_view text) : s_(text) {}

    Document run() {
        // These two byte pairs are the UTF-16 byte order marks. The UTF-8 mark below is stepped
        // over instead, and offsets still count from the first byte of the text.
        if (s_.size() >= 2 && ((s_[0] == '\xFE' && s_[1] == '\xFF') || (s_[0] == '\xFF' && s_[1] == '\xFE')))
            throw ScanError(Problem::encoding);
        if (s_.size() >= 3 && s_.compare(0, 3, "\xEF\xBB\xBF") == 0) pos_ = 3;
        // The xml prefix is bound without a declaration, as XML requires. It sits at the bottom of
        // the scope list, below the size saved for each element, so closing an element does not
        // remove it.
        doc_.bindings.push_back({"xml", std::string(NS_XML_URI), NONE});
        scope_.push_back(0);
        bool seen_root = false;
        while (pos_ < s_.size()) {
            // Inside an element, text is jumped over and not stored. Outside the root only white
            // space and markup may stand, so other characters there end the scan as malformed.
            if (!open_.empty()) {
                std::size_t lt = s_.find('<', pos_);
                if (lt == std::string_view::npos) throw ScanError(Problem::malformed);
                pos_ = lt;
            } else {
                while (pos_ < s_.size() && is_ws(s_[pos_])) ++pos_;
                if (pos_ >= s_.size()) break;
                if (s_[pos_] != '<') throw ScanError(Problem::malformed);
            }
            // The longer openings are tested before the start tag, which takes whatever is left.
            // An unknown form such as "<!FOO" ends up there and is refused, since '!' cannot start
            // a name.
            if (starts("<!--")) {
                other(Other::comment, "-->", 4);
            } else if (starts("<?")) {
                other(Other::pi, "?>", 2);
            } else if (starts("<![CDATA[")) {
                if (open_.empty()) throw ScanError(Problem::malformed);
                other(Other::cdata, "]]>", 9);
            } else if (starts("<!DOCTYPE")) {
                // A document type has to come before the root and may appear once. Entities are
                // therefore known before the first namespace value that could name one.
                if (seen_root || seen_doctype_) throw ScanError(Problem::malformed);
                seen_doctype_ = true;
                doctype();
            } else if (starts("</")) {
                end_tag();
            } else {
                // With nothing open and a root already seen, another start tag would be a second
                // root.
                if (open_.empty() && seen_root) throw ScanError(Problem::malformed);
                seen_root = true;
                start_tag();
            }
        }
        if (!seen_root) throw ScanError(Problem::not_svg);
        if (!open_.empty()) throw ScanError(Problem::malformed);
        // Elements are stored as their start tags are read, so index 0 is the root. Only its local
        // name is checked, and "svg:svg" passes as well.
        if (doc_.elements[0].local != "svg") throw ScanError(Problem::not_svg);
        return std::move(doc_);
    }

  private:
    bool starts(std::string_view w) const { return s_.compare(pos_, w.size(), w) == 0; }

    std::size_t parent() const { return open_.empty() ? NONE : open_.back(); }

    void other(Other::Kind kind, std::string_view close, std::size_t skip) {
        // The search starts after the opening, so the dashes of "<!-->" are not taken for its own
        // close. The shortest comment accepted is "<!---->".
        std::size_t e = s_.find(close, pos_ + skip);
        if (e == std::string_view::npos) throw ScanError(Problem::malformed);
        doc_.others.push_back({kind, pos_, e + close.size(), parent()});
        pos_ = e + close.size();
    }

    // Moves q to the first character that cannot be part of a name and returns what it passed. The
    // result may be empty, which callers test for where a name is required.
    std::string_view name_at(std::size_t& q) const {
        std::size_t from = q;
        while (q < s_.size() && !ends_name(s_[q])) ++q;
        return s_.substr(from, q - from);
    }

    void skip_ws(std::size_t& q) const {
        while (q < s_.size() && is_ws(s_[q])) ++q;
    }

    // Past the quoted literal that starts at q.
    std::size_t literal_end(std::size_t q) const {
        char quote = s_[q];
        std::size_t e = s_.find(quote, q + 1);
        if (e == std::string_view::npos) throw ScanError(Problem::malformed);
        return e + 1;
    }

    // Finds the '>' that really closes the document type, stepping over those inside quotes or the
    // internal subset. The quoted public and system identifiers are passed over and not opened.
    void doctype() {
        std::size_t begin = pos_;
        std::size_t q = pos_ + 9;
        while (q < s_.size() && s_[q] != '>') {
            char c = s_[q];
            if (c == '"' || c == '\'') {
                q = literal_end(q);
            } else if (c == '[') {
                q = internal_subset(q + 1);
            } else {
                ++q;
            }
        }
        if (q >= s_.size()) throw ScanError(Problem::malformed);
        doc_.others.push_back({Other::doctype, begin, q + 1, NONE});
        pos_ = q + 1;
    }

    // Reads the declarations of an internal subset starting at q; returns the position past
    // its closing ']'.
    std::size_t internal_subset(std::size_t q) {
        // Each turn reads one declaration, comment or instruction and leaves q past it. The entity
        // test stands before the general "<!" test, which would otherwise skip an entity without
        // checking it.
        for (;;) {
            skip_ws(q);
            if (q >= s_.size()) throw ScanError(Problem::malformed);
            if (s_[q] == ']') return q + 1;
            // A parameter entity reference can pull in declarations from anywhere.
            if (s_[q] == '%') throw ScanError(Problem::entities);
            if (s_.compare(q, 4, "<!--") == 0) {
                std::size_t e = s_.find("-->", q + 4);
                if (e == std::string_view::npos) throw ScanError(Problem::malformed);
                q = e + 3;
            } else if (s_.compare(q, 2, "<?") == 0) {
                std::size_t e = s_.find("?>", q + 2);
                if (e == std::string_view::npos) throw ScanError(Problem::malformed);
                q = e + 2;
            } else if (s_.compare(q, 8, "<!ENTITY") == 0) {
                q = entity(q + 8);
            } else if (s_.compare(q, 2, "<!") == 0) {
                q += 2;
                // Other declarations are skipped without being read. Quoted literals are stepped
                // over whole, because a '>' inside one does not end the declaration.
                while (q < s_.size() && s_[q] != '>')
                    q = (s_[q] == '"' || s_[q] == '\'') ? literal_end(q) : q + 1;
                if (q >= s_.size()) throw ScanError(Problem::malformed);
                ++q;
            } else {
                throw ScanError(Problem::malformed);
            }
        }
    }

    // Accepts just a general entity with a literal value that holds no references, and returns the
    // position past its '>'. A '%' before the name declares a parameter entity, which is refused.
    std::size_t entity(std::size_t q) {
        std::size_t before = q;
        skip_ws(q);
        if (q == before || q >= s_.size()) throw ScanError(Problem::malformed);
        if (s_[q] == '%') throw ScanError(Problem::entities);
        std::string_view name = name_at(q);
        if (name.empty()) throw ScanError(Problem::malformed);
        skip_ws(q);
        if (q >= s_.size()) throw ScanError(Problem::malformed);
        if (s_[q] != '"' && s_[q] != '\'') throw ScanError(Problem::entities);  // SYSTEM or PUBLIC
        std::size_t e = literal_end(q);
        // The end lies one past the closing quote, so both quotes come off the length: with quotes
        // at 20 and 25, e is 26 and the value is the 4 characters from 21.
        std::string_view value = s_.substr(q + 1, e - q - 2);
        // A reference inside a literal is what makes an entity grow into more than its text.
        if (value.find('&') != std::string_view::npos || value.find('%') != std::string_view::npos)
            throw ScanError(Problem::entities);
        q = e;
        skip_ws(q);
        if (q >= s_.size() || s_[q] != '>') throw ScanError(Problem::malformed);
        if (doc_.entities.size() >= MAX_ENTITIES) throw ScanError(Problem::too_many);
        doc_.entities.emplace_back(std::string(name), std::string(value));
        return q + 1;
    }

    // Splits at the first colon: "xlink:href" gives "xlink" and "href", and "svg" gives an empty
    // prefix and "svg".
    static std::pair<std::string_view, std::string_view> split(std::string_view qname) {
        std::size_t colon = qname.find(':');
        if (colon == std::string_view::npos) return {{}, qname};
        return {qname.substr(0, colon), qname.substr(colon + 1)};
    }

    // The namespace name an xmlns attribute gives: its text, or the literal of the one entity
    // it names.
    std::string namespace_value(std::string_view raw) const {
        // The whole value has to be one reference, such as "&ns_svg;". Entities are searched in
        // the order declared, so the first of two with the same name counts, as in XML. A value
        // with other text around the reference, or with an unknown name, is returned as written.
        if (raw.size() > 2 && raw.front() == '&' && raw.back() == ';' &&
            raw.find('&', 1) == std::string_view::npos) {
            std::string_view name = raw.substr(1, raw.size() - 2);
            for (auto& [n, v] : doc_.entities)
                if (n == name) return v;
        }
        return std::string(raw);
    }

    // Searches from the innermost binding outwards, so a nearer declaration hides an outer one.
    // NONE means the name has no known namespace, which is not an error. This may add a binding,
    // and that is why it is not const.
    std::size_t lookup(std::string_view prefix) {
        for (std::size_t i = scope_.size(); i-- > 0;)
            if (doc_.bindings[scope_[i]].prefix == prefix) return scope_[i];
        if (prefix.empty()) return NONE;
        // Editors' own prefixes mean their namespaces even where a drawing forgot to declare them.
        if (auto uri = implicit_namespace(prefix); !uri.empty() && scope_.size() < MAX_NAMESPACES) {
            doc_.bindings.push_back({std::string(prefix), std::string(uri), NONE});
            scope_.push_back(doc_.bindings.size() - 1);
            return doc_.bindings.size() - 1;
        }
        return NONE;
    }

    // Reads a tag with its attributes, stores them next to each other in the shared list, and
    // resolves prefixes once the tag is complete. Both bounds are tested first, before anything is
    // stored for the element.
    void start_tag() {
        if (doc_.elements.size() >= MAX_ELEMENTS) throw ScanError(Problem::too_many);
        if (open_.size() >= std::size_t(MAX_DEPTH)) throw ScanError(Problem::too_deep);
        Element el;
        el.begin = pos_;
        el.parent = parent();
        std::size_t q = pos_ + 1;
        std::string_view qname = name_at(q);
        if (qname.empty() || !starts_name(qname[0])) throw ScanError(Problem::malformed);
        el.first_attr = doc_.attrs.size();
        el.first_decl = doc_.decls.size();
        std::size_t scope_before = scope_.size();
        bool empty = false;
        for (;;) {
            // Remembers where the white space before an attribute starts. If nothing was skipped
            // and the tag does not end here, two attributes touch, as in a="1"b="2", and that is
            // malformed.
            std::size_t ws = q;
            skip_ws(q);
            if (q >= s_.size()) throw ScanError(Problem::malformed);
            if (s_[q] == '>') {
                ++q;
                break;
            }
            if (s_.compare(q, 2, "/>") == 0) {
                q += 2;
                empty = true;
                break;
            }
            if (q == ws) throw ScanError(Problem::malformed);
            if (doc_.attrs.size() >= MAX_ATTRIBUTES) throw ScanError(Problem::too_many);
            Attr a;
            // The attribute's span includes the white space before it, so cutting it leaves no
            // gap: taking b out of <g a="1" b="2"> gives <g a="1">.
            a.begin = ws;
            std::string_view aname = name_at(q);
            if (aname.empty() || !starts_name(aname[0])) throw ScanError(Problem::malformed);
            skip_ws(q);
            if (q >= s_.size() || s_[q] != '=') throw ScanError(Problem::malformed);
            ++q;
            skip_ws(q);
            if (q >= s_.size() || (s_[q] != '"' && s_[q] != '\'')) throw ScanError(Problem::malformed);
            std::size_t e = literal_end(q);
            a.value_begin = q + 1;
            a.value_end = e - 1;
            a.end = e;
            if (std::memchr(s_.data() + a.value_begin, '<', a.value_end - a.value_begin))
                throw ScanError(Problem::malformed);
            q = e;
            std::tie(a.prefix, a.local) = split(aname);
            if (a.prefix.empty() && a.local == "xmlns") {
                // The attribute has not been stored yet, so the current size of the list is the
                // index it is about to get. The same holds for the entry added to decls below.
                doc_.bindings.push_back({"", namespace_value(value(a)), doc_.attrs.size()});
                a.declares = doc_.bindings.size() - 1;
            } else if (a.prefix == "xmlns") {
                doc_.bindings.push_back({std::string(a.local), namespace_value(value(a)), doc_.attrs.size()});
                a.declares = doc_.bindings.size() - 1;
            }
            if (a.declares != NONE) {
                if (scope_.size() >= MAX_NAMESPACES) throw ScanError(Problem::too_many);
                scope_.push_back(a.declares);
                doc_.decls.push_back(doc_.attrs.size());
            }
            doc_.attrs.push_back(a);
        }
        el.tag_end = q;
        el.attr_count = doc_.attrs.size() - el.first_attr;
        el.decl_count = doc_.decls.size() - el.first_decl;
        std::tie(el.prefix, el.local) = split(qname);
        // Prefixes are looked up only now, because a declaration later in the same tag also
        // applies to the element's name and to attributes written before it.
        el.binding = lookup(el.prefix);
        for (std::size_t i = el.first_attr; i < doc_.attrs.size(); ++i) {
            Attr& a = doc_.attrs[i];
            // An attribute without a prefix gets no binding, since the default namespace does not
            // apply to attributes.
            if (a.declares == NONE && !a.prefix.empty()) a.binding = lookup(a.prefix);
        }
        doc_.elements.push_back(el);
        pos_ = q;
        // A self-closing element ends where its tag ends, and its declarations go out of scope at
        // once. Otherwise open_ and scopes_ grow together, and end_tag() shortens both together.
        if (empty) {
            doc_.elements.back().end = q;
            close_scope(scope_before);
        } else {
            open_.push_back(doc_.elements.size() - 1);
            scopes_.push_back(scope_before);
        }
    }

    void end_tag() {
        if (open_.empty()) throw ScanError(Problem::malformed);
        std::size_t q = pos_ + 2;
        std::string_view qname = name_at(q);
        skip_ws(q);
        if (q >= s_.size() || s_[q] != '>') throw ScanError(Problem::malformed);
        Element& el = doc_.elements[open_.back()];
        // The name is read back from the source just after the '<', with the colon counted when
        // there is a prefix: "svg:g" is 3 + 1 + 1 = 5 characters. The end tag must match it as
        // written, prefix included.
        std::string_view open_name = s_.substr(
            el.begin + 1, el.prefix.empty() ? el.local.size() : el.prefix.size() + 1 + el.local.size());
        if (qname != open_name) throw ScanError(Problem::malformed);
        el.end = q + 1;
        pos_ = q + 1;
        open_.pop_back();
        close_scope(scopes_.back());
        scopes_.pop_back();
    }

    // Leaves an element's declarations; an implicit binding made inside it stays in scope, as
    // the prefix means the same everywhere.
    void close_scope(std::size_t size) {
        // With 3 bindings before the element, one declared on it and one implicit, the list is cut
        // back to 3 and the implicit one put back, which leaves 4. Implicit bindings are known by
        // having no attribute.
        std::vector<std::size_t> keep;
        for (std::size_t i = size; i < scope_.size(); ++i)
            if (doc_.bindings[scope_[i]].attr == NONE) keep.push_back(scope_[i]);
        scope_.resize(size);
        scope_.insert(scope_.end(), keep.begin(), keep.end());
    }

    std::string_view value(const Attr& a) const {
        return s_.substr(a.value_begin, a.value_end - a.value_begin);
    }

    std::string_view s_;
    std::size_t pos_ = 0;
    bool seen_doctype_ = false;
    Document doc_;
    std::vector<std::size_t> open_;    // open elements
    std::vector<std::size_t> scopes_;  // the scope's size before each open element
    std::vector<std::size_t> scope_;   // bindings in scope, innermost last
};

}  // namespace

// The size is tested before a byte is read, so the work of a scan is bounded by the limit.
Document scan(std::string_view text) {
    if (text.size() > MAX_SVG_BYTES) throw ScanError(Problem::too_large);
    return Scanner(text).run();
}

// Looks past a byte order mark, comments, instructions and a document type to the first element
// and asks whether its local name is "svg". It answers false instead of throwing, and checks far
// less than scan() does. Callers may pass just the beginning of a file, and if that ends before
// the name does, the answer is false.
bool sniff(std::string_view s) {
    std::size_t q = 0;
    if (s.compare(0, 3, "\xEF\xBB\xBF") == 0) q = 3;
    for (;;) {
        while (q < s.size() && is_ws(s[q])) ++q;
        if (q >= s.size() || s[q] != '<') return false;
        if (s.compare(q, 4, "<!--") == 0) {
            std::size_t e = s.find("-->", q + 4);
            if (e == std::string_view::npos) return false;
            q = e + 3;
        } else if (s.compare(q, 2, "<?") == 0) {
            std::size_t e = s.find("?>", q + 2);
            if (e == std::string_view::npos) return false;
            q = e + 2;
        } else if (s.compare(q, 9, "<!DOCTYPE") == 0) {
            // Up to the '>' that closes it, past any internal subset and quoted literal.
            q += 9;
            int brackets = 0;
            // A '>' inside the square brackets closes a declaration of the internal subset and not
            // the document type, so it ends the loop only when no bracket is open.
            while (q < s.size() && (s[q] != '>' || brackets > 0)) {
                char c = s[q];
                if (c == '"' || c == '\'') {
                    std::size_t e = s.find(c, q + 1);
                    if (e == std::string_view::npos) return false;
                    // Stops on the closing quote, and the step at the end of the loop moves past
                    // it.
                    q = e;
                } else if (c == '[') {
                    ++brackets;
                } else if (c == ']') {
                    --brackets;
                }
                ++q;
            }
            if (q >= s.size()) return false;
            ++q;
        } else {
            ++q;
            std::size_t from = q;
            while (q < s.size() && !ends_name(s[q])) ++q;
            if (q >= s.size()) return false;
            std::string_view name = s.substr(from, q - from);
            std::size_t colon = name.find(':');
            if (colon != std::string_view::npos) name = name.substr(colon + 1);
            return name == "svg";
        }
    }
}

}  // namespace quietfile::engine::svg
