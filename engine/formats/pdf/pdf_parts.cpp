// The parts of a PDF beyond its document information: annotation authors, application data
// (/PieceInfo), XMP metadata streams wherever they hang, JPEG pictures with their own
// metadata segments, and the names of embedded files. One walk reveals them, another removes
// them from the open document before it is serialised.
//
// Every walk is bounded: objects are taken from qpdf's object table (no recursion through
// references), direct sub-objects are visited to a fixed depth with a work budget, and the
// name tree of embedded files is walked with a visited set and a depth limit, so reference
// loops and deep nesting in a hostile file end the walk instead of the process.
#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/core/registry.h"
#include "engine/formats/pdf/limits.h"
#include "engine/formats/pdf/pdf.h"
#include "engine/formats/pdf/pdf_qpdf.h"
#include "engine/io/fileio.h"
#include "engine/io/jpeg_segments.h"
#include "engine/metadata/blocks.h"
#include "engine/metadata/findings.h"

namespace quietfile::engine {

namespace {

namespace md = metadata;

// Annotation subtypes whose /T is the author's name (the markup annotations and their popups).
constexpr std::string_view AUTHORED_SUBTYPES[] = {
    "/Text",    "/FreeText", "/Highlight", "/Underline",      "/StrikeOut", "/Squiggly",
    "/Ink",     "/Popup",    "/Stamp",     "/Line",           "/Square",    "/Circle",
    "/Polygon", "/PolyLine", "/Caret",     "/FileAttachment", "/Sound",     "/Redact"};

std::string subtype_of(QPDFObjectHandle annot) {
    auto st = annot.getKey("/Subtype");
    return st.isName() ? st.getName() : std::string();
}

bool authored(const std::string& subtype) {
    return std::find(std::begin(AUTHORED_SUBTYPES), std::end(AUTHORED_SUBTYPES), subtype) !=
           std::end(AUTHORED_SUBTYPES);
}

std::string text_of(QPDFObjectHandle h) {
    if (h.isString()) return decode_utf8(h.getUTF8Value());
    return {};
}

void add_name(std::vector<std::string>& names, std::string name) {
    auto trimmed = _fmt(Value(name));
    if (trimmed.empty() || names.size() >= MAX_PDF_NAMES_SHOWN) return;
    if (std::find(names.begin(), names.end(), trimmed) == names.end()) names.push_back(std::move(trimmed));
}

// The name a file specification shows: its Unicode name, else its plain one.
std::string filespec_name(QPDFObjectHandle fs) {
    if (fs.isString()) return text_of(fs);
    if (!fs.isDictionary()) return {};
    for (const char* key : {"/UF", "/F", "/Unix", "/DOS", "/Mac"}) {
        auto v = text_of(fs.getKey(key));
        if (!v.empty()) return v;
    }
    return {};
}

std::vector<QPDFObjectHandle> pages_of(QPDF& pdf) {
    std::vector<QPDFObjectHandle> pages;
    try {
        for (auto& p : QPDFPageDocumentHelper(pdf).getAllPages()) pages.push_back(p.getObjectHandle());
    } catch (const std::exception&) {
    }
    return pages;
}

// Calls `fn` for each annotation of the document's pages, the first MAX_PDF_ANNOTS of them; the
// rest of a page whose annotations cannot be read is passed over.
template <class Fn>
void for_each_annot(QPDF& pdf, Fn&& fn) {
    std::size_t seen = 0;
    for (auto& page : pages_of(pdf)) {
        try {
            auto annots = page.getKey("/Annots");
            if (!annots.isArray()) continue;
            int n = annots.getArrayNItems();
            for (int i = 0; i < n && seen < MAX_PDF_ANNOTS; ++i, ++seen) fn(annots.getArrayItem(i));
        } catch (const std::exception&) {
        }
    }
}

// Calls `fn` on a dictionary and on every direct dictionary below it (in arrays and
// dictionaries that are not indirect objects of their own), within the depth and the budget.
template <class Fn>
void for_each_direct_dict(QPDFObjectHandle top, std::size_t& budget, Fn&& fn) {
    struct Item {
        QPDFObjectHandle h;
        std::size_t depth;
    };
    std::vector<Item> stack{{top, 0}};
    while (!stack.empty() && budget > 0) {
        auto [h, depth] = stack.back();
        stack.pop_back();
        --budget;
        if (h.isDictionary()) {
            fn(h);
            if (depth >= MAX_PDF_DIRECT_DEPTH) continue;
            for (auto& [key, v] : h.ditems())
                if (!v.isIndirect() && (v.isDictionary() || v.isArray())) stack.push_back({v, depth + 1});
        } else if (h.isArray()) {
            if (depth >= MAX_PDF_DIRECT_DEPTH) continue;
            for (auto& v : h.aitems()) {
                if (budget == 0) break;
                --budget;
                if (!v.isIndirect() && (v.isDictionary() || v.isArray())) stack.push_back({v, depth + 1});
            }
        }
    }
}

// The objects the walks over the whole document visit: the first MAX_PDF_OBJECTS of them, none
// when qpdf cannot list them.
std::vector<QPDFObjectHandle> walked_objects(QPDF& pdf) {
    std::vector<QPDFObjectHandle> all;
    try {
        all = pdf.getAllObjects();
    } catch (const std::exception&) {
    }
    if (all.size() > MAX_PDF_OBJECTS) all.erase(all.begin() + MAX_PDF_OBJECTS, all.end());
    return all;
}

bool is_metadata_stream(QPDFObjectHandle dict) {
    auto type = dict.getKey("/Type");
    auto sub = dict.getKey("/Subtype");
    return (type.isName() && type.getName() == "/Metadata") || (sub.isName() && sub.getName() == "/XML");
}

// A stream whose only filter is DCTDecode holds a JPEG file as it is.
bool is_plain_jpeg(QPDFObjectHandle dict) {
    auto f = dict.getKey("/Filter");
    if (f.isName()) return f.getName() == "/DCTDecode";
    return f.isArray() && f.getArrayNItems() == 1 && f.getArrayItem(0).isName() &&
           f.getArrayItem(0).getName() == "/DCTDecode";
}

// Whether the stream's stated length is within `limit` (an absent or odd /Length leaves the
// decision to the data qpdf reads, which the file's size bounds).
bool length_within(QPDFObjectHandle dict, std::size_t limit) {
    auto len = dict.getKey("/Length");
    if (!len.isInteger()) return true;
    auto n = len.getIntValue();
    return n >= 0 && std::uint64_t(n) <= limit;
}

// Collects decoded stream data up to a limit and then stops the decoding, so a small
// compressed stream cannot inflate into gigabytes.
class BoundedSink final : public Pipeline {
  public:
    explicit BoundedSink(std::size_t limit) : Pipeline("bounded", nullptr), limit_(limit) {}
    void write(unsigned char const* data, size_t len) override {
        std::size_t room = limit_ - text.size();
        text.append(reinterpret_cast<const char*>(data), std::min(room, len));
        if (len > room) throw std::length_error("stream data over the limit");
    }
    void finish() override {}
    std::string text;

