// What the audio formats share: the plan of a clean copy and how it is written, the path entry
// points, Vorbis comments and embedded pictures.
#include <algorithm>
#include <cstring>
#include <optional>

#include "engine/core/describe.h"
#include "engine/core/rows.h"
#include "engine/formats/audio/audio.h"
#include "engine/formats/audio/limits.h"
#include "engine/formats/id3/id3.h"
#include "engine/io/fileio.h"
#include "engine/metadata/blocks.h"
#include "engine/metadata/dates.h"
#include "engine/metadata/findings.h"
#include "i18n/i18n.h"

namespace quietfile::engine::audio {

using i18n::tr;

namespace {

// Carries out the work the audio formats have in common: it writes a plan of pieces, opens files
// for the readers and cleaners, and handles comment lists and pictures. An entry point opens the
// file, wraps it as a ByteSource and hands it to a format's function; when cleaning, the plan is
// finished first and then run against the same open file through a sink. Damaged, thrown further
// down, becomes a message for the user at the entry points. The comment functions pass a picture
// held in a comment on to the picture functions, and findings are appended to the caller's list.
class FileSource final : public ByteSource {
  public:
    explicit FileSource(const InputFile& in) : in_(in) {}
    std::uint64_t size() const override { return in_.size(); }
    std::size_t read_at(std::uint64_t offset, void* buf, std::size_t n) const override {
        return in_.read_at(offset, buf, n);
    }

  private:
    const InputFile& in_;
};

class FileSink final : public Sink {
  public:
    // Keeps references to both files, so the sink must not outlive them.
    FileSink(const InputFile& in, OutputFile& out) : in_(in), out_(out) {}
    void write(ByteSpan b) override { out_.write(b); }
    void copy(std::uint64_t offset, std::uint64_t len) override {
        // A source that shrank since it was read would give a short copy: the copy is refused.
        std::uint64_t before = out_.size();
        copy_range(in_, offset, len, out_);
        // The growth of the output is what counts, not its size: with 500 bytes before, 800 after
        // and a len of 400, only 300 arrived and the copy is refused.
        if (out_.size() - before != len) throw Damaged("the source changed while it was copied");
    }

  private:
    const InputFile& in_;
    OutputFile& out_;
};

// Loads each copied range whole before appending it, which suits small inputs only; a real file
// goes through FileSink.
class BytesSink final : public Sink {
  public:
    BytesSink(const ByteSource& src, Bytes& out) : src_(src), out_(out) {}
    void write(ByteSpan b) override { put(out_, b); }
    void copy(std::uint64_t offset, std::uint64_t len) override {
        // Where size_t is narrower than 64 bits the cast can shorten len; the comparison below
        // uses the full len, so such a range is refused, not copied in part.
        Bytes b = src_.read_exact(offset, std::size_t(len));
        if (b.size() != len) throw Damaged("a copied range lies past the end");
        put(out_, b);
    }

