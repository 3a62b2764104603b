// libheif, and the HEVC and AV1 codecs behind it, are loaded on the first HEIF question instead
// of with the program: they are the largest part of what every start of the command line would
// otherwise map and relocate, and most runs never meet a HEIF file. Each libheif function that
// the engine calls is defined here and forwards to the library's own. When the library cannot be
// loaded, heif_init fails, so HEIF counts as unavailable and nothing else here is reached; the
// others still answer harmlessly (an error, nothing, or zero).
#include <libheif/heif.h>

#include "engine/io/library.h"

namespace {

// The library's ABI name, the one the linker would have recorded.
constexpr const char* LIBHEIF = "libheif.so.1";

// The static handle is set on the first call, and C++ makes other threads wait until that is done,
// so the library is opened a single time however many names are looked up. The result is kept even
// when opening failed, so there is no second attempt later in the process.
void* symbol(const char* name) {
    static void* library = quietfile::engine::open_library(LIBHEIF);
    // The handle goes along with the name because this program defines functions with these same
    // names; a search by name alone could find the forwarder, which would then call itself.
    return quietfile::engine::library_symbol(library, name);
}

// Builds the error by value with a code other than heif_error_Ok, so callers that test the code
// take their usual failure path. The message is a string literal, which stays valid for the whole
// run and is not freed.
heif_error unavailable() {
    return {heif_error_Unsupported_feature, heif_suberror_Unspecified, "libheif could not be loaded"};
}

}  // namespace

// The library's function of the same name, looked up once.
#define QF_HEIF_FN(name) static const auto fn = reinterpret_cast<decltype(&::name)>(symbol(#name))

