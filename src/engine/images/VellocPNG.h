#ifndef VELLOC_PNG_H
#define VELLOC_PNG_H

#include "engine/support/VellocSwapFile.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velloc {

class TVellocStream;
class TStreamInflater;
class TQuickInflateCheck;

// Reads one PNG file and hands on what an image XObject needs: the header values, the palette,
// the resolution and the sample data, either the file's own IDAT data (when PDF can use it with
// PNG predictors and it is complete and intact) or deflated colour and alpha planes. The iCCP
// chunk is kept as it is, for the image builder to judge; gamma, text and the other ancillary
// chunks are skipped; tRNS is kept but has no effect.
// A file that cannot be used leaves ColorData empty and says why in FailureReason. Damage that
// still leaves an image (bad checksums, cut-off or damaged image data, trailing data, a missing
// IEND) is listed in Warnings; damaged data is decoded, never passed through.
class TPNGReader
{
  public:
    // The most bytes an image may need decoded: the inflated image data plus both planes.
    // Rows are decoded and deflated a band at a time, but interlaced images keep both planes
    // while they are decoded, and the limit also keeps a tiny file from claiming hours of work.
    // Larger images are refused before anything is allocated for them.
    static constexpr uint64_t MemoryLimit = uint64_t{1} << 30;
    // The largest width and height the PNG format allows.
    static constexpr uint32_t MaxDimension = 0x7FFFFFFF;

    void SetReduceColor16(bool reduce) { m_ReduceColor16 = reduce; }
    void SetReduceAlpha16(bool reduce) { m_ReduceAlpha16 = reduce; }
    // With a swap file, the image data and the results go there as they are made instead of
    // staying in memory; ColorData and AlphaData are then empty and TakeColorBytes and
    // TakeAlphaBytes hand the results over.
    void SetSwapFile(TVellocSwapFile* swap) { m_Swap = swap; }
    // Decoded planes are deflated with a PNG row predictor chosen for each row (see
    // PlanesPredicted); data passed through is not touched.
    void SetPredictPlanes(bool predict) { m_PredictPlanes = predict; }
    // 1-bit gray and palette samples are coded as Group 4 when that takes fewer bytes than their
    // deflated data (see Group4).
    void SetCodeBilevel(bool code) { m_CodeBilevel = code; }
    // Set from another thread to end a long decode early; the reader then gives no image.
    void SetCancelFlag(const std::atomic<bool>* cancel) { m_Cancel = cancel; }

    // Reads from the stream's current position and, when the data is usable, decodes it.
    // Checks every chunk's CRC and, before passing IDAT data through, that it inflates to
    // exactly the bytes the image needs (counted, not kept).
    void ReadChunks(TVellocStream& stream);
    // Walks the chunks as ReadChunks does and applies the same checks (header, palette, image
    // data present, size and memory limits, with the reduction switches as set), but skips the
    // IDAT bytes and decodes nothing. True when ReadChunks would give an image; ColorData and
    // AlphaData stay empty either way. Checksums and image data are not looked at, so
    // PassThrough tells only whether intact data would be passed through.
    bool CheckChunks(TVellocStream& stream);

    uint32_t Width() const { return m_Width; }
    uint32_t Height() const { return m_Height; }
    uint32_t BitDepth() const { return m_BitDepth; }
    uint32_t ColorBits() const { return m_ColorBits; }
    uint32_t AlphaBits() const { return m_AlphaBits; }
    uint8_t ColorType() const { return m_ColorType; }
    uint8_t CompressionMethod() const { return m_CompressionMethod; }
    uint8_t FilterMethod() const { return m_FilterMethod; }
    uint8_t InterlaceMethod() const { return m_InterlaceMethod; }
    int32_t PaletteCount() const { return m_PaletteCount; }
    const std::string& Palette() const { return m_Palette; }
    const std::string& Transparency() const { return m_Transparency; }
    // The data of the first iCCP chunk, still compressed; empty without one.
    const std::string& ProfileChunk() const { return m_ProfileChunk; }
    // The results when they are held in memory.
    const std::string& ColorData() const { return m_ColorData.Memory(); }
    const std::string& AlphaData() const { return m_AlphaData.Memory(); }
    bool HasColorData() const { return !m_ColorData.Empty(); }
    bool HasAlphaData() const { return !m_AlphaData.Empty(); }
    // Hand the data over without copying; the reader keeps nothing.
    TStreamBytes TakeColorBytes() { return std::exchange(m_ColorData, {}); }
    TStreamBytes TakeAlphaBytes() { return std::exchange(m_AlphaData, {}); }
    // The planes were decoded and deflated with PNG row predictors, which the XObjects must
    // declare: /Predictor 15 with the plane's colours, bits and columns.
    bool PlanesPredicted() const
    {
        return m_PredictPlanes && !m_PassThrough && !m_Group4 && HasColorData();
    }
    // The colour data is Group 4 coded, for CCITTFaxDecode with Group4DecodeParmsText; the
    // decoded samples are 1 for black runs when Group4BlackIs1.
    bool Group4() const { return m_Group4; }
    bool Group4BlackIs1() const { return m_Group4BlackIs1; }
    uint32_t ResolutionX() const { return m_ResolutionX; }
    uint32_t ResolutionY() const { return m_ResolutionY; }
    bool PassThrough() const { return m_PassThrough; }
    // Why the file gave no image; empty when it did.
    const std::string& FailureReason() const { return m_FailureReason; }
    // The damage ReadChunks found, one short text each ("bad checksum in the IDAT chunk");
    // empty for an intact file.
    const std::vector<std::string>& Warnings() const { return m_Warnings; }

