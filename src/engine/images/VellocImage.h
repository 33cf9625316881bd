#ifndef VELLOC_IMAGE_H
#define VELLOC_IMAGE_H

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velloc {

class TPDFStructure;
class TPDFIndRef;
class TPDFDictionary;
class TPNGReader;
class TPDFTIFF;
class TVellocBitmap;
struct TDecodedPicture;
class TVellocStream;
class TVellocSwapFile;
class TColorProfileStreams;
struct TColorProfile;
struct TJPEGHeader;
struct TJPXHeader;

// What an image file is, told by its first bytes.
enum class TImageFormat : uint8_t {
    Unknown,
    PlaceableWMF,
    EMF,
    BMP,
    JPEG,
    TIFF,
    PNG,
    GIF,
    // Decoded by the installed picture decoder (VellocDecodedPicture.h).
    WebP,
    HEIF,
    AVIF,
    // A JP2 file or a raw JPEG 2000 codestream.
    JPEG2000,
};

// Which picture of a file a load takes. Without a frame, a TIFF file gives the page its load
// option names and a GIF file every block drawn over the others. With one (from 0), a TIFF file
// gives that directory and a GIF or WebP file that frame as a viewer shows it; files of the
// other formats hold one picture, frame 0.
using TImageFrame = std::optional<uint32_t>;

// Classifies the stream by the bytes at its start, wherever it is positioned; the file name
// plays no part. The stream is left at its start.
TImageFormat DetectImageFormat(TVellocStream& stream);

// The highest load option a PNG accepts; negative options count as 0.
constexpr int32_t MaxPNGLoadOption = 6;

// Whether loading the stream with this option would build an image: the format, the option and
// everything the PNG reader checks before decoding (header, palette, image data present, size
// and memory limits); for the other formats everything the load checks, which decodes BMP and
// GIF files (and TIFF files rendered whole) into a bitmap that is then dropped. No PNG data is
// inflated and nothing is built. On false, reason says why.
// With archival, a picture that an archival file cannot hold (CMYK samples without a profile
// of their own) is refused as well.
bool CheckImageStream(TVellocStream& stream, int32_t option, std::string& reason,
                      TImageFrame frame = {}, bool archival = false);

// The pictures a file holds: a TIFF file's directories, a GIF file's image blocks, an animated
// WebP file's frames, 1 for the
// other formats; 0 when the file is of no known format or holds none that can be told.
uint32_t CountImageFrames(TVellocStream& stream);

// Reads a PNG stream as loading it with this option would, into a reader that
// TPDFImage::LoadFromPNGReader builds the image from later. nullptr when the stream is no PNG
// or the option does not suit one: the load itself then tells why.
std::unique_ptr<TPNGReader> ReadPNGForLoad(TVellocStream& stream, int32_t option,
                                           TVellocSwapFile* swap, bool compact,
                                           const std::atomic<bool>* cancel);

// How an image's XObject was made (TPDFImage::SourceKind).
constexpr uint8_t ImageSourceNone = 0;
constexpr uint8_t ImageSourceJPEG = 1;
constexpr uint8_t ImageSourceBitmap = 2;
constexpr uint8_t ImageSourceTIFF = 3;
constexpr uint8_t ImageSourcePNG = 4;
// A form XObject drawn from a metafile; its size is in points, not pixels.
constexpr uint8_t ImageSourceMetafileForm = 6;
constexpr uint8_t ImageSourceDecodedPicture = 7;
constexpr uint8_t ImageSourceJPEG2000 = 8;

// What TPDFImage::MaskKind answers.
constexpr int32_t ImageMaskNone = 0;
// A 1-bit stencil (/ImageMask true): painted in the current fill colour.
constexpr int32_t ImageMaskStencil = 1;
// A DeviceGray image without a mask of its own, usable as another image's mask.
constexpr int32_t ImageMaskGray = 2;

// Which mask entry TPDFImage::SetMaskReference writes.
constexpr int32_t MaskEntryMask = 1;
constexpr int32_t MaskEntrySMask = 2;

// One picture of a document: the XObject that pages draw, the resource name they draw it by,
// and what the page tree, the painter and the facade ask about it. The document owns the
// record; the PDF objects it points to belong to the structure and outlive it.
class TPDFImage
{
  public:
    using TNamedResource = std::pair<std::string, TPDFIndRef*>;

    TPDFImage(TPDFStructure& owner, std::string name);
    virtual ~TPDFImage();
    TPDFImage(const TPDFImage&) = delete;
    TPDFImage& operator=(const TPDFImage&) = delete;

    TPDFStructure& Owner() const { return *m_Owner; }
    const std::string& Name() const { return m_Name; }

    // Reads the stream from its start, fills the record and builds the XObjects, each made an
    // indirect object through the structure's OnRegisterIndirect hook as soon as it is
    // complete. False when nothing was built; FailureReason then says why.
    bool LoadFromStream(TVellocStream& stream, int32_t option, TImageFrame frame = {});
    // Builds from a reader that has read a PNG file already, as LoadFromStream would with
    // that reader's result. False when it gave no image; FailureReason then says why.
    bool LoadFromPNGReader(TPNGReader& reader, int32_t option);
    // Where PNG data goes while it is decoded and until the file is written; none keeps it in
    // memory.
    void SetSwapFile(TVellocSwapFile* swap) { m_SwapFile = swap; }
    // Decoded PNG planes are deflated with PNG row predictors.
    void SetCompactPlanes(bool compact) { m_CompactPlanes = compact; }
    // Where the streams of embedded colour profiles are kept, so that images with the same
    // profile share one; without it the image writes its own.
    void SetColorProfileStreams(TColorProfileStreams* streams) { m_ProfileStreams = streams; }
    // For an archival file: LZW strips are deflated instead, with the same samples, and CMYK
    // pictures without a profile of their own are refused.
    void SetArchival(bool archival) { m_Archival = archival; }
    // Builds from a reader that has read a PNG file: with options 1, 2, 4, 5 and 6 the soft mask
    // from the alpha data (registered first), with 0, 2, 3, 5 and 6 the colour image. Takes the
    // reader's data over.
    void BuildPNGXObject(TPNGReader& reader, int32_t option);
    // Builds one DCTDecode image holding the JPEG file byte for byte; the header must be the
    // file's and free of problems (JPEGHeaderProblem).
    void BuildJPEGXObject(std::string jpegFile, const TJPEGHeader& header);
    // Builds one JPXDecode image holding the JPEG 2000 file byte for byte; the header must be
    // the file's and allow it (JPXHeaderProblem, JPXPassThroughProblem). A JP2 file keeps its
    // own colour box; a raw codestream is given the device space of its channels.
    void BuildJPXXObject(std::string jpxFile, const TJPXHeader& header);
    // Builds an image from the samples of a decoded bitmap, deflated when CompressSamples is 1.
    void BuildBitmapXObject(const TVellocBitmap& bitmap);
    // Builds a deflated image from a decoded picture, its alpha samples as a DeviceGray soft
    // mask (registered first) and its profile as an ICCBased colour space.
    void BuildDecodedPictureXObject(const TDecodedPicture& picture);
    // Builds the XObject of a TIFF page (index from 0) that has no problem (TIFFPageProblem): the
    // image of its one strip, or a form that stacks the images of its strips.
    void BuildTIFFXObject(const TPDFTIFF& tiff, size_t page);
    // Why the last LoadFromStream built nothing; empty after a success.
    const std::string& FailureReason() const { return m_FailureReason; }
    // The damage the last LoadFromStream found in the file (a bad checksum, data cut short);
    // a damaged file may still give an image, made from what could be read.
    const std::vector<std::string>& Warnings() const { return m_Warnings; }

    // The XObject pages draw; for a PNG with a soft mask this is the colour image.
    TPDFIndRef* XObjectRef() const { return m_XObjectRef; }
    void SetXObjectRef(TPDFIndRef* reference) { m_XObjectRef = reference; }
    TPDFDictionary* XObjectDict() const { return m_XObjectDict; }
    void SetXObjectDict(TPDFDictionary* dictionary) { m_XObjectDict = dictionary; }

    // Pixels, or points for a metafile form.
    int32_t Width() const { return m_Width; }
    int32_t Height() const { return m_Height; }
    void SetSize(int32_t width, int32_t height);

    uint8_t SourceKind() const { return m_SourceKind; }
    void SetSourceKind(uint8_t kind) { m_SourceKind = kind; }

    // 1 makes the bitmap builder deflate its samples.
    int32_t CompressSamples() const { return m_CompressSamples; }
    void SetCompressSamples(int32_t compress) { m_CompressSamples = compress; }

    // Dots per unit; the unit is 1 none, 2 inch, 3 centimetre.
    uint32_t ResolutionX() const { return m_ResolutionX; }
    uint32_t ResolutionY() const { return m_ResolutionY; }
    int32_t ResolutionUnit() const { return m_ResolutionUnit; }
    void SetResolution(uint32_t x, uint32_t y, int32_t unit);

    // Set when an XObject of the image uses 16 bits per component or the JPX filter.
    bool NeedsPDF15() const { return m_NeedsPDF15; }
    void SetNeedsPDF15(bool needs) { m_NeedsPDF15 = needs; }

    // Resources a form image uses and the page drawing it must list; empty for raster images.
    const std::vector<TNamedResource>& Fonts() const { return m_Fonts; }
    const std::vector<TPDFImage*>& NestedImages() const { return m_NestedImages; }
    const std::vector<TNamedResource>& GraphicsStates() const { return m_GraphicsStates; }
    const std::vector<TNamedResource>& Patterns() const { return m_Patterns; }
    void AddFont(std::string name, TPDFIndRef* reference);
    // Not owned: nested images belong to the document like every other image.
    void AddNestedImage(TPDFImage* image);
    void AddGraphicsState(std::string name, TPDFIndRef* reference);
    void AddPattern(std::string name, TPDFIndRef* reference);

    // ImageMaskNone, ImageMaskStencil or ImageMaskGray, from the XObject's dictionary.
    int32_t MaskKind() const;
    // Puts a colour-key /Mask of three min-max pairs into the XObject's dictionary.
    void SetColorKeyMask(const std::array<int32_t, 6>& ranges);
    // Sets /Mask (MaskEntryMask) or /SMask (MaskEntrySMask) to the reference. False for any
    // other kind, without a reference, or before the XObject exists.
    bool SetMaskReference(int32_t kind, TPDFIndRef* reference);

  private:
    bool loadPNG(TVellocStream& stream, int32_t option);
    // JPEG, BMP, TIFF, GIF and the metafiles.
    bool loadOtherFormat(TImageFormat format, TVellocStream& stream, int32_t option,
                         TImageFrame frame);
    // Builds with CompressSamples at 1, restored afterwards.
    void buildDeflatedBitmap(const TVellocBitmap& bitmap);
    // The ICCBased colour space of the profile, its stream registered when it is new; empty
    // when the image has no usable profile, a left-out one being added to the warnings.
    std::string profileColorSpace(const TColorProfile& profile);

    TPDFStructure* m_Owner;
    std::string m_Name;
    TPDFIndRef* m_XObjectRef = nullptr;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    TPDFDictionary* m_XObjectDict = nullptr;
    uint8_t m_SourceKind = ImageSourceNone;
    int32_t m_CompressSamples = 0;
    uint32_t m_ResolutionX = 0;
    uint32_t m_ResolutionY = 0;
    int32_t m_ResolutionUnit = 0;
    std::vector<TNamedResource> m_Fonts;
    std::vector<TPDFImage*> m_NestedImages;
    std::vector<TNamedResource> m_GraphicsStates;
    std::vector<TNamedResource> m_Patterns;
    bool m_NeedsPDF15 = false;
    TVellocSwapFile* m_SwapFile = nullptr;
    bool m_CompactPlanes = false;
    TColorProfileStreams* m_ProfileStreams = nullptr;
    bool m_Archival = false;
    std::string m_FailureReason;
    std::vector<std::string> m_Warnings;
};

} // namespace velloc

#endif
