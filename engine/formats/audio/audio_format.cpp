// The rows of the format table for FLAC, Ogg, WAV and AIFF files, and their path entry points.
#include "engine/formats/audio/audio.h"

namespace quietfile::engine {

namespace {

// Connects the four audio types to the format table. A read or clean call passes through a thin
// adapter, which hands the type's findings or planner function to the shared entry points; those
// open the file and turn failures into messages. Sniffing works alike, turning a yes or no into a
// pointer to the type's FileKind. The adapters keep no state.
std::vector<Field> read_flac(const fs::path& p) { return audio::read_file_with(audio::flac_findings, p); }
void clean_flac(const fs::path& p, OutputFile& out, const ScrubOptions& o) {
    audio::clean_file_with(audio::flac_plan, p, out, o);
}

std::vector<Field> read_wav(const fs::path& p) { return audio::read_file_with(audio::wav_findings, p); }
void clean_wav(const fs::path& p, OutputFile& out, const ScrubOptions& o) {
    audio::clean_file_with(audio::wav_plan, p, out, o);
}

std::vector<Field> read_ogg(const fs::path& p) { return audio::read_file_with(audio::ogg_findings, p); }
void clean_ogg(const fs::path& p, OutputFile& out, const ScrubOptions& o) {
    audio::clean_file_with(audio::ogg_plan, p, out, o);
}

std::vector<Field> read_aiff(const fs::path& p) { return audio::read_file_with(audio::aiff_findings, p); }
void clean_aiff(const fs::path& p, OutputFile& out, const ScrubOptions& o) {
    audio::clean_file_with(audio::aiff_plan, p, out, o);
}

// The sniff functions return the addresses of these constants, so they must stay at namespace
// scope and not become locals.
constexpr FileKind FLAC_KIND{N_("FLAC audio file"), FLAC_EXTS};
constexpr FileKind WAV_KIND{N_("WAV audio file"), WAV_EXTS};
constexpr FileKind OGG_KIND{N_("Ogg audio file"), OGG_EXTS};
constexpr FileKind AIFF_KIND{N_("AIFF audio file"), AIFF_EXTS};

// The audio:: prefix is needed: without it the name would find this function itself and recurse.
const FileKind* sniff_flac(ByteSpan head) { return audio::sniff_flac(head) ? &FLAC_KIND : nullptr; }
const FileKind* sniff_wav(ByteSpan head) { return audio::sniff_wav(head) ? &WAV_KIND : nullptr; }
const FileKind* sniff_ogg(ByteSpan head) { return audio::sniff_ogg(head) ? &OGG_KIND : nullptr; }
const FileKind* sniff_aiff(ByteSpan head) { return audio::sniff_aiff(head) ? &AIFF_KIND : nullptr; }

}  // namespace

// A const at namespace scope is private to its source file by default; the extern declaration in
// audio.h is what makes these rows visible elsewhere.
const Format FLAC_FORMAT = {
    .id = "flac",
    .category = "av",
    .extensions = FLAC_EXTS,
    .read = read_flac,
    .clean = clean_flac,
    .selfcheck = audio::check_flac,
    .selfcheck_claim = "flac tags stripped",
    .label = N_("AV"),
    .sniff = sniff_flac,
};

const Format WAV_FORMAT = {
    .id = "wav",
    .category = "av",
    .extensions = WAV_EXTS,
    .read = read_wav,
    .clean = clean_wav,
    .selfcheck = audio::check_wav,
    .selfcheck_claim = "wav broadcast chunks stripped",
    .label = N_("AV"),
    .sniff = sniff_wav,
};

// One row serves Vorbis and Opus, but its self-check builds an Opus file only, as the claim says.
const Format OGG_FORMAT = {
    .id = "ogg",
    .category = "av",
    .extensions = OGG_EXTS,
    .read = read_ogg,
    .clean = clean_ogg,
    .selfcheck = audio::check_ogg,
    .selfcheck_claim = "opus comments stripped",
    .label = N_("AV"),
    .sniff = sniff_ogg,
};

const Format AIFF_FORMAT = {
    .id = "aiff",
    .category = "av",
    .extensions = AIFF_EXTS,
    .read = read_aiff,
    .clean = clean_aiff,
    .selfcheck = audio::check_aiff,
    .selfcheck_claim = "aiff text chunks stripped",
    .label = N_("AV"),
    .sniff = sniff_aiff,
};

}  // namespace quietfile::engine
