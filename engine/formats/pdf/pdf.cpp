// PDF documents through qpdf: the reveal of the document information dictionary and of the
// parts beyond it (pdf_parts.cpp), and the clean copy: the parts pass on the open document, a
// fresh serialisation without document information or catalog XMP, then the raw pass of
// pdf_minimize.cpp. Failures are raised as PdfFault; the engine words them (pdf_calls.cpp).
#include "engine/formats/pdf/pdf.h"

#include <random>
#include <system_error>

#include "engine/core/describe.h"
#include "engine/core/scrub.h"
#include "engine/formats/pdf/limits.h"
#include "engine/formats/pdf/pdf_module.h"
#include "engine/formats/pdf/pdf_qpdf.h"
#include "engine/io/durable.h"
#include "engine/io/fileio.h"
#include "engine/io/path_text.h"

namespace quietfile::engine {

std::unique_ptr<QPDF> quiet_document() {
    auto pdf = std::make_unique<QPDF>();
    auto log = QPDFLogger::create();
    log->setInfo(log->discard());
    log->setWarn(log->discard());
    log->setError(log->discard());
    pdf->setLogger(log);
    pdf->setSuppressWarnings(true);
    pdf->setAttemptRecovery(true);
    return pdf;
}

namespace {

// The failure's description for a message, without the file's path (qpdf puts it in front).
std::string describe_qpdf(const std::exception& e) {
    if (auto* q = dynamic_cast<const QPDFExc*>(&e)) {
        if (!q->getMessageDetail().empty()) return q->getMessageDetail();
    }
    if (auto* s = dynamic_cast<const QPDFSystemError*>(&e))
        return std::generic_category().message(s->getErrno());
    return describe(e);
}

template <class Open>
std::unique_ptr<QPDF> open_document(Open&& open) {
    auto pdf = quiet_document();
    try {
        // qpdf tries the empty password as the user and as the owner password itself; a file
        // that only restricts permissions opens, one that needs a password to read throws.
        open(*pdf);
    } catch (const QPDFExc& e) {
        if (e.getErrorCode() == qpdf_e_password) throw PdfFault(PdfFailure::password, "");
        throw PdfFault(PdfFailure::open, describe_qpdf(e));
    } catch (const std::exception& e) {
        throw PdfFault(PdfFailure::open, describe_qpdf(e));
    }
    return pdf;
}

// An information entry as display text; dictionaries, arrays and streams are not text.
Value info_value(QPDFObjectHandle h) {
    if (h.isString()) return Value(decode_utf8(h.getUTF8Value()));
    if (h.isName()) return Value(decode_utf8(h.getName()));
    if (h.isInteger()) return Value(h.getIntValue());
    if (h.isReal()) return Value(h.getRealValue());
    if (h.isBool()) return Value(h.getBoolValue() ? "true" : "false");
    return Value();
}

std::vector<Field> info_fields(QPDF& pdf) {
    std::vector<Field> fields;
    QPDFObjectHandle info;
    try {
        info = pdf.getTrailer().getKey("/Info");
        if (!info.isDictionary()) return fields;
    } catch (const std::exception&) {
        return fields;
    }
    for (const auto& row : PDF_MAP) {
        Value v;
        try {
            v = info_value(info.getKey("/" + std::string(row.key)));
        } catch (const std::exception&) {
            continue;
        }
        if (_nonempty(v)) fields.push_back(_field(row.group, row.label, v));
    }
    return fields;
}

// qpdf's output, held whole so the raw pass can run before anything reaches the disk.
class MemorySink final : public Pipeline {
  public:
    explicit MemorySink(std::size_t expected) : Pipeline("clean copy", nullptr) { bytes.reserve(expected); }
    void write(unsigned char const* data, size_t len) override {
        bytes.insert(bytes.end(), data, data + len);
    }
    void finish() override {}
    Bytes bytes;
};

std::string fresh_id() {
    std::string id(16, '\0');
    if (random_bytes(id.data(), id.size())) return id;
    std::random_device rd;
    for (auto& c : id) c = char(rd());
    return id;
}

}  // namespace

std::unique_ptr<QPDF> pdf_open_file(const fs::path& path) {
    return open_document([&](QPDF& pdf) { pdf.processFile(utf8_of(path).c_str(), ""); });
}

std::unique_ptr<QPDF> pdf_open_memory(ByteSpan data) {
    return open_document([&](QPDF& doc) {
        doc.processMemoryFile("document", reinterpret_cast<const char*>(data.data()), data.size(), "");
    });
}

std::vector<Field> pdf_document_fields(QPDF& pdf, const PdfPartHints& hints) {
    auto fields = info_fields(pdf);
    auto parts = pdf_part_findings(pdf, hints);
    fields.insert(fields.end(), parts.begin(), parts.end());
    return fields;
}

std::vector<Field> pdf_read_file(const fs::path& path) {
    auto pdf = pdf_open_file(path);
    return pdf_document_fields(*pdf, pdf_part_hints(*pdf, path));
}

Bytes pdf_write_clean(QPDF& pdf, std::uint64_t size_hint) {
    QPDFObjectHandle trailer;
    std::unique_ptr<QPDFWriter> writer;
    try {
        trailer = pdf.getTrailer();
        pdf.getRoot();  // throws for a file without a catalog: there is nothing to copy
        writer = std::make_unique<QPDFWriter>(pdf);
    } catch (const std::exception& e) {
        throw PdfFault(PdfFailure::open, describe_qpdf(e));
    }

    try {
        trailer.removeKey("/Info");
    } catch (const std::exception&) {
        try {
            trailer.replaceKey("/Info", pdf.makeIndirectObject(QPDFObjectHandle::newDictionary()));
        } catch (const std::exception&) {
        }
    }
    try {
        auto root = pdf.getRoot();
        if (root.hasKey("/Metadata")) root.removeKey("/Metadata");
    } catch (const std::exception&) {
    }
    // qpdf keeps the first half of an existing /ID, which would tie the copy to its source.
    trailer.replaceKey(
        "/ID", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
                   QPDFObjectHandle::newString(fresh_id()), QPDFObjectHandle::newString(fresh_id())}));

    // Only objects reachable from the current trailer are written, so earlier revisions and the
    // dropped information dictionary stay behind. Dictionaries stay outside object streams
    // where the raw pass can reach them; stream data is copied as it is, decrypted.
    writer->setPreserveEncryption(false);
    writer->setObjectStreamMode(qpdf_o_disable);
    writer->setCompressStreams(false);
    writer->setDecodeLevel(qpdf_dl_none);
    writer->setLinearization(false);

    std::unique_ptr<MemorySink> sink;
    try {
        // The copy is about as large as its source; reserving that up front spares the
        // reallocations that would briefly hold two buffers of a large file.
        sink = std::make_unique<MemorySink>(
            std::size_t(std::min<std::uint64_t>(size_hint + (64 << 10), MAX_PDF_COPY_RESERVE)));
        writer->setOutputPipeline(sink.get());
        writer->write();
    } catch (const std::exception& e) {
        throw PdfFault(PdfFailure::write, describe_qpdf(e));
    }
    return std::move(sink->bytes);
}

