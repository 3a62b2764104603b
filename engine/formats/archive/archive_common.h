// What the ZIP and TAR code share: the members' trip through the format table, the checks of
// member names, the nesting depth and the compression layers. Internal to archive/.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/formats/archive/archive.h"
#include "engine/metadata/utc_text.h"

namespace quietfile::engine::archive {

// A member name as it is shown: UTF-8 as stored, or each byte as Latin-1 when it is not UTF-8.
std::string shown_name(std::string_view raw);
// Whether a member name, or a link's target, leads outside the folder the archive would be
// unpacked into: absolute, a drive letter, or climbing with "..", "/" and "\" both counted.
bool escapes(std::string_view name);

// Whether a member is of a kind the format table reads from memory, by its first bytes or by
// its name.
bool member_supported(std::string_view name, ByteSpan head);
// A supported member's findings, each carrying its path in the archive (after the path of any
// archive it is nested in).
void add_member_findings(std::vector<Field>& out, std::string_view name, ByteSpan data);
// A supported member cleaned through the format table; Refused when it cannot be.
Bytes clean_member_or_refuse(std::string_view name, ByteSpan data, const ScrubOptions& opts);

// Keeps why an archive nested in another was refused, for the outer one to tell.
void note_nested_refusal(const Refused& e);

// One level of archive nesting for as long as it lives; Refused past MAX_DEPTH.
class DepthGuard {
  public:
    DepthGuard();
    ~DepthGuard();
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

// Raw deflate, both ways. Inflating gives exactly `declared` bytes or Refused.
Bytes inflate_exact(ByteSpan packed, std::uint64_t declared);
// The first up to `n` bytes a raw deflate stream unpacks to.
Bytes inflate_head(ByteSpan packed, std::size_t n);
Bytes deflate_raw(ByteSpan data);
std::uint32_t crc32_of(ByteSpan data);

// The unpacking side of a compression layer, over the packed source. It refuses a stream
// that unpacks past the ratio or the total the limits allow.
std::unique_ptr<Source> unpacker(Layer layer, Source& packed);
// The packing side: write, then finish once.
class Packer : public Sink {
  public:
    virtual void finish() = 0;
    using Sink::write;
};
std::unique_ptr<Packer> packer(Layer layer, Sink& out);

// What a gzip header tells: the packed file's name, comment and time (0 when absent).
struct GzipHeader {
    std::string name;
    std::string comment;
    std::uint32_t mtime = 0;
};
std::optional<GzipHeader> gzip_header(ByteSpan head);

using metadata::utc_text;

// The refusals both archive readers give: more members or bytes than the limits allow, and a
// member name that leaves the archive's folder.
[[noreturn]] void too_large();
[[noreturn]] void escaping();
// Adds a finding about one member of the archive, marked with the member's shown name.
void add_member_field(std::vector<Field>& out, const std::string& member, std::string_view group,
                      std::string_view key, const Value& v, std::optional<bool> sensitive = {});
// A stored finding value cut for showing.
std::string shown_text(std::string_view raw);

}  // namespace quietfile::engine::archive