    // The palette as the base and table of an indexed colour space:
    // "/DeviceRGB <count - 1><hex bytes>", for instance "/DeviceRGB 1<000000FFFFFF>"; another
    // base space takes the place of /DeviceRGB.
    std::string PaletteColorSpace(std::string_view base = "/DeviceRGB") const;

    // The Paeth predictor of the PNG standard on bytes; ties go to left, then to above.
    static uint8_t PaethPredictor(uint8_t left, uint8_t above, uint8_t upperLeft);
    // Whether the PNG standard allows the bit depth for the colour type.
    static bool DepthAllowedFor(uint8_t colorType, uint32_t depth);

  private:
    // The chunk walk; with keepImageData false the IDAT bytes are only counted.
    bool walkChunks(TVellocStream& stream, bool keepImageData);
    // Everything that makes a file unusable before any data is inflated.
    bool validate();
    void decodeImageData();
    // Replaces 1-bit colour data by its Group 4 coding when that is smaller.
    void codeBilevel();
    // Inflates, unfilters and splits the rows and deflates the planes as the rows come.
    // False, with nothing kept, when a Fast run was not clean and Zlib must go over it again.
    bool decodePlanes(bool fast, bool noteDamage);
    // True when the IDAT data is intact and inflates to exactly `inflatedSize` bytes; notes
    // the damage otherwise.
    bool imageDataIntact(uint64_t inflatedSize);
    // Starts the check while reading when the header says the data may be passed through.
    void startQuickCheck(std::optional<TQuickInflateCheck>& check) const;
    // Notes what inflating the image data found, when it is damage.
    void noteInflateDamage(const TStreamInflater& inflated, uint64_t inflatedSize);
    void throwIfCancelled() const;
    void noteChecksumDamage();
    // Keeps the reason and answers false.
    bool fail(std::string reason);

    uint32_t m_Width = 0;
    uint32_t m_Height = 0;
    uint32_t m_BitDepth = 0;
    uint32_t m_ColorBits = 0;
    uint32_t m_AlphaBits = 0;
    uint8_t m_ColorType = 0;
    uint8_t m_CompressionMethod = 0;
    uint8_t m_FilterMethod = 0;
    uint8_t m_InterlaceMethod = 0;
    int32_t m_PaletteCount = 0;
    std::string m_Palette;
    std::string m_Transparency;
    std::string m_ProfileChunk;
    TVellocSwapFile* m_Swap = nullptr;
    bool m_PredictPlanes = false;
    bool m_CodeBilevel = false;
    bool m_Group4 = false;
    bool m_Group4BlackIs1 = false;
    const std::atomic<bool>* m_Cancel = nullptr;
    TStreamBytes m_ImageData;
    // What the quick check while reading found the IDAT data to inflate to, when it found a
    // clean zlib stream; then the data need not be read back for the check.
    std::optional<uint64_t> m_QuickInflatedSize;
    // The bytes of all IDAT chunks, also when they were skipped rather than kept.
    uint64_t m_ImageDataSize = 0;
    TStreamBytes m_ColorData;
    TStreamBytes m_AlphaData;
    uint32_t m_ResolutionX = 96;
    uint32_t m_ResolutionY = 96;
    bool m_PassThrough = false;
    bool m_ReduceColor16 = false;
    bool m_ReduceAlpha16 = false;
    std::string m_FailureReason;
    std::vector<std::string> m_Warnings;
    // Chunk types with a wrong CRC and how many chunks of each, in the order first met.
    std::vector<std::pair<std::string, uint32_t>> m_BadChecksums;
};

} // namespace velloc

#endif
