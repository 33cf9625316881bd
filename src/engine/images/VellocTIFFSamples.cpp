#include "engine/images/VellocTIFFSamples.h"

#include "engine/images/VellocTIFF.h"
#include "engine/pdf/VellocStreamFilters.h"
#include "engine/support/VellocZlib.h"

#include <algorithm>

namespace velloc {

namespace {

// A code of at most 12 bits stands for at most 4096 bytes, but data that asks for that much
// per code is hostile: twice the strip's size is plenty for any real encoder's overrun.
size_t LZWLimit(size_t expected)
{
    return expected * 2 + 4096;
}

// PackBits runs as TIFF writes them: a count byte n, then n + 1 literal bytes for n from 0 to
// 127, or one byte repeated 1 - n times for n from -127 to -1; -128 is skipped. Stops once
// `expected` bytes are there; false when the data ends first.
bool UnpackBits(const std::string& packed, size_t expected, std::string& out)
{
    out.clear();
    out.reserve(expected);
    size_t at = 0;
    while (out.size() < expected && at < packed.size()) {
        const auto count = static_cast<int8_t>(packed[at++]);
        if (count >= 0) {
            const size_t literal = std::min<size_t>(size_t(count) + 1, packed.size() - at);
            out.append(packed, at, literal);
            at += literal;
        } else if (count != -128 && at < packed.size()) {
            out.append(static_cast<size_t>(1 - count), packed[at++]);
        }
    }
    out.resize(std::min(out.size(), expected));
    return out.size() == expected;
}

// The strip's bytes as the compression left them; false when they could not all be had.
bool DecodeStrip(const TTIFFPage& page, const std::string& strip, size_t expected, std::string& out)
{
    switch (page.Compression) {
    case TTIFFCompression::LZW:
        out = strip;
        if (!DecodeLZW(out, true, LZWLimit(expected))) {
            out.clear();
            return false;
        }
        return out.size() >= expected;
    case TTIFFCompression::Deflate: {
        TInflateResult result = ZlibInflate(strip, expected, expected);
        out = std::move(result.Data);
        return out.size() == expected && (result.Outcome == TInflateOutcome::Complete ||
                                          result.Outcome == TInflateOutcome::LimitHit);
    }
    case TTIFFCompression::PackBits:
        return UnpackBits(strip, expected, out);
    default:
        out = strip;
        return out.size() >= expected;
    }
}

void SwapBytePairs(std::string& data)
{
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
        std::swap(data[i], data[i + 1]);
    }
}

// Predictor 2: each sample was stored as its difference to the same component of the pixel to
// its left, modulo 2^16.
void UndoHorizontalDifferences(std::string& rows, size_t rowBytes, size_t samplesPerPixel)
{
    auto* bytes = reinterpret_cast<uint8_t*>(rows.data());
    const size_t step = samplesPerPixel * 2;
    for (size_t row = 0; row + rowBytes <= rows.size(); row += rowBytes) {
        for (size_t at = row + step; at + 1 < row + rowBytes; at += 2) {
            const auto value = static_cast<uint16_t>((
                (bytes[at] << 8 | bytes[at + 1]) + (bytes[at - step] << 8 | bytes[at - step + 1])));
            bytes[at] = static_cast<uint8_t>(value >> 8);
            bytes[at + 1] = static_cast<uint8_t>(value);
        }
    }
}

// Whether the strips are ones DecodeTIFFBilevelRows takes.
bool BilevelStrips(const TTIFFPage& page)
{
    const bool gray = page.Photometric == 0 || page.Photometric == 1 || page.Photometric == 3;
    const bool uncompressed = page.Compression == TTIFFCompression::None;
    const bool deflatedOrLZW =
        page.Compression == TTIFFCompression::LZW || page.Compression == TTIFFCompression::Deflate;
    const bool knownCompression =
        uncompressed || deflatedOrLZW || page.Compression == TTIFFCompression::PackBits;
    // Bits stored least significant first are turned round only for uncompressed strips.
    return page.BitsPerSample == 1 && page.SamplesPerPixel == 1 && gray && knownCompression &&
           (!deflatedOrLZW || page.Predictor == 1) && (page.FillOrder != 2 || uncompressed) &&
           page.Strips.size() >= StripCount(page);
}

// One strip's rows; false when they differ from what the stored strip gives a reader.
bool DecodeBilevelStrip(const TTIFFPage& page, const std::string& strip, size_t expected,
                        std::string& out)
{
    switch (page.Compression) {
    case TTIFFCompression::None:
        out = strip;
        if (page.FillOrder == 2) {
            ReverseBitOrder(out);
        }
        out.resize(expected, '\0');
        return true;
    case TTIFFCompression::PackBits:
        // The stored runs of all strips are joined, so a strip must give exactly its rows.
        return !UnpackBits(strip, expected + 1, out) && out.size() == expected;
    default:
        if (!DecodeStrip(page, strip, expected, out)) {
            return false;
        }
        out.resize(expected);
        return true;
    }
}

} // namespace