extern "C" {

// Shows the pattern of the forwarders below: a static pointer is resolved on the function's first
// call, then each call tests it for null and either passes its arguments on unchanged or returns a
// fallback. The header is included and C functions cannot be overloaded, so a parameter list that
// differs from libheif's declaration does not compile. The null returned here looks to the caller
// like a failed allocation.
struct heif_context* heif_context_alloc() {
    QF_HEIF_FN(heif_context_alloc);
    return fn ? fn() : nullptr;
}

// On the fallback path *a4 is left unwritten, so a caller must check the returned code before it
// uses the handle. The same holds for the output pointers of the other forwarders that return
// heif_error.
struct heif_error heif_context_encode_image(struct heif_context* a0, const struct heif_image* a1,
                                            struct heif_encoder* a2, const struct heif_encoding_options* a3,
                                            struct heif_image_handle** a4) {
    QF_HEIF_FN(heif_context_encode_image);
    return fn ? fn(a0, a1, a2, a3, a4) : unavailable();
}

// Does nothing without the library, which fits heif_context_alloc: that returned null then, so
// there is no context to free. Cleanup code can therefore run without asking whether the library
// was loaded.
void heif_context_free(struct heif_context* a0) {
    QF_HEIF_FN(heif_context_free);
    if (fn) fn(a0);
}

struct heif_error heif_context_get_encoder_for_format(struct heif_context* a0,
                                                      enum heif_compression_format a1,
                                                      struct heif_encoder** a2) {
    QF_HEIF_FN(heif_context_get_encoder_for_format);
    return fn ? fn(a0, a1, a2) : unavailable();
}

struct heif_error heif_context_get_primary_image_handle(struct heif_context* a0,
                                                        struct heif_image_handle** a1) {
    QF_HEIF_FN(heif_context_get_primary_image_handle);
    return fn ? fn(a0, a1) : unavailable();
}

// The context refers to the caller's buffer instead of holding its own, so the bytes at a1 must
// stay alive and unchanged until the context is freed.
struct heif_error heif_context_read_from_memory_without_copy(struct heif_context* a0, const void* a1,
                                                             size_t a2,
                                                             const struct heif_reading_options* a3) {
    QF_HEIF_FN(heif_context_read_from_memory_without_copy);
    return fn ? fn(a0, a1, a2, a3) : unavailable();
}

// The library hands its output to the callback in a1 and passes a2 through to it untouched. On the
// fallback path the callback is never run, so the error code is the only sign that nothing was
// written.
struct heif_error heif_context_write(struct heif_context* a0, struct heif_writer* a1, void* a2) {
    QF_HEIF_FN(heif_context_write);
    return fn ? fn(a0, a1, a2) : unavailable();
}

// A successful call gives the caller an image to release with heif_image_release, separately from
// the handle it was decoded from.
struct heif_error heif_decode_image(const struct heif_image_handle* a0, struct heif_image** a1,
                                    enum heif_colorspace a2, enum heif_chroma a3,
                                    const struct heif_decoding_options* a4) {
    QF_HEIF_FN(heif_decode_image);
    return fn ? fn(a0, a1, a2, a3, a4) : unavailable();
}

void heif_encoder_release(struct heif_encoder* a0) {
    QF_HEIF_FN(heif_encoder_release);
    if (fn) fn(a0);
}

struct heif_error heif_encoder_set_lossy_quality(struct heif_encoder* a0, int a1) {
    QF_HEIF_FN(heif_encoder_set_lossy_quality);
    return fn ? fn(a0, a1) : unavailable();
}

// Null here can be passed on as the options of heif_decode_image, where it means the defaults, but
// a caller that wants to set a field must test the pointer first.
struct heif_decoding_options* heif_decoding_options_alloc() {
    QF_HEIF_FN(heif_decoding_options_alloc);
    return fn ? fn() : nullptr;
}

void heif_decoding_options_free(struct heif_decoding_options* a0) {
    QF_HEIF_FN(heif_decoding_options_free);
    if (fn) fn(a0);
}

// This returns no status: if the lookup of this name gives null, the limit is silently dropped and
// the context keeps its own setting.
void heif_context_set_max_decoding_threads(struct heif_context* a0, int a1) {
    QF_HEIF_FN(heif_context_set_max_decoding_threads);
    if (fn) fn(a0, a1);
}

struct heif_encoding_options* heif_encoding_options_alloc() {
    QF_HEIF_FN(heif_encoding_options_alloc);
    return fn ? fn() : nullptr;
}

void heif_encoding_options_free(struct heif_encoding_options* a0) {
    QF_HEIF_FN(heif_encoding_options_free);
    if (fn) fn(a0);
}

// Zero is also libheif's answer for a format without a decoder, so callers need no separate case
// for a library that is not there.
int heif_have_decoder_for_format(enum heif_compression_format a0) {
    QF_HEIF_FN(heif_have_decoder_for_format);
    return fn ? fn(a0) : 0;
}

// Asked separately from decoding because a libheif installation can have a decoder for a format
// and no encoder for it. Zero means that nothing can be written in that format.
int heif_have_encoder_for_format(enum heif_compression_format a0) {
    QF_HEIF_FN(heif_have_encoder_for_format);
    return fn ? fn(a0) : 0;
}

struct heif_error heif_image_add_plane(struct heif_image* a0, enum heif_channel a1, int a2, int a3, int a4) {
    QF_HEIF_FN(heif_image_add_plane);
    return fn ? fn(a0, a1, a2, a3, a4) : unavailable();
}

struct heif_error heif_image_create(int a0, int a1, enum heif_colorspace a2, enum heif_chroma a3,
                                    struct heif_image** a4) {
    QF_HEIF_FN(heif_image_create);
    return fn ? fn(a0, a1, a2, a3, a4) : unavailable();
}

// Counts the bits used to store a sample, not the bits that carry its value. A 10-bit channel kept
// in two bytes gives 16 here and 10 from heif_image_get_bits_per_pixel_range.
int heif_image_get_bits_per_pixel(const struct heif_image* a0, enum heif_channel a1) {
    QF_HEIF_FN(heif_image_get_bits_per_pixel);
    return fn ? fn(a0, a1) : 0;
}

int heif_image_get_bits_per_pixel_range(const struct heif_image* a0, enum heif_channel a1) {
    QF_HEIF_FN(heif_image_get_bits_per_pixel_range);
    return fn ? fn(a0, a1) : 0;
}

// The cast is needed because C++ does not convert an integer to an enum by itself. Zero equals
// heif_chroma_monochrome, a real chroma value, so this fallback does not signal failure; callers
// depend on heif_init having succeeded before they ask.
enum heif_chroma heif_image_get_chroma_format(const struct heif_image* a0) {
    QF_HEIF_FN(heif_image_get_chroma_format);
    return fn ? fn(a0) : static_cast<enum heif_chroma>(0);
}

// Zero equals heif_colorspace_YCbCr, so here too the answer means something only after a
// successful heif_init.
enum heif_colorspace heif_image_get_colorspace(const struct heif_image* a0) {
    QF_HEIF_FN(heif_image_get_colorspace);
    return fn ? fn(a0) : static_cast<enum heif_colorspace>(0);
}

int heif_image_get_height(const struct heif_image* a0, enum heif_channel a1) {
    QF_HEIF_FN(heif_image_get_height);
    return fn ? fn(a0, a1) : 0;
}

// The stride goes to *a2 and can be larger than the bytes of one row, so rows must be stepped by
// it and not by the width. With a null result *a2 is unwritten. The pixels belong to the image and
// end with heif_image_release.
uint8_t* heif_image_get_plane(struct heif_image* a0, enum heif_channel a1, int* a2) {
    QF_HEIF_FN(heif_image_get_plane);
    return fn ? fn(a0, a1, a2) : nullptr;
}

const uint8_t* heif_image_get_plane_readonly(const struct heif_image* a0, enum heif_channel a1, int* a2) {
    QF_HEIF_FN(heif_image_get_plane_readonly);
    return fn ? fn(a0, a1, a2) : nullptr;
}

int heif_image_get_primary_height(const struct heif_image* a0) {
    QF_HEIF_FN(heif_image_get_primary_height);
    return fn ? fn(a0) : 0;
}

int heif_image_get_primary_width(const struct heif_image* a0) {
    QF_HEIF_FN(heif_image_get_primary_width);
    return fn ? fn(a0) : 0;
}

int heif_image_get_width(const struct heif_image* a0, enum heif_channel a1) {
    QF_HEIF_FN(heif_image_get_width);
    return fn ? fn(a0, a1) : 0;
}

// Here zero is heif_color_profile_type_not_present, so a caller that gets the fallback simply
// finds no profile to copy.
enum heif_color_profile_type heif_image_handle_get_color_profile_type(const struct heif_image_handle* a0) {
    QF_HEIF_FN(heif_image_handle_get_color_profile_type);
    return fn ? fn(a0) : static_cast<enum heif_color_profile_type>(0);
}

int heif_image_handle_get_height(const struct heif_image_handle* a0) {
    QF_HEIF_FN(heif_image_handle_get_height);
    return fn ? fn(a0) : 0;
}

// a3 is the room in a2, counted in IDs rather than bytes, and the return value tells how many were
// filled in. The zero fallback leaves a2 untouched, so a loop over the returned count reads none
// of it.
int heif_image_handle_get_list_of_metadata_block_IDs(const struct heif_image_handle* a0, const char* a1,
                                                     heif_item_id* a2, int a3) {
    QF_HEIF_FN(heif_image_handle_get_list_of_metadata_block_IDs);
    return fn ? fn(a0, a1, a2, a3) : 0;
}

// No buffer size is passed, so a2 must have room for at least as many bytes as
// heif_image_handle_get_metadata_size reports for the same ID.
struct heif_error heif_image_handle_get_metadata(const struct heif_image_handle* a0, heif_item_id a1,
                                                 void* a2) {
    QF_HEIF_FN(heif_image_handle_get_metadata);
    return fn ? fn(a0, a1, a2) : unavailable();
}

const char* heif_image_handle_get_metadata_content_type(const struct heif_image_handle* a0, heif_item_id a1) {
    QF_HEIF_FN(heif_image_handle_get_metadata_content_type);
    return fn ? fn(a0, a1) : nullptr;
}

size_t heif_image_handle_get_metadata_size(const struct heif_image_handle* a0, heif_item_id a1) {
    QF_HEIF_FN(heif_image_handle_get_metadata_size);
    return fn ? fn(a0, a1) : 0;
}

// The text is owned by the library's handle and must not be freed. Null has to be tested before
// the result is compared or turned into a string.
const char* heif_image_handle_get_metadata_type(const struct heif_image_handle* a0, heif_item_id a1) {
    QF_HEIF_FN(heif_image_handle_get_metadata_type);
    return fn ? fn(a0, a1) : nullptr;
}

// On success the caller owns the structure in *a1 and gives it back through
// heif_nclx_color_profile_free, not through free or delete.
struct heif_error heif_image_handle_get_nclx_color_profile(const struct heif_image_handle* a0,
                                                           struct heif_color_profile_nclx** a1) {
    QF_HEIF_FN(heif_image_handle_get_nclx_color_profile);
    return fn ? fn(a0, a1) : unavailable();
}

int heif_image_handle_get_number_of_metadata_blocks(const struct heif_image_handle* a0, const char* a1) {
    QF_HEIF_FN(heif_image_handle_get_number_of_metadata_blocks);
    return fn ? fn(a0, a1) : 0;
}

// As with metadata, the buffer is sized beforehand, here with
// heif_image_handle_get_raw_color_profile_size, because this call has no parameter for its
// capacity.
struct heif_error heif_image_handle_get_raw_color_profile(const struct heif_image_handle* a0, void* a1) {
    QF_HEIF_FN(heif_image_handle_get_raw_color_profile);
    return fn ? fn(a0, a1) : unavailable();
}

size_t heif_image_handle_get_raw_color_profile_size(const struct heif_image_handle* a0) {
    QF_HEIF_FN(heif_image_handle_get_raw_color_profile_size);
    return fn ? fn(a0) : 0;
}

int heif_image_handle_get_width(const struct heif_image_handle* a0) {
    QF_HEIF_FN(heif_image_handle_get_width);
    return fn ? fn(a0) : 0;
}

void heif_image_handle_release(const struct heif_image_handle* a0) {
    QF_HEIF_FN(heif_image_handle_release);
    if (fn) fn(a0);
}

int heif_image_has_channel(const struct heif_image* a0, enum heif_channel a1) {
    QF_HEIF_FN(heif_image_has_channel);
    return fn ? fn(a0, a1) : 0;
}

void heif_image_release(const struct heif_image* a0) {
    QF_HEIF_FN(heif_image_release);
    if (fn) fn(a0);
}

struct heif_error heif_image_set_nclx_color_profile(struct heif_image* a0,
                                                    const struct heif_color_profile_nclx* a1) {
    QF_HEIF_FN(heif_image_set_nclx_color_profile);
    return fn ? fn(a0, a1) : unavailable();
}

struct heif_error heif_image_set_raw_color_profile(struct heif_image* a0, const char* a1, const void* a2,
                                                   const size_t a3) {
    QF_HEIF_FN(heif_image_set_raw_color_profile);
    return fn ? fn(a0, a1, a2, a3) : unavailable();
}

// This is the gate for all the rest: its error is what tells the engine that HEIF is unavailable,
// so it has to be called and checked before any forwarder whose fallback looks like a normal
// answer.
struct heif_error heif_init(struct heif_init_params* a0) {
    QF_HEIF_FN(heif_init);
    return fn ? fn(a0) : unavailable();
}

void heif_nclx_color_profile_free(struct heif_color_profile_nclx* a0) {
    QF_HEIF_FN(heif_nclx_color_profile_free);
    if (fn) fn(a0);
}

int heif_context_get_number_of_top_level_images(struct heif_context* a0) {
    QF_HEIF_FN(heif_context_get_number_of_top_level_images);
    return fn ? fn(a0) : 0;
}

// Pairs with heif_context_get_number_of_top_level_images, which gives the size for a1. Both fall
// back to zero, so an absent library gives an empty list instead of a count without IDs.
int heif_context_get_list_of_top_level_image_IDs(struct heif_context* a0, heif_item_id* a1, int a2) {
    QF_HEIF_FN(heif_context_get_list_of_top_level_image_IDs);
    return fn ? fn(a0, a1, a2) : 0;
}

struct heif_error heif_context_get_image_handle(struct heif_context* a0, heif_item_id a1,
                                                struct heif_image_handle** a2) {
    QF_HEIF_FN(heif_context_get_image_handle);
    return fn ? fn(a0, a1, a2) : unavailable();
}

struct heif_error heif_context_get_primary_image_ID(struct heif_context* a0, heif_item_id* a1) {
    QF_HEIF_FN(heif_context_get_primary_image_ID);
    return fn ? fn(a0, a1) : unavailable();
}

struct heif_error heif_context_set_primary_image(struct heif_context* a0, struct heif_image_handle* a1) {
    QF_HEIF_FN(heif_context_set_primary_image);
    return fn ? fn(a0, a1) : unavailable();
}

int heif_image_handle_get_number_of_thumbnails(const struct heif_image_handle* a0) {
    QF_HEIF_FN(heif_image_handle_get_number_of_thumbnails);
    return fn ? fn(a0) : 0;
}

int heif_image_handle_get_list_of_thumbnail_IDs(const struct heif_image_handle* a0, heif_item_id* a1,
                                                int a2) {
    QF_HEIF_FN(heif_image_handle_get_list_of_thumbnail_IDs);
    return fn ? fn(a0, a1, a2) : 0;
}

// The thumbnail comes back as an image handle of its own, to be released apart from the handle of
// the main image in a0.
struct heif_error heif_image_handle_get_thumbnail(const struct heif_image_handle* a0, heif_item_id a1,
                                                  struct heif_image_handle** a2) {
    QF_HEIF_FN(heif_image_handle_get_thumbnail);
    return fn ? fn(a0, a1, a2) : unavailable();
}

// a5 is the side of the square that the thumbnail must fit into, with proportions kept: with 320,
// a 4000 by 3000 image becomes 320 by 240.
struct heif_error heif_context_encode_thumbnail(struct heif_context* a0, const struct heif_image* a1,
                                                const struct heif_image_handle* a2, struct heif_encoder* a3,
                                                const struct heif_encoding_options* a4, int a5,
                                                struct heif_image_handle** a6) {
    QF_HEIF_FN(heif_context_encode_thumbnail);
    return fn ? fn(a0, a1, a2, a3, a4, a5, a6) : unavailable();
}

// The size is an int, unlike the size_t used when metadata is read, so a caller that holds a
// size_t must make sure it fits before narrowing it.
struct heif_error heif_context_add_exif_metadata(struct heif_context* a0, const struct heif_image_handle* a1,
                                                 const void* a2, int a3) {
    QF_HEIF_FN(heif_context_add_exif_metadata);
    return fn ? fn(a0, a1, a2, a3) : unavailable();
}

struct heif_error heif_context_add_XMP_metadata(struct heif_context* a0, const struct heif_image_handle* a1,
                                                const void* a2, int a3) {
    QF_HEIF_FN(heif_context_add_XMP_metadata);
    return fn ? fn(a0, a1, a2, a3) : unavailable();
}

}  // extern "C"