  private:
    const ByteSource& src_;
    Bytes& out_;
};

// Only marked for translation here. A compile-time constant cannot hold translated text, so tr is
// applied where the error is thrown.
constexpr std::string_view DAMAGED = N_("This audio file is damaged or isn't what its name says.");

}  // namespace

// Appends to the last piece when that is Data too, so a run of small additions stays one piece and
// one write. Empty input adds no piece.
void add_bytes(Plan& plan, Bytes b) {
    if (b.empty()) return;
    if (!plan.empty() && plan.back().kind == Piece::Data) {
        put(plan.back().bytes, b);
        return;
    }
    Piece p;
    p.bytes = std::move(b);
    plan.push_back(std::move(p));
}

// Copy and OggPages pieces leave `bytes` empty, so they add nothing here however long their ranges
// are. A total equal to the limit still passes.
void check_plan(const Plan& plan) {
    std::uint64_t held = 0;
    for (const Piece& p : plan) held += p.bytes.size();
    if (held > MAX_ALL_TAG_BYTES) throw Damaged("too many rewritten bytes");
}

void add_copy(Plan& plan, std::uint64_t offset, std::uint64_t len) {
    if (len == 0) return;
    // Neighbouring ranges make one copy, so the kernel gets the longest runs.
    if (!plan.empty() && plan.back().kind == Piece::Copy && plan.back().offset + plan.back().len == offset) {
        // With a last piece of offset 100 and len 50, a range at offset 150 of len 30 makes it
        // offset 100, len 80. A range that leaves a gap or goes back starts a piece of its own.
        plan.back().len += len;
        return;
    }
    Piece p;
    p.kind = Piece::Copy;
    p.offset = offset;
    p.len = len;
    plan.push_back(std::move(p));
}

// The output is the pieces one after another in plan order; nothing is sorted, so a planner must
// add them in the order of the clean file.
void run_plan(const ByteSource& src, const Plan& plan, Sink& sink) {
    for (const Piece& p : plan) {
        switch (p.kind) {
            case Piece::Data:
                sink.write(p.bytes);
                break;
            case Piece::Copy:
                // Written as a subtraction because offset + len could wrap around in 64 bits. The
                // first test keeps size - offset from wrapping: with size 1000 and offset 900, a
                // len of 200 exceeds the 100 left and throws.
                if (p.offset > src.size() || p.len > src.size() - p.offset)
                    throw Damaged("a copied range lies past the end");
                sink.copy(p.offset, p.len);
                break;
            case Piece::OggPages:
                // Takes the source itself, since these pages are not copied as they are: their
                // sequence numbers and checksums change on the way to the sink.
                copy_ogg_pages(src, p.offset, p.len, p.seq_delta, sink);
                break;
        }
    }
}

// Goes through the same run_plan as a real file, so only the sink differs from what
// clean_file_with does.
Bytes plan_bytes(const ByteSource& src, const Plan& plan) {
    Bytes out;
    BytesSink sink(src, out);
    run_plan(src, plan, sink);
    return out;
}

std::vector<Field> read_file_with(Findings findings, const fs::path& path) {
    // An optional lets the opening have its own try block while the open file lives on for the one
    // that reads it.
    std::optional<InputFile> in;
    try {
        in.emplace(path);
    } catch (const std::exception& e) {
        throw Unreadable(tr("Quietfile couldn't read this audio file ({e}).", {{"e", describe(e)}}));
    }
    try {
        // The FileSource is a temporary that ends with this statement, so the fields returned must
        // not refer to it.
        return findings(FileSource(*in));
    } catch (const Damaged&) {
        throw Unreadable(tr(DAMAGED));
    } catch (const std::system_error& e) {
        throw Unreadable(tr("Quietfile couldn't read this audio file ({e}).", {{"e", describe(e)}}));
    }
}

// Planning ends before the first byte goes to `out`, so a file that cannot be read or planned
// leaves `out` untouched. A failure while the plan runs leaves what was already written there;
// `out` belongs to the caller.
void clean_file_with(Planner planner, const fs::path& path, OutputFile& out, const ScrubOptions& opts) {
    std::optional<InputFile> in;
    Plan plan;
    // Damaged is itself a std::exception, so its handler has to stand first here and below; the
    // other way round, a damaged file would get the general message.
    try {
        in.emplace(path);
        plan = planner(FileSource(*in), opts);
    } catch (const Damaged&) {
        throw ScrubError(tr(DAMAGED));
    } catch (const std::exception& e) {
        throw ScrubError(tr("Quietfile couldn't read this audio file ({e}).", {{"e", describe(e)}}));
    }
    try {
        // Wraps the file opened above instead of opening the path again, so the plan's offsets
        // apply to the file they were taken from.
        FileSource src(*in);
        FileSink sink(*in, out);
        run_plan(src, plan, sink);
    } catch (const Damaged&) {
        throw ScrubError(tr(DAMAGED));
    } catch (const std::exception& e) {
        throw ScrubError(tr("Quietfile couldn't clean this audio file ({e}).", {{"e", describe(e)}}));
    }
}

// ---- Vorbis comments ------------------------------------------------------------------------

std::optional<VorbisComments> parse_comments(ByteSpan b, std::size_t* used) {
    ByteReader r(b);
    VorbisComments c;
    std::uint32_t vendor_len = r.u32le();
    // Each stored length is compared with the bytes left before it is used, so a false length ends
    // the parse instead of giving a shortened text.
    if (!r.ok() || vendor_len > r.remaining()) return std::nullopt;
    c.vendor = std::string(as_chars(r.take(vendor_len)));
    std::uint32_t count = r.u32le();
    // Each comment takes at least its four length bytes, so a count past that is false.
    if (!r.ok() || count > MAX_COMMENTS || count > r.remaining() / 4) return std::nullopt;
    // The count has passed its limits by now, so a false one cannot cause a huge allocation here.
    c.comments.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t len = r.u32le();
        if (!r.ok() || len > r.remaining()) return std::nullopt;
        c.comments.emplace_back(as_chars(r.take(len)));
    }
    // Set only on success. Bytes after the list, such as a framing bit or padding, are no error
    // and stay the caller's concern.
    if (used) *used = r.pos();
    return c;
}