  private:
    std::size_t limit_;
};

std::string decoded_text(QPDFObjectHandle stream, std::size_t limit) {
    BoundedSink sink(limit);
    try {
        stream.pipeStreamData(&sink, 0, qpdf_dl_generalized, true);
    } catch (const std::exception&) {
        // What was decoded before the limit or the damage is still revealed.
    }
    return std::move(sink.text);
}

template <class Visit>
void walk_embedded_files(QPDF& pdf, Visit&& visit) {
    QPDFObjectHandle tree;
    try {
        auto n = pdf.getRoot().getKey("/Names");
        if (!n.isDictionary()) return;
        tree = n.getKey("/EmbeddedFiles");
    } catch (const std::exception&) {
        return;
    }
    std::set<QPDFObjGen> seen;
    std::vector<std::pair<QPDFObjectHandle, std::size_t>> stack{{tree, 0}};
    std::size_t nodes = 0;
    while (!stack.empty() && nodes++ < MAX_PDF_NAME_TREE_NODES) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        if (!node.isDictionary()) continue;
        if (node.isIndirect() && !seen.insert(node.getObjGen()).second) continue;
        auto pairs = node.getKey("/Names");
        if (pairs.isArray()) {
            int n = pairs.getArrayNItems();
            for (int i = 0; i + 1 < n; i += 2) visit(pairs.getArrayItem(i), pairs.getArrayItem(i + 1));
        }
        auto kids = node.getKey("/Kids");
        if (kids.isArray() && depth < MAX_PDF_NAME_TREE_DEPTH) {
            int n = kids.getArrayNItems();
            for (int i = 0; i < n && stack.size() < MAX_PDF_NAME_TREE_NODES; ++i)
                stack.push_back({kids.getArrayItem(i), depth + 1});
        }
    }
}

void embedded_file_names(QPDF& pdf, std::vector<std::string>& names) {
    walk_embedded_files(pdf, [&](QPDFObjectHandle key, QPDFObjectHandle spec) {
        if (names.size() >= MAX_PDF_NAMES_SHOWN) return;
        auto name = filespec_name(spec);
        if (name.empty()) name = text_of(key);
        add_name(names, name);
    });
}

void push_names(std::vector<Field>& out, std::string_view group, std::string_view label,
                const std::vector<std::string>& names) {
    for (auto& n : names) out.push_back(_field(group, label, Value(n)));
}

// ---- Attached files ----

// An embedded file: the name it goes by and the stream that holds it.
struct Attachment {
    std::string name;
    QPDFObjectHandle stream;
};

QPDFObjectHandle embedded_stream(QPDFObjectHandle spec) {
    if (!spec.isDictionary()) return QPDFObjectHandle::newNull();
    auto ef = spec.getKey("/EF");
    if (!ef.isDictionary()) return QPDFObjectHandle::newNull();
    for (const char* key : {"/UF", "/F"}) {
        auto s = ef.getKey(key);
        if (s.isStream()) return s;
    }
    return QPDFObjectHandle::newNull();
}

// The files of the embedded-files name tree and of the file attachment annotations, each
// stream once.
std::vector<Attachment> attachments_of(QPDF& pdf) {
    std::vector<Attachment> out;
    std::set<QPDFObjGen> seen;
    auto add = [&](QPDFObjectHandle spec, const std::string& fallback) {
        auto s = embedded_stream(spec);
        if (!s.isStream() || out.size() >= MAX_PDF_ATTACHMENTS) return;
        if (s.isIndirect() && !seen.insert(s.getObjGen()).second) return;
        std::string name = filespec_name(spec);
        out.push_back({name.empty() ? fallback : name, s});
    };
    try {
        walk_embedded_files(pdf,
                            [&](QPDFObjectHandle key, QPDFObjectHandle spec) { add(spec, text_of(key)); });
    } catch (const std::exception&) {
    }
    for_each_annot(pdf, [&](QPDFObjectHandle a) {
        if (a.isDictionary() && subtype_of(a) == "/FileAttachment") add(a.getKey("/FS"), {});
    });
    return out;
}

std::string extension_lower(std::string_view name) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || name.find_first_of("/\\", dot) != std::string_view::npos) return {};
    return ascii_lower(name.substr(dot));
}

