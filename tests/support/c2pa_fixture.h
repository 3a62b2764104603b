// A small CBOR and JUMBF writer for building content-credential manifests in tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/io/bytes.h"
#include "engine/metadata/c2pa.h"

namespace c2patest {

using quietfile::engine::Bytes;
namespace qm = quietfile::engine::metadata;

// Takes the length from the view, so NUL bytes inside it are kept. A literal with inner NULs needs
// an explicit length, because a view made from a bare pointer stops at the first one.
inline Bytes b(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The list holds copies of its parts, so assigning the result back to one of them, as in out =
// cat({out, x}), is well defined.
inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Appends the low n bytes of v, highest first: 0x0102 with n = 4 gives 00 00 01 02. Higher bytes
// are dropped without notice.
inline void put(Bytes& out, std::uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) out.push_back(std::uint8_t(v >> (8 * i)));
}

// ---- a small CBOR writer

inline Bytes cbor_head(int major, std::uint64_t n) {
    // The top three bits hold the major type and the low five either the value itself or a code
    // for the width that follows. Major 3 with 5 gives 65; with 300 it gives 79 01 2C. The widest
    // form is four bytes, so n must stay below 2^32.
    Bytes out;
    if (n < 24) {
        out.push_back(std::uint8_t(major << 5 | n));
    } else if (n < 256) {
        out.push_back(std::uint8_t(major << 5 | 24));
        put(out, n, 1);
    } else if (n < 65536) {
        out.push_back(std::uint8_t(major << 5 | 25));
        put(out, n, 2);
    } else {
        out.push_back(std::uint8_t(major << 5 | 26));
        put(out, n, 4);
    }
    return out;
}

// The length counts UTF-8 bytes, not characters.
inline Bytes ct(std::string_view s) { return cat({cbor_head(3, s.size()), b(s)}); }

// The head counts pairs, not keys plus values. Values must already be encoded CBOR; entries keep
// the given order, and duplicate keys are written as they come.
inline Bytes cmap(const std::vector<std::pair<std::string, Bytes>>& entries) {
    Bytes out = cbor_head(5, entries.size());
    for (auto& [k, v] : entries) out = cat({out, ct(k), v});
    return out;
}

inline Bytes carray(const std::vector<Bytes>& items) {
    Bytes out = cbor_head(4, items.size());
    for (auto& i : items) out = cat({out, i});
    return out;
}

// ---- a small JUMBF writer

inline Bytes box(std::string_view type, const Bytes& payload) {
    Bytes out;
    // The length covers its own four bytes and the type's four, so a 4-byte payload gives 12. The
    // type must therefore be exactly four characters.
    put(out, payload.size() + 8, 4);
    return cat({out, b(type), payload});
}

// The explicit 16 keeps the NUL bytes in these identifiers.
inline const Bytes CBOR_UUID = b(std::string_view("cbor\0\x11\0\x10\x80\0\0\xAA\0\x38\x9B\x71", 16));
inline const Bytes JSON_UUID = b(std::string_view("json\0\x11\0\x10\x80\0\0\xAA\0\x38\x9B\x71", 16));
inline const Bytes FILE_UUID =
    b(std::string_view("\x40\xCB\x0C\x32\xBB\x8A\x48\x9D\xA7\x0B\x2A\xD6\xF4\x7F\x43\x69", 16));
inline const Bytes STORE_UUID(std::begin(qm::C2PA_STORE_UUID), std::end(qm::C2PA_STORE_UUID));

inline Bytes superbox(const Bytes& uuid, std::string_view label, const std::vector<Bytes>& boxes) {
    // In JUMBF the 0x03 toggles announce that a label follows, and the label ends with a NUL. The
    // description box has to come before the content boxes.
    Bytes desc = cat({uuid, Bytes{0x03}, b(label), Bytes{0}});
    Bytes out = box("jumd", desc);
    for (auto& x : boxes) out = cat({out, x});
    return box("jumb", out);
}

inline Bytes cbor_assertion(std::string_view label, const Bytes& cbor) {
    return superbox(CBOR_UUID, label, {box("cbor", cbor)});
}
inline Bytes json_assertion(std::string_view label, std::string_view json) {
    return superbox(JSON_UUID, label, {box("json", b(json))});
}

// A manifest store of one manifest: its claim, an edit step, an author, an ingredient with its
// picture and, when `place` is given, the broad location of the shot.
inline Bytes manifest_store(std::string_view place) {
    // STORE_ROWS repeats these values as the expected rows, so the two change together. The 300
    // filler bytes, for instance, become "300 B".
    std::vector<Bytes> assertions = {
        cbor_assertion("c2pa.actions",
                       cmap({{"actions", carray({cmap({{"action", ct("c2pa.color_adjustments")},
                                                       {"softwareAgent", ct("PhotoFix 3")},
                                                       {"when", ct("2026-03-04T05:06:07Z")}})})}})),
        json_assertion("stds.schema-org.CreativeWork",
                       R"({"@type":"CreativeWork","author":[{"@type":"Person","name":"Ann Lee"}]})"),
        cbor_assertion("c2pa.ingredient",
                       cmap({{"dc:title", ct("beach.jpg")}, {"dc:format", ct("image/jpeg")}})),
        superbox(FILE_UUID, "c2pa.thumbnail.ingredient.jpeg",
                 {box("bfdb", cat({Bytes{0}, b("image/jpeg"), Bytes{0}})), box("bidb", Bytes(300, 0xAB))}),
    };
    // The place is pasted into the JSON without escaping, so it must hold no quotes or
    // backslashes.
    if (!place.empty())
        assertions.push_back(
            json_assertion("cai.location.broad", R"({"location":")" + std::string(place) + "\"}"));
    Bytes claim = cbor_assertion("c2pa.claim", cmap({{"claim_generator", ct("PhotoFix/3.0 c2pa-rs/0.1")}}));
    Bytes manifest =
        superbox(b(std::string_view("c2ma\0\x11\0\x10\x80\0\0\xAA\0\x38\x9B\x71", 16)), "urn:uuid:0b6f1c2d",
                 {superbox(b(std::string_view("c2as\0\x11\0\x10\x80\0\0\xAA\0\x38\x9B\x71", 16)),
                           "c2pa.assertions", assertions),
                  claim});
    return superbox(STORE_UUID, "c2pa", {manifest});
}

