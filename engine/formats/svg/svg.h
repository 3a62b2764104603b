// SVG drawings: the format row, a bounded scanner of their XML and the plan that reveals and
// cleans them. The clean copy is the source with ranges cut or replaced, so everything the
// drawing draws stays byte for byte as it was.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/format.h"

namespace quietfile::engine {

inline constexpr std::string_view SVG_EXTS[] = {".svg", ".svgz"};

extern const Format SVG_FORMAT;

namespace svg {

inline constexpr std::size_t NONE = std::size_t(-1);

// Why a text is not read as a drawing.
enum class Problem { malformed, too_deep, too_many, entities, not_svg, too_large, encoding };

class ScanError : public std::runtime_error {
  public:
    explicit ScanError(Problem p) : std::runtime_error("svg scan"), problem(p) {}
    Problem problem;
};

// A prefix bound to a namespace by an xmlns attribute (`attr`), or by no attribute at all for
// the implicit "xml" prefix and for editors' prefixes that a drawing uses without declaring.
struct Binding {
    std::string prefix;
    std::string uri;
    std::size_t attr = NONE;
};

struct Attr {
    std::string_view prefix, local;
    std::size_t binding = NONE;   // the namespace of a prefixed name; NONE unprefixed
    std::size_t begin = 0;        // the white space before the name
    std::size_t end = 0;          // past the closing quote
    std::size_t value_begin = 0;  // inside the quotes
    std::size_t value_end = 0;
    std::size_t declares = NONE;  // the binding this xmlns attribute makes
};

struct Element {
    std::string_view prefix, local;
    std::size_t binding = NONE;  // its namespace (the default one for an unprefixed name)
    std::size_t begin = 0;       // '<' of the start tag
    std::size_t tag_end = 0;     // past the start tag's '>'
    std::size_t end = 0;         // past the end tag, or tag_end for an empty-element tag
    std::size_t parent = NONE;
    std::size_t first_attr = 0, attr_count = 0;
    std::size_t first_decl = 0, decl_count = 0;  // its xmlns attributes, in Document::decls
};

// Markup that is no element: comments, processing instructions, the document type, CDATA.
struct Other {
    enum Kind { comment, pi, doctype, cdata } kind;
    std::size_t begin = 0, end = 0;
    std::size_t parent = NONE;  // the element it is inside
};

struct Document {
    std::vector<Element> elements;  // in document order; elements[0] is the root
    std::vector<Attr> attrs;
    std::vector<std::size_t> decls;  // the attributes that declare namespaces, element by element
    std::vector<Binding> bindings;
    std::vector<Other> others;
    // The internal DTD subset's entities, each a literal without references; they are never
    // expanded into the text, only consulted when a namespace name is written as one.
    std::vector<std::pair<std::string, std::string>> entities;

    std::string_view uri(std::size_t binding) const {
        return binding < bindings.size() ? std::string_view(bindings[binding].uri) : std::string_view();
    }
};

// Scans a whole drawing (UTF-8, an optional byte-order mark). Throws ScanError when it is not
// well formed, passes a limit, declares entities that could expand or load anything, or its
// root is no `svg` element.
Document scan(std::string_view text);

// A first look at a file's head: whether its root element, after any declaration, comments and
// document type, is `svg`.
bool sniff(std::string_view head);

enum class Mode { reveal, everything, location };

// A range of the source replaced in the copy.
struct Edit {
    std::size_t begin = 0, end = 0;
    std::string with;
};

struct Plan {
    std::vector<Field> fields;
    std::vector<Edit> edits;  // in source order, never overlapping
};

// The findings of a drawing and, for a clean, the edits that make its copy. Pictures embedded
// as data: URIs are read, and for a clean cleaned, through the format table with `opts`.
Plan analyse(std::string_view text, Mode mode, const ScrubOptions& opts = {});
std::string apply(std::string_view text, const std::vector<Edit>& edits);

// A compressed drawing's gzip stream: whether the bytes are one, their text (throws ScanError
// past `max` bytes or when damaged; a head cut from a longer stream gives what it holds), and
// a text compressed as one.
bool is_gzip(ByteSpan data);
std::string gunzip(ByteSpan data, std::size_t max, bool head_only = false);
Bytes gzip(std::string_view text);

// The user-facing message for a problem.
std::string message(Problem p);

}  // namespace svg

std::vector<Field> _inspect_svg(const fs::path& path);
void _scrub_svg(const fs::path& path, OutputFile& out, const ScrubOptions& opts);
std::vector<Field> _inspect_svg_bytes(ByteSpan data);
Bytes _scrub_svg_bytes(ByteSpan data, const ScrubOptions& opts);
void _check_svg(const fs::path& dir);
// The self-check's drawing: an editor's traces, its author in RDF, a folder in a link.
std::string _make_min_svg();

}  // namespace quietfile::engine
