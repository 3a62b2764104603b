// The ZIP and TAR rows of the format table: the file and memory entry points over the readers
// and cleaners, and the sniffs.
#include <cstring>

#include "engine/core/describe.h"
#include "engine/core/scrub.h"
#include "engine/formats/archive/archive_common.h"
#include "engine/io/fileio.h"
#include "i18n/i18n.h"

namespace quietfile::engine {

void _check_zip(const fs::path& dir);
void _check_tar(const fs::path& dir);

namespace {

using archive::Refused;

// The sniffs return the address of these objects, so they need static storage; a null result means
// "not this kind".
constexpr FileKind ZIP_KIND{N_("ZIP archive"), ZIP_EXTS};
constexpr FileKind TAR_KIND{N_("TAR archive"), TAR_EXTS};

const FileKind* sniff_zip(ByteSpan head) { return archive::zip_sniff(head) ? &ZIP_KIND : nullptr; }
const FileKind* sniff_tar(ByteSpan head) { return archive::tar_sniff(head) ? &TAR_KIND : nullptr; }

// Turns any failure to open into Unreadable with its reason. The cleaners use it too, outside
// their try blocks, so a file that can't be opened gives Unreadable there and not ScrubError.
InputFile open_input(const fs::path& path) {
    try {
        return InputFile(path);
    } catch (const std::exception& e) {
        throw Unreadable(i18n::tr("Quietfile couldn't read this archive ({e}).", {{"e", describe(e)}}));
    }
}

// Holds a reference to `in`, so the file must stay open as long as the returned reader is used.
archive::ReadAt file_reader(const InputFile& in) {
    return [&in](std::uint64_t off, void* buf, std::size_t n) { return in.read_at(off, buf, n); };
}
// Copies the span but not its bytes, which must outlive the reader.
archive::ReadAt span_reader(ByteSpan b) {
    return [b](std::uint64_t off, void* buf, std::size_t n) -> std::size_t {
        // Must come before the subtraction below, which would wrap around for an offset past the
        // end. In a span of 100 bytes, asking for 20 at offset 90 gives 10, and at offset 100
        // gives 0.
        if (off >= b.size()) return 0;
        std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, b.size() - off));
        std::memcpy(buf, b.data() + off, k);
        return k;
    };
}

// Makes a front-to-back stream of the file's reads by offset, keeping its own position, as the TAR
// code takes a Source and not a ReadAt.
class FileSource : public archive::Source {
  public:
    explicit FileSource(const InputFile& in) : in_(in) {}
    std::size_t read(void* buf, std::size_t n) override {
        std::size_t k = in_.read_at(pos_, buf, n);
        pos_ += k;
        return k;
    }

  private:
    const InputFile& in_;
    std::uint64_t pos_ = 0;
};

// Writes the copy into the driver's file in large pieces.
class FileSink : public archive::Sink {
  public:
    explicit FileSink(OutputFile& out) : out_(out) {}
    // Does not write what is still buffered. After a success the cleaner must call flush() itself,
    // or the end of the copy is missing; after an exception the rest is simply dropped.
    ~FileSink() override = default;
    void write(const void* data, std::size_t n) override {
        auto* p = static_cast<const std::uint8_t*>(data);
        buf_.insert(buf_.end(), p, p + n);
        // Small writes are gathered until 1 MiB is reached, then go out in one call.
        if (buf_.size() >= (1 << 20)) flush();
    }
    using Sink::write;
    void flush() {
        out_.write(buf_.data(), buf_.size());
        buf_.clear();
    }

  private:
    OutputFile& out_;
    Bytes buf_;
};

// Refused is the archive code's own exception; for a file on disk it becomes Unreadable when
// reading and ScrubError when cleaning, with the same text.
std::vector<Field> read_zip(const fs::path& path) {
    InputFile in = open_input(path);
    try {
        return archive::zip_reveal(file_reader(in), in.size());
    } catch (const Refused& e) {
        throw Unreadable(e.what());
    }
}