namespace {

// The location-only copy: the document as it was, with the edits of the location pass and
// nothing else; its information, identifiers, encryption and object layout stay.
Bytes pdf_write_kept(QPDF& pdf, std::uint64_t size_hint) {
    std::unique_ptr<MemorySink> sink;
    try {
        QPDFWriter writer(pdf);
        writer.setPreserveEncryption(true);
        writer.setObjectStreamMode(qpdf_o_preserve);
        writer.setCompressStreams(false);
        writer.setDecodeLevel(qpdf_dl_none);
        writer.setLinearization(false);
        sink = std::make_unique<MemorySink>(
            std::size_t(std::min<std::uint64_t>(size_hint + (64 << 10), MAX_PDF_COPY_RESERVE)));
        writer.setOutputPipeline(sink.get());
        writer.write();
    } catch (const std::exception& e) {
        throw PdfFault(PdfFailure::write, describe_qpdf(e));
    }
    return std::move(sink->bytes);
}

}  // namespace

Bytes pdf_clean_file(const fs::path& path, const ScrubOptions& opts) {
    auto pdf = pdf_open_file(path);
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    if (opts.gps_only()) {
        // A document without location is copied exactly as it is: nothing else is removed.
        if (!pdf_has_location(*pdf, pdf_part_hints(*pdf, path)) || !pdf_clean_location(*pdf, opts))
            return read_file(path, MAX_PDF_FILE_BYTES);
        return pdf_write_kept(*pdf, ec ? 0 : size);
    }
    pdf_clean_parts(*pdf, opts);
    Bytes data = pdf_write_clean(*pdf, ec ? 0 : size);
    // The raw pass runs on the serialised bytes before they are written, so the copy is only
    // ever a whole file: blanked, or, should the pass fail, exactly as qpdf wrote it.
    try {
        pdf_minimize_bytes(data);
    } catch (const std::exception&) {
    }
    return data;
}

}  // namespace quietfile::engine
