// A fast proof that a baseline JPEG's scan decodes: the Huffman codes of every block are walked
// without keeping a coefficient. libjpeg spends nearly all of a readability check in its entropy
// decoder, which also dequantises and stores what a check throws away; this walk does the least
// that still reaches every code. It only ever answers "decodes cleanly" or "not proven": a file
// it cannot prove goes to libjpeg, whose verdict and message stand.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/io/bytes.h"

namespace quietfile::engine::image {

// One Huffman table as a DHT segment gives it: how many codes of each length 1..16 (index 0
// unused), then the symbols in code order.
struct JpegHuffTable {
    std::array<std::uint8_t, 17> counts{};
    std::array<std::uint8_t, 256> symbols{};
};

inline constexpr unsigned JPEG_MAX_BLOCKS_IN_MCU = 10;

// What the walk needs of a single scan that carries every component.
struct JpegScanLayout {
    std::uint64_t mcus = 0;              // MCUs in the scan
    std::uint32_t restart_interval = 0;  // MCUs between restart markers; 0 for none
    unsigned blocks = 0;                 // blocks per MCU, 1..JPEG_MAX_BLOCKS_IN_MCU
    // Per block of an MCU, the tables its DC and AC codes use (indexes into dc/ac).
    std::array<std::uint8_t, JPEG_MAX_BLOCKS_IN_MCU> dc_of_block{};
    std::array<std::uint8_t, JPEG_MAX_BLOCKS_IN_MCU> ac_of_block{};
    std::array<JpegHuffTable, 4> dc{};
    std::array<JpegHuffTable, 4> ac{};
};

// Whether the entropy-coded data from `start` decodes to exactly layout.mcus MCUs with valid
// codes in every block, each restart interval ending within its last byte and followed by the
// restart marker of the right number, and the last one followed by the end-of-image marker
// (fill bytes allowed). False means only "not proven": damaged data, an odd but valid layout, or
// a table the walk does not accept.
// Long scans are walked as two chains in one loop (see jpeg_scan.cpp), with the verdict of the
// walk in order, which is kept beside it as the reference for tests and fuzzing.
bool jpeg_scan_decodes_cleanly(ByteSpan data, std::size_t start, const JpegScanLayout& layout);
bool jpeg_scan_decodes_cleanly_in_order(ByteSpan data, std::size_t start, const JpegScanLayout& layout);

// The walk on a whole file, with libjpeg reading the headers up to the scan: true only when the
// file is a single-scan baseline or extended Huffman JPEG of 8-bit samples that libjpeg would
// decode without an error or a warning about its data. Throws DecodeError, as the decode would,
// for a picture of too many pixels.
bool jpeg_walk_proves_clean(ByteSpan data);
// The same with the reference walk in order.
bool jpeg_walk_in_order_proves_clean(ByteSpan data);

// The readability check through libjpeg alone: every coefficient decoded. Throws DecodeError.
void check_jpeg_by_decoding(ByteSpan data);

}  // namespace quietfile::engine::image