void clean_zip(const fs::path& src, OutputFile& out, const ScrubOptions& opts) {
    InputFile in = open_input(src);
    FileSink sink(out);
    try {
        archive::zip_clean(file_reader(in), in.size(), sink, {opts});
    } catch (const Refused& e) {
        // Pieces may already have been written to `out` by the time a refusal comes, so the output
        // is not a usable copy after ScrubError.
        throw ScrubError(e.what());
    }
    sink.flush();
}

// Serves archives held in memory, such as nested ones, and lets Refused pass unchanged.
std::vector<Field> read_zip_bytes(ByteSpan data) {
    return archive::zip_reveal(span_reader(data), data.size());
}

Bytes clean_zip_bytes(ByteSpan data, const ScrubOptions& opts) {
    archive::BytesSink sink;
    try {
        archive::zip_clean(span_reader(data), data.size(), sink, {opts});
    } catch (const Refused& e) {
        // The reason is stored before the exception goes on, because clean_member tells its caller
        // only that cleaning failed. clean_member_or_refuse then repeats this text for the outer
        // archive.
        archive::note_nested_refusal(e);
        throw;
    }
    // The move is needed: `sink.bytes` is part of a local object, so a plain return would copy the
    // whole archive.
    return std::move(sink.bytes);
}

std::vector<Field> read_tar(const fs::path& path) {
    InputFile in = open_input(path);
    // The source and sink refer to the open files, so they are declared after them and destroyed
    // first.
    FileSource src(in);
    try {
        return archive::tar_reveal(src);
    } catch (const Refused& e) {
        throw Unreadable(e.what());
    }
}

void clean_tar(const fs::path& path, OutputFile& out, const ScrubOptions& opts) {
    InputFile in = open_input(path);
    FileSource src(in);
    FileSink sink(out);
    try {
        archive::tar_clean(src, sink, {opts});
    } catch (const Refused& e) {
        throw ScrubError(e.what());
    }
    sink.flush();
}

std::vector<Field> read_tar_bytes(ByteSpan data) {
    archive::SpanSource src(data);
    return archive::tar_reveal(src);
}

// Works like clean_zip_bytes, except that input comes as a stream instead of by offset.
Bytes clean_tar_bytes(ByteSpan data, const ScrubOptions& opts) {
    archive::SpanSource src(data);
    archive::BytesSink sink;
    try {
        archive::tar_clean(src, sink, {opts});
    } catch (const Refused& e) {
        archive::note_nested_refusal(e);
        throw;
    }
    return std::move(sink.bytes);
}

}  // namespace

// `read` and `clean` work on files, `read_bytes` and `clean_bytes` on data in memory. Both pairs
// end in the same zip_reveal and zip_clean, so a nested ZIP is treated by the same code as one on
// disk.
const Format ZIP_FORMAT = {
    .id = "zip",
    .category = "archive",
    .extensions = ZIP_EXTS,
    .read = read_zip,
    .clean = clean_zip,
    .selfcheck = _check_zip,
    .selfcheck_claim = "zip members cleaned, comments+times+extra fields removed",
    .label = N_("ARCHIVE"),
    .sniff = sniff_zip,
    .read_bytes = read_zip_bytes,
    .clean_bytes = clean_zip_bytes,
    .generic_container = true,
};

// The same arrangement for TAR, over tar_reveal and tar_clean.
const Format TAR_FORMAT = {
    .id = "tar",
    .category = "archive",
    .extensions = TAR_EXTS,
    .read = read_tar,
    .clean = clean_tar,
    .selfcheck = _check_tar,
    .selfcheck_claim = "tar members cleaned, owners+times reset",
    .label = N_("ARCHIVE"),
    .sniff = sniff_tar,
    .read_bytes = read_tar_bytes,
    .clean_bytes = clean_tar_bytes,
    .generic_container = true,
};

}  // namespace quietfile::engine