// The inverse of parse_comments. A vendor of 3 bytes and one comment "A=1" take 4 + 3 + 4 + 4 + 3
// = 18 bytes. A Vorbis framing bit is not added.
Bytes build_comments(const VorbisComments& c) {
    Bytes out;
    put_le(out, c.vendor.size(), 4);
    put(out, c.vendor);
    put_le(out, c.comments.size(), 4);
    for (const std::string& s : c.comments) {
        put_le(out, s.size(), 4);
        put(out, s);
    }
    return out;
}

// A comment without '=' is all key: find gives npos, and substr then takes the whole text.
std::string comment_key(std::string_view comment) {
    std::string key = std::string(comment.substr(0, comment.find('=')));
    // Done by hand so that the result does not depend on the locale and bytes of UTF-8 text stay
    // as they are.
    for (char& ch : key)
        if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
    return key;
}

// Splits at the first '=' only, so "KEY=a=b" gives "a=b" and the '=' padding of Base64 survives.
// The view points into `comment`, which must outlive it.
std::string_view comment_value(std::string_view comment) {
    auto eq = comment.find('=');
    return eq == std::string_view::npos ? std::string_view{} : comment.substr(eq + 1);
}

bool is_location_key(std::string_view key) { return metadata::is_location_tag_key(key); }

std::optional<Bytes> id3_without_location(const ByteSource& src, std::uint64_t offset, std::uint64_t len) {
    // Nothing is returned for a tag too short, too long or not fully readable, just as for one
    // without a location, so a caller cannot tell these cases apart.
    if (len < ID3_HEADER_LEN || len > metadata::MAX_ID3_REWRITE_BYTES) return std::nullopt;
    Bytes tag = src.read_exact(offset, std::size_t(len));
    if (tag.size() != len) return std::nullopt;
    // If the chunk has 1000 bytes and the cleaned tag 900, bytes 900 to 999 of the original are
    // appended, and the sizes stored around the chunk stay true.
    auto clean = _id3_without_location(tag);
    // A chunk longer than its tag keeps its length too: the tag's bytes are replaced and the
    // rest of the chunk copied after them.
    if (clean && clean->size() < tag.size())
        clean->insert(clean->end(), tag.begin() + clean->size(), tag.end());
    return clean;
}

std::optional<Bytes> id3_dates_only(const ByteSource& src, std::uint64_t offset, std::uint64_t len) {
    // Read as far as its findings are shown, so the copy keeps no date the card did not list.
    Bytes head =
        src.read_exact(offset, std::size_t(std::min<std::uint64_t>(len, metadata::MAX_ID3_PROBE_BYTES)));
    Bytes tag = _id3_date_tag(head);
    if (tag.empty()) return std::nullopt;
    return tag;
}

namespace {

// The comments shown with their value; the keys as tagging programs write them.
constexpr LabelRow<> COMMENT_MAP[] = {
    {"ARTIST", GROUP_IDENTITY, N_("Artist")},
    {"PERFORMER", GROUP_IDENTITY, N_("Artist")},
    {"ALBUMARTIST", GROUP_IDENTITY, N_("Album artist")},
    {"ALBUM ARTIST", GROUP_IDENTITY, N_("Album artist")},
    {"ALBUM_ARTIST", GROUP_IDENTITY, N_("Album artist")},
    {"COMPOSER", GROUP_IDENTITY, N_("Composer")},
    {"CONDUCTOR", GROUP_IDENTITY, N_("Conductor")},
    {"LYRICIST", GROUP_IDENTITY, N_("Author")},
    {"AUTHOR", GROUP_IDENTITY, N_("Author")},
    {"COPYRIGHT", GROUP_IDENTITY, N_("Copyright")},
    {"LICENSE", GROUP_IDENTITY, N_("Copyright")},
    {"ORGANIZATION", GROUP_IDENTITY, N_("Publisher")},
    {"PUBLISHER", GROUP_IDENTITY, N_("Publisher")},
    {"LABEL", GROUP_IDENTITY, N_("Publisher")},
    {"CONTACT", GROUP_IDENTITY, N_("Contact")},
    {"ENCODED-BY", GROUP_DEVICE, N_("Encoded by")},
    {"ENCODEDBY", GROUP_DEVICE, N_("Encoded by")},
    {"ENCODER", GROUP_DEVICE, N_("Encoding software")},
    {"LOCATION", GROUP_LOCATION, N_("Place name")},
    {"DATE", GROUP_TIMESTAMPS, N_("Recorded")},
    {"YEAR", GROUP_TIMESTAMPS, N_("Year")},
    {"TITLE", GROUP_OTHER, N_("Title")},
    {"ALBUM", GROUP_OTHER, N_("Album")},
    {"GENRE", GROUP_OTHER, N_("Genre")},
    {"COMMENT", GROUP_OTHER, N_("Comment")},
    {"DESCRIPTION", GROUP_OTHER, N_("Comment")},
    {"LYRICS", GROUP_OTHER, N_("Lyrics")},
    {"UNSYNCEDLYRICS", GROUP_OTHER, N_("Lyrics")},
    {"ISRC", GROUP_OTHER, N_("ISRC")},
};

// For findings only: the comments written to a clean copy keep their stored bytes.
std::string text_of(std::string_view raw) { return metadata::text_utf8_or_latin1(as_bytes(raw)); }

}  // namespace