// APP11 payloads carrying `jumbf` in `parts` packets: each repeats the box header.
inline std::vector<std::pair<std::uint8_t, Bytes>> app11_packets(const Bytes& jumbf, int parts,
                                                                 std::uint16_t instance = 1) {
    // These eight bytes are the outer box's length and type, so jumbf must have at least eight
    // bytes. The length keeps describing the whole box, not one packet's share.
    Bytes header(jumbf.begin(), jumbf.begin() + 8);
    Bytes body(jumbf.begin() + 8, jumbf.end());
    std::vector<std::pair<std::uint8_t, Bytes>> out;
    // Rounds up so that nothing is left over; parts must be at least 1. Ten bytes in four parts
    // gives 3, 3, 3 and 1.
    std::size_t per = (body.size() + parts - 1) / parts;
    for (int i = 0; i < parts; ++i) {
        Bytes p = b("JP");
        put(p, instance, 2);
        put(p, std::uint64_t(i + 1), 4);
        // Clamping both ends matters when rounding up uses the bytes early: five bytes in four
        // parts gives 2, 2, 1 and an empty last packet.
        std::size_t from = std::min(body.size(), per * i), to = std::min(body.size(), per * (i + 1));
        p = cat({p, header, Bytes(body.begin() + std::ptrdiff_t(from), body.begin() + std::ptrdiff_t(to))});
        out.push_back({0xEB, p});
    }
    return out;
}

// The rows that manifest_store gives whatever its place.
inline const std::vector<std::string> STORE_ROWS = {
    "History|Content credentials|present",
    "Device|Software|PhotoFix/3.0 c2pa-rs/0.1",
    "History|Edit step|color adjustments · PhotoFix 3 · 2026-03-04T05:06:07Z",
    "Identity|Author|Ann Lee",
    "History|Ingredient|beach.jpg (image/jpeg)",
    "History|Picture of the original|image/jpeg, 300 B",
};

// A top-level ISO base-media box holding `store` as a content-credential manifest.
inline Bytes bmff_manifest_box(const Bytes& store) {
    Bytes p(std::begin(qm::C2PA_BOX_UUID), std::end(qm::C2PA_BOX_UUID));
    // Parentheses in Bytes(8, 0) make eight zero bytes; braces would make the two bytes 8 and 0.
    p = cat({p, Bytes{0, 0, 0, 0}, b("manifest"), Bytes{0}, Bytes(8, 0), store});
    return box("uuid", p);
}

}  // namespace c2patest
