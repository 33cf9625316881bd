// The least work any converter must do to turn 8-bit RGBA PNG files into PDF image streams with
// zlib alone, on one core: inflate the image data, undo the row filters, split colour and alpha
// into two planes and deflate both at zlib's default level. Nothing is written; the program
// prints the files, the bytes in and the bytes the two planes deflate to.
//
//   ZlibFloor FILE.png...
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

uint32_t BigEndian32(const unsigned char* bytes)
{
    // Reads PNG's big-endian order. For example, bytes 00 00 01 00 give 256.
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
           uint32_t{bytes[3]};
}

struct TPng
{
    uint32_t Width = 0;
    uint32_t Height = 0;
    std::string ImageData;
};

// Reads the whole file into memory and walks its chunks. Each chunk is a 4-byte length, a 4-byte
// type, its data and a 4-byte CRC, hence the step of 12 + length.
TPng ReadPng(const char* name)
{
    std::ifstream in(name, std::ios::binary);
    const std::string file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Compares the first eight bytes with the PNG signature before any chunk is read.
    if (file.size() < 8 || file.compare(0, 8, "\x89PNG\r\n\x1A\n") != 0) {
        throw std::runtime_error("not a PNG file");
    }
    TPng png;
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
    // The bound keeps a whole chunk header inside the file. The next check does the same for the
    // data and CRC.
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = BigEndian32(bytes + at);
        const std::string type = file.substr(at + 4, 4);
        if (at + 12 + length > file.size()) {
            throw std::runtime_error("cut short");
        }
        if (type == "IHDR") {
            // Only what the RGBA sets hold: 8 bits, colour type 6, not interlaced.
            if (bytes[at + 16] != 8 || bytes[at + 17] != 6 || bytes[at + 20] != 0) {
                throw std::runtime_error("not a non-interlaced 8-bit RGBA file");
            }
            png.Width = BigEndian32(bytes + at + 8);
            png.Height = BigEndian32(bytes + at + 12);
        } else if (type == "IDAT") {
            // IDAT chunks together form one zlib stream, so their data is joined in order.
            png.ImageData.append(file, at + 8, length);
        } else if (type == "IEND") {
            break;
        }
        at += 12 + length;
    }
    return png;
}

// The caller passes the exact inflated size. A stream that is longer, shorter or corrupt throws
// rather than leaving part of the buffer unset.
std::vector<unsigned char> Inflate(const std::string& data, size_t size)
{
    std::vector<unsigned char> out(size);
    uLongf got = size;
    if (uncompress(out.data(), &got, reinterpret_cast<const Bytef*>(data.data()), data.size()) !=
            Z_OK ||
        got != size) {
        throw std::runtime_error("bad image data");
    }
    return out;
}

// Picks the neighbour nearest to left + above - upperLeft. Ties go to left, then above. For
// example, 10, 20, 15 give an estimate of 15, which is nearest upperLeft, so 15 is returned.
unsigned char Paeth(int left, int above, int upperLeft)
{
    const int estimate = left + above - upperLeft;
    const int toLeft = std::abs(estimate - left);
    const int toAbove = std::abs(estimate - above);
    const int toUpperLeft = std::abs(estimate - upperLeft);
    if (toLeft <= toAbove && toLeft <= toUpperLeft) {
        return static_cast<unsigned char>(left);
    }
    return static_cast<unsigned char>(toAbove <= toUpperLeft ? above : upperLeft);
}

// Undoes the filters in place; each row keeps its filter byte in front.
void Unfilter(std::vector<unsigned char>& rows, size_t rowBytes, uint32_t height)
{
    // Four bytes per 8-bit RGBA pixel, so `left` is the same channel one pixel back.
    constexpr size_t Bpp = 4;
    const std::vector<unsigned char> zeros(rowBytes, 0);
    for (uint32_t y = 0; y < height; ++y) {
        // Rows must be undone top to bottom. Each prediction reads the row above and bytes to the
        // left after they are already restored.
        unsigned char* row = rows.data() + y * (rowBytes + 1) + 1;
        // The first row has zeros above it, as PNG defines.
        const unsigned char* above = y == 0 ? zeros.data() : row - (rowBytes + 1);
        const unsigned char filter = row[-1];
        for (size_t i = 0; i < rowBytes; ++i) {
            const int left = i >= Bpp ? row[i - Bpp] : 0;
            const int upperLeft = i >= Bpp ? above[i - Bpp] : 0;
            int predicted = 0;
            // Filter 0 adds nothing, so the stored byte is the pixel.
            switch (filter) {
            case 1:
                predicted = left;
                break;
            case 2:
                predicted = above[i];
                break;
            case 3:
                predicted = (left + above[i]) / 2;
                break;
            case 4:
                predicted = Paeth(left, above[i], upperLeft);
                break;
            default:
                break;
            }
            // The sum wraps modulo 256, as PNG's filter arithmetic does.
            row[i] = static_cast<unsigned char>(row[i] + predicted);
        }
    }
}

size_t DeflatedSize(const std::vector<unsigned char>& plane)
{
    // compressBound is zlib's worst case, so the buffer always suffices. compress2 then stores the
    // real size in `size`.
    uLongf size = compressBound(plane.size());
    std::vector<unsigned char> out(size);
    if (compress2(out.data(), &size, plane.data(), plane.size(), Z_DEFAULT_COMPRESSION) != Z_OK) {
        throw std::runtime_error("deflate failed");
    }
    return size;
}

} // namespace

int main(int argc, char* argv[])
{
    uint64_t bytesIn = 0;
    uint64_t bytesOut = 0;
    for (int i = 1; i < argc; ++i) {
        try {
            const TPng png = ReadPng(argv[i]);
            // For example, width 2 gives 8 bytes per row and 9 with the filter byte. A height of 3
            // then needs 27 inflated bytes.
            const size_t rowBytes = size_t{png.Width} * 4;
            std::vector<unsigned char> rows = Inflate(png.ImageData, (rowBytes + 1) * png.Height);
            Unfilter(rows, rowBytes, png.Height);
            // Colour takes 3 bytes per pixel and alpha 1, so a 2 x 2 image gives planes of 12 and
            // 4 bytes.
            std::vector<unsigned char> color(size_t{png.Width} * png.Height * 3);
            std::vector<unsigned char> alpha(size_t{png.Width} * png.Height);
            for (uint32_t y = 0; y < png.Height; ++y) {
                const unsigned char* row = rows.data() + y * (rowBytes + 1) + 1;
                for (uint32_t x = 0; x < png.Width; ++x) {
                    const size_t pixel = size_t{y} * png.Width + x;
                    std::memcpy(&color[pixel * 3], row + x * 4, 3);
                    alpha[pixel] = row[x * 4 + 3];
                }
            }
            // Counts the compressed IDAT bytes, so in and out are both deflated sizes and can be
            // compared.
            bytesIn += png.ImageData.size();
            bytesOut += DeflatedSize(color) + DeflatedSize(alpha);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s: %s\n", argv[i], error.what());
            return 1;
        }
    }
    std::printf("%d files, %llu bytes of image data in, %llu bytes deflated out\n", argc - 1,
                static_cast<unsigned long long>(bytesIn),
                static_cast<unsigned long long>(bytesOut));
    return 0;
}