// The order of the tests decides the label: pictures first, then the table, then other location
// keys. LOCATION therefore shows as a place name from its row and never reaches the
// is_location_key branch.
void comment_findings(const VorbisComments& c, std::vector<Field>& out) {
    if (!c.vendor.empty()) out.push_back(_field(GROUP_DEVICE, N_("Encoding software"), text_of(c.vendor)));
    for (const std::string& s : c.comments) {
        std::string key = comment_key(s);
        std::string_view value = comment_value(s);
        if (key == "METADATA_BLOCK_PICTURE") {
            // Base64 of a FLAC picture block.
            std::string_view b64 =
                value.substr(0, std::min<std::size_t>(value.size(), PICTURE_PROBE / 3 * 4));
            // Base64 turns four characters into three bytes, so the cut must fall on a whole
            // group: 4098 characters become 4096, which decode to 3072 bytes.
            b64 = b64.substr(0, b64.size() / 4 * 4);
            std::optional<std::string> raw = decode_base64(b64);
            if (raw)
                picture_findings(as_bytes(*raw), out);
            else
                out.push_back(_field(GROUP_OTHER, N_("Embedded artwork"), N_("present"), false));
            // Without this the Base64 text would go on to the branches below and could be listed
            // as a tag field.
            continue;
        }
        if (key == "COVERART") {
            out.push_back(_field(GROUP_OTHER, N_("Embedded artwork"), N_("present"), false));
            continue;
        }
        auto row = std::find_if(std::begin(COMMENT_MAP), std::end(COMMENT_MAP),
                                [&](const LabelRow<>& r) { return r.key == key; });
        // A key of the table is listed whatever its value, while an unknown key further down needs
        // a value that is not empty. Branches with a general label show the whole "KEY=value", as
        // the label does not name the key.
        if (row != std::end(COMMENT_MAP)) {
            out.push_back(_field(row->group, row->label, text_of(value)));
        } else if (is_location_key(key)) {
            out.push_back(_field(GROUP_LOCATION, N_("GPS data"), text_of(s)));
        } else if (key.rfind("REPLAYGAIN_", 0) == 0) {
            out.push_back(_field(GROUP_OTHER, N_("Volume normalisation (ReplayGain)"), text_of(s)));
        } else if (_nonempty(Value(text_of(value)))) {
            out.push_back(_field(GROUP_OTHER, N_("Tag field"), text_of(s)));
        }
    }
}

// Copies the matching comments as stored, in order, so "date=" keeps its lower case and several
// dates all stay. The vendor is left empty by default.
VorbisComments comments_dates_only(const VorbisComments& c) {
    VorbisComments out;
    for (const std::string& s : c.comments)
        if (comment_key(s) == "DATE" && metadata::plain_date(comment_value(s))) out.comments.push_back(s);
    return out;
}

// Decodes a picture's whole value, where comment_findings decodes only its start, so a location
// further in counts too.
VorbisComments comments_without_location(const VorbisComments& c) {
    VorbisComments out{c.vendor, {}};
    for (const std::string& s : c.comments) {
        const std::string key = comment_key(s);
        if (is_location_key(key)) continue;
        if (key == "METADATA_BLOCK_PICTURE") {
            // A cover whose EXIF or XMP says where it was taken goes with the other places; one
            // that cannot be decoded cannot be shown free of them.
            std::optional<std::string> raw = decode_base64(comment_value(s));
            if (!raw || picture_has_location(as_bytes(*raw))) continue;
        }
        out.comments.push_back(s);
    }
    return out;
}