// The file's bytes, when they are of a type that a format of the table cleans in memory and
// their stream is plain or deflated and within the limit; nothing otherwise.
std::optional<std::string> cleanable_data(Attachment a) {
    try {
        auto dict = a.stream.getDict();
        auto filter = dict.getKey("/Filter");
        bool plain = filter.isNull() || (filter.isName() && filter.getName() == "/FlateDecode") ||
                     (filter.isArray() && filter.getArrayNItems() == 1 && filter.getArrayItem(0).isName() &&
                      filter.getArrayItem(0).getName() == "/FlateDecode");
        if (!plain || !length_within(dict, MAX_PDF_ATTACHMENT_BYTES)) return std::nullopt;
        auto params = dict.getKey("/Params");
        if (params.isDictionary() && params.getKey("/Size").isInteger() &&
            std::uint64_t(std::max<long long>(0, params.getKey("/Size").getIntValue())) >
                MAX_PDF_ATTACHMENT_BYTES)
            return std::nullopt;
        BoundedSink sink(MAX_PDF_ATTACHMENT_BYTES);
        if (!a.stream.pipeStreamData(&sink, 0, qpdf_dl_generalized, true)) return std::nullopt;
        ByteSpan data = as_bytes(sink.text);
        if (!member_readable(data) && !member_ext_readable(extension_lower(a.name))) return std::nullopt;
        return std::move(sink.text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool name_delimiter(std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0 || c == '(' || c == ')' ||
           c == '<' || c == '>' || c == '[' || c == ']' || c == '/' || c == '{' || c == '}' || c == '%';
}

bool is_pdf_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0; }

std::size_t find_in(ByteSpan d, std::size_t from, std::string_view needle) {
    if (from >= d.size()) return std::string_view::npos;
    return as_chars(d).find(needle, from);
}

}  // namespace

void PdfPartHints::feed(ByteSpan d) {
    auto hit = [&](std::string_view name, auto&& on_hit) {
        for (auto at = find_in(d, 0, name); at != std::string_view::npos; at = find_in(d, at + 1, name)) {
            std::size_t after = at + name.size();
            if (after < d.size() && !name_delimiter(d[after])) continue;  // a longer name
            on_hit(at);
        }
    };
    hit("/PieceInfo", [&](std::size_t) { parts = true; });
    hit("/DCTDecode", [&](std::size_t) { parts = true; });
    hit("/EmbeddedFiles", [&](std::size_t) { parts = true; });
    hit("/FileAttachment", [&](std::size_t) { parts = true; });
    hit("/T", [&](std::size_t) { parts = true; });
    hit("/Metadata", [&](std::size_t at) {
        // "/Type /Metadata" marks a metadata stream; every other use is a reference to one.
        std::size_t b = at;
        while (b > 0 && name_delimiter(d[b - 1]) && d[b - 1] != '/') --b;
        if (b >= 5 && as_chars(d.subspan(b - 5, 5)) == "/Type") return;
        ++metadata_refs;
    });
}

namespace {

// The objects' own text, from each cross-reference offset up to the stream data or the end of
// the object, is what the hints look at: stream data is skipped, so compressed bytes that
// happen to spell a name cannot make every large file take the long way.
template <class ReadAt>
PdfPartHints hints_from_objects(QPDF& pdf, ReadAt&& read_at) {
    constexpr std::size_t WINDOW = 2 << 10;
    PdfPartHints h;
    std::map<QPDFObjGen, QPDFXRefEntry> table;
    try {
        table = pdf.getXRefTable();
    } catch (const std::exception&) {
        h.hidden = true;
        return h;
    }
    Bytes buf;
    for (auto& [og, entry] : table) {
        if (entry.getType() == 2) {
            h.hidden = true;  // a dictionary inside a compressed object stream
            return h;
        }
        if (entry.getType() != 1) continue;
        auto offset = entry.getOffset();
        if (offset < 0) {
            h.hidden = true;
            return h;
        }
        std::size_t size = 0;
        std::size_t end = std::string_view::npos;
        while (end == std::string_view::npos) {
            std::size_t want = size == 0 ? WINDOW : size * 2;
            if (want > MAX_PDF_OBJECT_TEXT_BYTES) {
                h.parts = true;  // an object this large is not ruled out
                return h;
            }
            buf.resize(want);
            std::size_t got = read_at(std::uint64_t(offset), buf.data(), want);
            buf.resize(got);
            std::string_view text = as_chars(ByteSpan(buf));
            auto obj_end = text.find("endobj");
            // The stream keyword follows the dictionary's ">>"; "stream" elsewhere is a name or text.
            auto stream = text.find("stream");
            while (stream != std::string_view::npos) {
                std::size_t b = stream;
                while (b > 0 && is_pdf_space(text[b - 1])) --b;
                if (b >= 2 && text.compare(b - 2, 2, ">>") == 0) break;
                stream = text.find("stream", stream + 1);
            }
            end = std::min(obj_end, stream);
            if (end == std::string_view::npos && got < want) end = got;  // the file ends first
            size = want;
        }
        // A table qpdf has not repaired yet may point elsewhere than at the object; then the
        // bytes say nothing about it.
        std::string head = std::to_string(og.getObj()) + " ";
        std::string_view text = as_chars(ByteSpan(buf));
        auto first = text.find_first_not_of(" \t\r\n\f");
        if (first == std::string_view::npos || text.compare(first, head.size(), head) != 0) {
            h.hidden = true;
            return h;
        }
        h.feed(ByteSpan(buf).first(std::min(end, buf.size())));
        if (h.parts) return h;
    }
    return h;
}

}  // namespace

PdfPartHints pdf_part_hints(QPDF& pdf, ByteSpan data) {
    return hints_from_objects(pdf, [&](std::uint64_t off, void* out, std::size_t n) -> std::size_t {
        if (off >= data.size()) return 0;
        n = std::min<std::size_t>(n, data.size() - off);
        std::memcpy(out, data.data() + off, n);
        return n;
    });
}

PdfPartHints pdf_part_hints(QPDF& pdf, const fs::path& path) {
    try {
        InputFile in(path);
        return hints_from_objects(
            pdf, [&](std::uint64_t off, void* out, std::size_t n) { return in.read_at(off, out, n); });
    } catch (const std::exception&) {
        return PdfPartHints{.hidden = true};  // nothing can be ruled out
    }
}

void pdf_jpeg_findings(ByteSpan jpeg, std::vector<Field>& out) {
    auto layout = walk_jpeg(jpeg, false);
    if (!layout) return;
    for (const auto& seg : layout->segments) {
        if (seg.marker == M_APP1 && starts_with(seg.payload, md::EXIF_SIGNATURE)) {
            md::exif_findings(seg.payload.subspan(md::EXIF_SIGNATURE.size()), out);
        } else if (seg.marker == M_APP1 && starts_with(seg.payload, md::XMP_SIGNATURE)) {
            pdf_xmp_findings(as_chars(seg.payload.subspan(md::XMP_SIGNATURE.size())), out);
        } else if (seg.marker == M_APP13) {
            if (auto iptc = md::psd_iptc_block(seg.payload)) md::iptc_findings(*iptc, out);
        } else if (seg.marker == M_COM) {
            Value v(decode_utf8(std::string(as_chars(seg.payload))));
            if (_nonempty(v)) out.push_back(_field(GROUP_OTHER, N_("Comment"), v));
        }
    }
}

std::optional<Bytes> pdf_jpeg_without_metadata(ByteSpan jpeg) {
    auto layout = walk_jpeg(jpeg, false);
    // Only a header that walks cleanly up to its first scan is edited; anything else is left
    // exactly as it is rather than guessed at.
    if (!layout || layout->segments.empty() || layout->segments.back().marker != M_SOS) return std::nullopt;
    Bytes out;
    std::size_t cursor = 0;
    bool dropped = false;
    for (const auto& seg : layout->segments) {
        if (seg.marker != M_APP1 && seg.marker != M_APP13 && seg.marker != M_COM) continue;
        if (!dropped) out.reserve(jpeg.size());
        out.insert(out.end(), jpeg.begin() + cursor, jpeg.begin() + seg.start);
        cursor = seg.end;
        dropped = true;
    }
    if (!dropped) return std::nullopt;
    out.insert(out.end(), jpeg.begin() + cursor, jpeg.end());
    return out;
}

std::vector<Field> pdf_part_findings(QPDF& pdf, const PdfPartHints& hints) {
    std::vector<Field> out;
    if (!hints.hidden && !hints.parts) {
        // At most the catalog's own packet: read it without walking the document.
        if (hints.metadata_refs == 0) return out;
        if (hints.metadata_refs == 1) {
            try {
                auto m = pdf.getRoot().getKey("/Metadata");
                if (m.isStream()) {
                    pdf_xmp_findings(decoded_text(m, MAX_PDF_XMP_STREAM_BYTES), out);
                    return out;
                }
            } catch (const std::exception&) {
            }
        }
    }

    std::vector<std::string> authors, files, apps;

    for_each_annot(pdf, [&](QPDFObjectHandle a) {
        if (!a.isDictionary()) return;
        auto st = subtype_of(a);
        if (!authored(st)) return;
        add_name(authors, text_of(a.getKey("/T")));
        if (st == "/FileAttachment") add_name(files, filespec_name(a.getKey("/FS")));
    });
    try {
        embedded_file_names(pdf, files);
    } catch (const std::exception&) {
    }

    std::vector<Field> xmp, pictures;
    std::size_t budget = MAX_PDF_DIRECT_VISITS;
    for (auto& obj : walked_objects(pdf)) {
        try {
            bool stream = obj.isStream();
            if (!stream && !obj.isDictionary()) continue;
            auto dict = stream ? obj.getDict() : obj;
            for_each_direct_dict(dict, budget, [&](QPDFObjectHandle d) {
                auto piece = d.getKey("/PieceInfo");
                if (!piece.isDictionary()) return;
                for (auto& key : piece.getKeys()) add_name(apps, key.substr(1));
            });
            if (!stream) continue;
            if (is_metadata_stream(dict)) {
                pdf_xmp_findings(decoded_text(obj, MAX_PDF_XMP_STREAM_BYTES), xmp);
            } else if (is_plain_jpeg(dict) && length_within(dict, MAX_PDF_JPEG_STREAM_BYTES)) {
                auto data = obj.getRawStreamData();
                if (data) pdf_jpeg_findings(ByteSpan(data->getBuffer(), data->getSize()), pictures);
            }
        } catch (const std::exception&) {
        }
    }

    push_names(out, GROUP_IDENTITY, N_("Annotation author"), authors);
    out.insert(out.end(), xmp.begin(), xmp.end());
    out.insert(out.end(), pictures.begin(), pictures.end());
    if (!apps.empty()) out.push_back(_field(GROUP_HISTORY, N_("Application data"), Value(apps)));
    // An attached file of a type the table cleans is read for its own findings; the others are
    // said to stay as they are.
    std::set<std::string> kept;
    for (Attachment& a : attachments_of(pdf)) {
        auto data = cleanable_data(a);
        if (!data) {
            kept.insert(_fmt(Value(a.name)));
            continue;
        }
        for (Field& f : read_member(as_bytes(*data), extension_lower(a.name))) {
            f.value = ATTACHMENT_MARK + a.name + ATTACHMENT_MARK + f.value;
            out.push_back(std::move(f));
        }
    }
    for (auto& n : files) {
        out.push_back(_field(GROUP_OTHER, N_("Embedded file"), Value(n)));
        // The marks are added after the value is formatted, which would trim them away.
        if (kept.contains(n)) out.back().value = ATTACHMENT_MARK + out.back().value + ATTACHMENT_MARK;
    }
    return out;
}

void pdf_clean_parts(QPDF& pdf, const ScrubOptions& opts) {
    // Attached files of a type the table cleans are replaced by their clean copies; their
    // parameters follow (the size is the new one; the checksum and the dates, which described
    // the old bytes, go).
    for (Attachment& a : attachments_of(pdf)) {
        auto data = cleanable_data(a);
        if (!data) continue;
        auto cleaned = clean_member(as_bytes(*data), extension_lower(a.name), opts);
        if (!cleaned || std::equal(cleaned->begin(), cleaned->end(), data->begin(), data->end())) continue;
        try {
            auto params = a.stream.getDict().getKey("/Params");
            a.stream.replaceStreamData(std::string(cleaned->begin(), cleaned->end()),
                                       QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
            if (params.isDictionary()) {
                params.replaceKey("/Size",
                                  QPDFObjectHandle::newInteger(static_cast<long long>(cleaned->size())));
                for (const char* key : {"/CheckSum", "/ModDate", "/CreationDate"})
                    if (params.hasKey(key)) params.removeKey(key);
            }
        } catch (const std::exception&) {
        }
    }

    // Annotations: every author goes; with comments removal the markup annotations leave the
    // pages too, with the popups that belong to them. File attachments stay on the page (their
    // file is the user's content), and links, widgets and form fields are never touched.
    std::size_t annots_seen = 0;
    for (auto& page : pages_of(pdf)) {
        try {
            auto annots = page.getKey("/Annots");
            if (!annots.isArray()) continue;
            int n = annots.getArrayNItems();
            std::vector<QPDFObjectHandle> items, kept;
            std::set<QPDFObjGen> dropped;
            for (int i = 0; i < n && annots_seen < MAX_PDF_ANNOTS; ++i, ++annots_seen) {
                auto a = annots.getArrayItem(i);
                items.push_back(a);
                if (!a.isDictionary()) continue;
                auto st = subtype_of(a);
                if (!authored(st)) continue;
                if (a.hasKey("/T")) a.removeKey("/T");
                if (opts.remove_comments && st != "/Popup" && st != "/FileAttachment" && a.isIndirect())
                    dropped.insert(a.getObjGen());
            }
            if (!opts.remove_comments || annots_seen >= MAX_PDF_ANNOTS) continue;
            bool changed = false;
            for (auto& a : items) {
                bool drop = false;
                if (a.isDictionary()) {
                    auto st = subtype_of(a);
                    if (st == "/Popup") {
                        auto parent = a.getKey("/Parent");
                        drop = !parent.isIndirect() || dropped.count(parent.getObjGen());
                    } else {
                        drop = authored(st) && st != "/FileAttachment";
                    }
                }
                if (drop)
                    changed = true;
                else
                    kept.push_back(a);
            }
            if (changed) page.replaceKey("/Annots", QPDFObjectHandle::newArray(kept));
        } catch (const std::exception&) {
        }
    }

    std::size_t budget = MAX_PDF_DIRECT_VISITS;
    for (auto& obj : walked_objects(pdf)) {
        try {
            bool stream = obj.isStream();
            if (!stream && !obj.isDictionary()) continue;
            auto dict = stream ? obj.getDict() : obj;
            // An object's metadata stream and application data are dropped by removing the keys
            // that reach them: the writer only copies what is still reachable.
            for_each_direct_dict(dict, budget, [](QPDFObjectHandle d) {
                if (d.hasKey("/Metadata")) d.removeKey("/Metadata");
                if (d.hasKey("/PieceInfo")) {
                    d.removeKey("/PieceInfo");
                    // The date that says when the application data last changed goes with it.
                    if (d.hasKey("/LastModified")) d.removeKey("/LastModified");
                }
            });
            if (!stream) continue;
            auto type = dict.getKey("/Type");
            if (type.isName() && type.getName() == "/Metadata") {
                // Should a metadata stream still be reached some other way, it goes empty.
                obj.replaceStreamData(std::string(), QPDFObjectHandle::newNull(),
                                      QPDFObjectHandle::newNull());
            } else if (is_plain_jpeg(dict) && length_within(dict, MAX_PDF_JPEG_STREAM_BYTES)) {
                auto data = obj.getRawStreamData();
                if (!data) continue;
                auto clean = pdf_jpeg_without_metadata(ByteSpan(data->getBuffer(), data->getSize()));
                if (!clean) continue;
                // The filter and its parameters stay as they were; the writer sets /Length.
                obj.replaceStreamData(std::string(clean->begin(), clean->end()), dict.getKey("/Filter"),
                                      dict.getKey("/DecodeParms"));
            }
        } catch (const std::exception&) {
        }
    }
}

bool pdf_has_location(QPDF& pdf, const PdfPartHints& hints) {
    auto parts = pdf_part_findings(pdf, hints);
    return std::any_of(parts.begin(), parts.end(), [](const Field& f) { return f.group == GROUP_LOCATION; });
}

bool pdf_clean_location(QPDF& pdf, const ScrubOptions& opts) {
    // Only location goes: every metadata stream keeps its packet with the location properties
    // taken out, and a JPEG that carries location loses it through the photo cleaner, its
    // other metadata and its coded data kept. Nothing else in the document changes.
    bool changed = false;
    for (auto& obj : walked_objects(pdf)) {
        try {
            if (!obj.isStream()) continue;
            auto dict = obj.getDict();
            if (is_metadata_stream(dict)) {
                std::string text = decoded_text(obj, MAX_PDF_XMP_STREAM_BYTES);
                Bytes packet(text.begin(), text.end());
                if (!md::xmp_mentions_location(packet) || !md::xmp_clean_in_place(packet)) continue;
                // The packet is written decoded, so the stream loses its filters with it.
                obj.replaceStreamData(std::string(packet.begin(), packet.end()), QPDFObjectHandle::newNull(),
                                      QPDFObjectHandle::newNull());
                changed = true;
            } else if (is_plain_jpeg(dict) && length_within(dict, MAX_PDF_JPEG_STREAM_BYTES)) {
                auto data = obj.getRawStreamData();
                if (!data) continue;
                ByteSpan jpeg(data->getBuffer(), data->getSize());
                std::vector<Field> found;
                pdf_jpeg_findings(jpeg, found);
                if (std::none_of(found.begin(), found.end(),
                                 [](const Field& f) { return f.group == GROUP_LOCATION; }))
                    continue;
                std::optional<Bytes> clean = clean_member(jpeg, ".jpg", opts);
                // A picture the photo cleaner cannot take still loses its location, with the
                // rest of its metadata segments.
                if (!clean) clean = pdf_jpeg_without_metadata(jpeg);
                if (!clean) continue;
                obj.replaceStreamData(std::string(clean->begin(), clean->end()), dict.getKey("/Filter"),
                                      dict.getKey("/DecodeParms"));
                changed = true;
            }
        } catch (const std::exception&) {
        }
    }
    return changed;
}

}  // namespace quietfile::engine