void ReverseBitOrder(std::string& data)
{
    for (char& c : data) {
        auto byte = static_cast<uint8_t>(c);
        byte = static_cast<uint8_t>((byte & 0xF0) >> 4 | (byte & 0x0F) << 4);
        byte = static_cast<uint8_t>((byte & 0xCC) >> 2 | (byte & 0x33) << 2);
        byte = static_cast<uint8_t>((byte & 0xAA) >> 1 | (byte & 0x55) << 1);
        c = static_cast<char>(byte);
    }
}

std::optional<std::string> DecodeTIFFBilevelRows(const TTIFFPage& page)
{
    if (!BilevelStrips(page)) {
        return std::nullopt;
    }
    const uint64_t rowBytes = (uint64_t{page.Width} + 7) / 8;
    std::string rows;
    rows.reserve(static_cast<size_t>(rowBytes * page.Height));
    std::string strip;
    for (uint32_t i = 0; i < StripCount(page); ++i) {
        const auto expected = static_cast<size_t>(rowBytes * StripRows(page, i));
        if (!DecodeBilevelStrip(page, page.Strips[i], expected, strip)) {
            return std::nullopt;
        }
        rows += strip;
    }
    return rows;
}

uint64_t TIFFRowBytes16(const TTIFFPage& page)
{
    return uint64_t{page.Width} * page.SamplesPerPixel * 2;
}

TTIFFSamples DecodeTIFFSamples16(const TTIFFPage& page, bool bigEndian)
{
    const auto rowBytes = static_cast<size_t>(TIFFRowBytes16(page));
    const bool predicted = page.Predictor == 2 && (page.Compression == TTIFFCompression::LZW ||
                                                   page.Compression == TTIFFCompression::Deflate);
    TTIFFSamples samples;
    samples.Data.reserve(rowBytes * page.Height);
    std::string strip;
    for (uint32_t i = 0; i < StripCount(page); ++i) {
        const size_t expected = rowBytes * StripRows(page, i);
        // A reader turns the bits of the stored bytes round before anything else, for any
        // compression and any depth: the bits of a 16-bit sample too.
        std::string stored = page.Strips[i];
        if (page.FillOrder == 2) {
            ReverseBitOrder(stored);
        }
        if (!DecodeStrip(page, stored, expected, strip) &&
            page.Compression != TTIFFCompression::None) {
            samples.Warnings.push_back("TIFF strip " + std::to_string(i + 1) +
                                       " is damaged or cut short");
        }
        strip.resize(expected, '\0');
        if (!bigEndian) {
            SwapBytePairs(strip);
        }
        if (predicted) {
            UndoHorizontalDifferences(strip, rowBytes, page.SamplesPerPixel);
        }
        samples.Data += strip;
    }
    return samples;
}

} // namespace velloc