// ---- pictures -------------------------------------------------------------------------------

std::optional<Picture> parse_picture(ByteSpan block) {
    ByteReader r(block);
    Picture p;
    p.type = r.u32be();
    std::uint32_t mime_len = r.u32be();
    p.mime = std::string(as_chars(r.take(mime_len)));
    std::uint32_t desc_len = r.u32be();
    p.description = std::string(as_chars(r.take(desc_len)));
    r.skip(16);  // width, height, depth, colours
    // May exceed what is left without being an error: if 2000 bytes are stated and 500 are there,
    // the data is those 500.
    std::uint32_t data_len = r.u32be();
    // This one test stands for all the reads above, so it relies on ok() staying false once a read
    // has run short.
    if (!r.ok()) return std::nullopt;
    // The block may have been read only in part: the data is what of it is there.
    p.data = r.rest().first(std::min<std::size_t>(r.remaining(), data_len));
    // The MIME type and description are copies, but `data` points into `block`, which must outlive
    // the Picture.
    return p;
}

Bytes build_picture(std::uint32_t type, std::string_view mime, std::string_view description, ByteSpan data) {
    Bytes out;
    put_be32(out, type);
    put_be32(out, std::uint32_t(mime.size()));
    put(out, mime);
    put_be32(out, std::uint32_t(description.size()));
    put(out, description);
    // The next four values fill the 16 bytes that parse_picture skips; they are fixed and not
    // measured from `data`.
    put_be32(out, 1);
    put_be32(out, 1);
    put_be32(out, 24);
    put_be32(out, 0);
    put_be32(out, std::uint32_t(data.size()));
    put(out, data);
    return out;
}

namespace {

// The EXIF and XMP findings of a JPEG's APP1 segments, walked up to the first scan.
void jpeg_findings(ByteSpan jpeg, std::vector<Field>& out) {
    // The size test also keeps the subtraction in the loop from wrapping at its first position, 2.
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return;
    std::size_t pos = 2;
    // `pos` never passes the end: a segment's length is at most size - pos - 2, so pos + 2 + len
    // is at most size. Fill bytes use up the MAX_BLOCKS rounds as well.
    for (std::size_t n = 0; n < MAX_BLOCKS && jpeg.size() - pos >= 4; ++n) {
        if (jpeg[pos] != 0xFF) return;
        std::uint8_t marker = jpeg[pos + 1];
        if (marker == 0xFF) {
            ++pos;  // fill byte
            continue;
        }
        // Start of scan or end of image: what follows is no longer a list of segments with
        // lengths.
        if (marker == 0xDA || marker == 0xD9) return;
        std::size_t len = be16_at(jpeg, pos + 2);
        // The stored length counts its own two bytes but not the marker, so 2 is the least
        // possible; a length of 16 means 14 bytes of payload. A segment cut off by a partly read
        // picture ends the walk here.
        if (len < 2 || len > jpeg.size() - pos - 2) return;
        ByteSpan payload = jpeg.subspan(pos + 4, len - 2);
        if (marker == 0xE1) {
            if (starts_with(payload, metadata::EXIF_SIGNATURE))
                metadata::exif_findings(payload.subspan(metadata::EXIF_SIGNATURE.size()), out);
            else if (auto xmp = metadata::jpeg_xmp_packet(payload))
                metadata::xmp_findings(*xmp, out);
        }
        pos += 2 + len;
    }
}

}  // namespace

void picture_findings(ByteSpan block, std::vector<Field>& out) {
    // Added before parsing, so artwork is reported even when its block cannot be read.
    out.push_back(_field(GROUP_OTHER, N_("Embedded artwork"), N_("present"), false));
    auto p = parse_picture(block);
    if (!p) return;
    if (_nonempty(Value(text_of(p->description))))
        out.push_back(_field(GROUP_OTHER, N_("Description"), text_of(p->description)));
    jpeg_findings(p->data, out);
}

// Runs the walk that also makes the findings, into a list that is thrown away, so reader and
// cleaner agree on what counts as a location.
bool picture_has_location(ByteSpan block) {
    auto p = parse_picture(block);
    if (!p) return false;
    std::vector<Field> found;
    jpeg_findings(p->data, found);
    return std::any_of(found.begin(), found.end(), [](const Field& f) { return f.group == GROUP_LOCATION; });
}

void id3_findings(ByteSpan tag, std::vector<Field>& out) { _id3_tag_findings(tag, out); }

}  // namespace quietfile::engine::audio
