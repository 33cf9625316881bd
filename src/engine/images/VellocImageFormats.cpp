// Loading the raster formats other than PNG: JPEG passed through, BMP and GIF through decoded
// bitmaps, TIFF pages from their strips or else decoded by libtiff, WebP, HEIF and AVIF through
// decoded pictures.
// Metafiles are recognised but cannot be loaded here.
#include "engine/images/VellocImage.h"

#include "engine/images/VellocAPNG.h"
#include "engine/images/VellocBMP.h"
#include "engine/images/VellocBitmap.h"
#include "engine/images/VellocColorProfile.h"
#include "engine/images/VellocDecodedPicture.h"
#include "engine/images/VellocGIF.h"
#include "engine/images/VellocImageBuilding.h"
#include "engine/images/VellocJPEG.h"
#include "engine/images/VellocJPX.h"
#include "engine/images/VellocMPO.h"
#include "engine/images/VellocPictureSignatures.h"
#include "engine/images/VellocTIFF.h"
#include "engine/images/VellocTIFFSamples.h"
#include "engine/pdf/VellocStreamFilters.h"
#include "engine/pdf/VellocStructure.h"
#include "engine/support/VellocError.h"
#include "engine/support/VellocGroup4.h"
#include "engine/support/VellocNumberText.h"
#include "engine/support/VellocStream.h"
#include "engine/support/VellocUniqueTag.h"
#include "engine/support/VellocZlib.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

namespace velloc {

namespace {

// Files above this size are not read into memory.
constexpr int64_t FileSizeLimit = int64_t{1} << 30;

// The load option that renders a TIFF file into an RGB bitmap instead of taking its strips.
constexpr int32_t RenderOption = -1;

constexpr const char* HexDigits = "0123456789ABCDEF";

// Decimal places of the strip shares in a strip form's content. Four places would place the
// strip edges of a tall image a fraction of a pixel off, and renderers then resample every strip;
// ten keep the edges on the pixel grid for any height TIFF allows.
constexpr int32_t StripPositionPrecision = 10;

// The whole stream from its start; false when it is too large to hold. Metafiles are not read,
// as nothing here can load them.
bool ReadWholeStream(TImageFormat format, TVellocStream& stream, std::string& file,
                     std::string& reason)
{
    if (format == TImageFormat::PlaceableWMF || format == TImageFormat::EMF) {
        return true;
    }
    const int64_t size = stream.Size();
    if (size > FileSizeLimit) {
        reason = "image file too large";
        return false;
    }
    file = ReadStreamStart(stream, std::max<int64_t>(size, 0));
    return true;
}

// --- JPEG ---

// The device space of 1, 3 or 4 colour components.
std::string_view DeviceColorSpace(uint32_t components)
{
    switch (components) {
    case 1:
        return "/DeviceGray";
    case 4:
        return "/DeviceCMYK";
    default:
        return "/DeviceRGB";
    }
}

// The colour space an image is drawn in: the ICCBased space of its profile when it has one,
// otherwise the device space.
TPDFObject* ImageColorSpace(TPDFStructure& structure, const std::string& profileSpace,
                            std::string_view deviceSpace)
{
    return structure.Parse(profileSpace.empty() ? deviceSpace : profileSpace);
}

// How the samples of a four-component JPEG stream stand for ink.
enum class TJPEGInk : uint8_t {
    // As JPEG files from image editors store CMYK: each sample inverted.
    Inverted,
    // As libtiff stores a CMYK page's JPEG strips: the page's own separated samples.
    Direct
};

// A stream holding a whole JPEG file, with its entries in the order Length, Type, Subtype,
// Width, Height, ColorSpace, Decode, BitsPerComponent, Filter. With rgbSamples the three
// components are red, green and blue rather than luminance and chrominance.
TPDFStream* NewJPEGStream(TPDFStructure& structure, std::string jpegFile, const TJPEGHeader& header,
                          const std::string& profileSpace, bool rgbSamples = false,
                          TJPEGInk ink = TJPEGInk::Inverted)
{
    TPDFStream* stream = NewImageXObject(structure, header.Width, header.Height);
    TPDFDictionary& dictionary = *stream->Dictionary();
    dictionary.Put("ColorSpace",
                   ImageColorSpace(structure, profileSpace, DeviceColorSpace(header.Components)));
    if (header.Components == 4 && ink == TJPEGInk::Inverted) {
        dictionary.Put("Decode", structure.Parse("[ 1 0 1 0 1 0 1 0 ]"));
    }
    dictionary.Put("BitsPerComponent", structure.NewNumber(8));
    dictionary.Put("Filter", structure.NewName("DCTDecode"));
    // Without an Adobe marker, PDF takes three components for YCbCr unless told otherwise.
    if (rgbSamples && header.Components == 3) {
        dictionary.Put("DecodeParms", structure.Parse("<< /ColorTransform 0 >>"));
    }
    stream->SetRawData(std::move(jpegFile));
    return stream;
}

// --- JPEG 2000 ---

// A stream holding a whole JPEG 2000 file. A JP2 file's own colour box is the one a
// reader takes, so it gets no /ColorSpace; the JPX filter gives the bits per component itself.
TPDFStream* NewJPXStream(TPDFStructure& structure, std::string jpxFile, const TJPXHeader& header)
{
    TPDFStream* stream = NewImageXObject(structure, header.Width, header.Height);
    TPDFDictionary& dictionary = *stream->Dictionary();
    if (!header.Wrapped) {
        dictionary.Put("ColorSpace", structure.Parse(DeviceColorSpace(header.Components())));
    }
    dictionary.Put("Filter", structure.NewName("JPXDecode"));
    stream->SetRawData(std::move(jpxFile));
    return stream;
}

// Why the JPEG 2000 file cannot become a JPX image as it is: damage, then what the image reader
// finds in its header. Only files that keep the pass-through rules are asked about, as the
// reader's figures for a palette or an alpha channel need not be the codestream's.
std::string JPXFileProblem(std::string_view file, const TJPXHeader& header)
{
    if (std::string problem = JPXHeaderProblem(header); !problem.empty()) {
        return problem;
    }
    return CheckJPXWithReader(file, header);
}

// --- TIFF ---

// The page chosen by a load option: 1-based, below 1 means the first, above the count the last.
size_t ChosenPage(const TPDFTIFF& tiff, int32_t option)
{
    const auto count = static_cast<int64_t>(tiff.Pages().size());
    return static_cast<size_t>(std::clamp<int64_t>(option, 1, count) - 1);
}

// A named frame is taken as it is: a frame past the last is an error, not the last page.
std::string PrepareTIFF(std::string_view file, int32_t option, TImageFrame frame, TPDFTIFF& tiff,
                        size_t& page, bool& pageFound)
{
    if (!tiff.Read(file)) {
        return tiff.FailureReason();
    }
    if (tiff.Pages().empty()) {
        return tiff.FailureReason().empty() ? "the TIFF file has no pages" : tiff.FailureReason();
    }
    if (frame && *frame >= tiff.Pages().size()) {
        return "the TIFF file has no page " + std::to_string(uint64_t{*frame} + 1);
    }
    page = frame ? *frame : ChosenPage(tiff, option);
    pageFound = true;
    return TIFFPageProblem(tiff.Pages()[page]);
}

// An indexed space over the RGB base with one entry for every sample value. The colour map holds
// 16-bit values; their high bytes are the 8-bit components.
std::string IndexedColorSpace(const TTIFFPage& page, std::string_view base)
{
    const uint32_t entries = uint32_t{1} << page.BitsPerSample;
    const size_t third = page.ColorMap.size() / 3;
    std::string text = "[ /Indexed " + std::string(base) + " " + std::to_string(entries - 1) + " <";
    for (uint32_t i = 0; i < entries; ++i) {
        for (size_t part = 0; part < 3; ++part) {
            const uint16_t value = i < third ? page.ColorMap[part * third + i] : 0;
            text += HexDigits[value >> 12];
            text += HexDigits[(value >> 8) & 0xF];
        }
    }
    return text + "> ]";
}

// The page's colour space, with the ICCBased space of its profile, when it has one, in place of
// the device space (the base space for a palette).
std::string TIFFColorSpace(const TTIFFPage& page, const std::string& profileSpace)
{
    if (page.Photometric == 3) {
        return IndexedColorSpace(page, profileSpace.empty() ? "/DeviceRGB" : profileSpace);
    }
    if (!profileSpace.empty()) {
        return profileSpace;
    }
    switch (page.Photometric) {
    case 0:
    case 1:
        return "/DeviceGray";
    case 2:
        return "/DeviceRGB";
    default:
        return "/DeviceCMYK";
    }
}

// The colour components a profile of the page must be for: those of its JPEG strips, or of its
// photometric interpretation, a palette counting as RGB.
uint32_t TIFFProfileComponents(const TTIFFPage& page)
{
    if (page.Compression == TTIFFCompression::JPEG) {
        return ReadJPEGHeader(CompleteJPEGStrip(page.Strips.front(), page.JPEGTables)).Components;
    }
    return page.Photometric == 3 ? 3 : PhotometricComponents(page.Photometric);
}

// An image of TIFF samples with its entries up to ColorSpace, BitsPerComponent and, for
// white-is-zero gray, the inverting Decode array.
TPDFStream* NewTIFFImage(TPDFStructure& structure, const TTIFFPage& page, uint32_t rows,
                         const std::string& colorSpace)
{
    TPDFStream* stream = NewImageXObject(structure, page.Width, rows);
    TPDFDictionary& dictionary = *stream->Dictionary();
    dictionary.Put("ColorSpace", structure.Parse(colorSpace));
    dictionary.Put("BitsPerComponent", structure.NewNumber(page.BitsPerSample));
    if (page.Photometric == 0) {
        dictionary.Put("Decode", structure.Parse("[ 1 0 ]"));
    }
    return stream;
}

// The strip's LZW layer undone, its bytes deflated: the predictor still applies to them, so the
// samples stay the very same. Archival files cannot hold LZW data.
std::string LZWStripAsFlate(const TTIFFPage& page, uint32_t strip, std::string data)
{
    const uint64_t rowBytes =
        (uint64_t{page.Width} * page.SamplesPerPixel * page.BitsPerSample + 7) / 8;
    // As much as the sample decoder allows a strip's LZW data to give.
    const size_t limit = static_cast<size_t>(rowBytes * StripRows(page, strip)) * 2 + 4096;
    if (!DecodeLZW(data, true, limit)) {
        throw EVellocError(TVellocErrorCode::Archival,
                           "TIFF strip " + std::to_string(strip + 1) +
                               ": its LZW data is damaged, and an archival (PDF/A) file "
                               "cannot hold it as it is");
    }
    return ZlibDeflate(data);
}

// The image of one strip whose data PDF decodes as it is (uncompressed, LZW or CCITT); with
// archival, LZW data is deflated instead.
TPDFStream* NewStripImage(TPDFStructure& structure, const TTIFFPage& page, uint32_t strip,
                          const std::string& colorSpace, bool compressSamples, bool archival)
{
    const uint32_t rows = StripRows(page, strip);
    std::string data = page.Strips[strip];
    if (page.FillOrder == 2) {
        ReverseBitOrder(data);
    }
    TPDFStream* stream = NewTIFFImage(structure, page, rows, colorSpace);
    TPDFDictionary& dictionary = *stream->Dictionary();
    switch (page.Compression) {
    case TTIFFCompression::None: {
        // A strip cut short is completed with zero samples, so that every row is there.
        // The page's check keeps the whole page within the strip memory limit.
        const uint64_t rowBytes =
            (uint64_t{page.Width} * page.SamplesPerPixel * page.BitsPerSample + 7) / 8;
        data.resize(std::max<size_t>(data.size(), static_cast<size_t>(rowBytes * rows)), '\0');
        stream->SetData(data, compressSamples);
        return stream;
    }
    case TTIFFCompression::LZW:
    case TTIFFCompression::Deflate: {
        const bool lzw = page.Compression == TTIFFCompression::LZW && !archival;
        if (page.Compression == TTIFFCompression::LZW && archival) {
            data = LZWStripAsFlate(page, strip, std::move(data));
        }
        dictionary.Put("Filter", structure.NewName(lzw ? "LZWDecode" : "FlateDecode"));
        if (page.Predictor > 1) {
            std::string parms = "<< /Predictor " + std::to_string(page.Predictor) + " /Colors " +
                                std::to_string(page.SamplesPerPixel);
            if (page.BitsPerSample != 8) {
                parms += " /BitsPerComponent " + std::to_string(page.BitsPerSample);
            }
            parms += " /Columns " + std::to_string(page.Width) + " >>";
            dictionary.Put("DecodeParms", structure.Parse(parms));
        }
        break;
    }
    default: {
        const int k = page.Compression == TTIFFCompression::CCITTGroup4       ? -1
                      : page.Compression == TTIFFCompression::CCITTGroup3TwoD ? 1
                                                                              : 0;
        std::string parms = "<< /K " + std::to_string(k) + " /Columns " +
                            std::to_string(page.Width) + " /Rows " + std::to_string(rows) +
                            " /BlackIs1 true";
        if (page.ByteAligned) {
            parms += " /EncodedByteAlign true /EndOfLine true";
        }
        dictionary.Put("Filter", structure.NewName("CCITTFaxDecode"));
        dictionary.Put("DecodeParms", structure.Parse(parms + " >>"));
        break;
    }
    }
    stream->SetRawData(std::move(data));
    return stream;
}

// Appends the runs of one PackBits strip as PDF's RunLengthDecode reads them. The count byte
// 128 does nothing in PackBits but ends the data in RunLengthDecode, so it is left out; a run
// cut short by the strip's end is shortened to what is there, so that the next strip's runs
// still start on a count byte.
void AppendPackBitsRuns(std::string_view strip, std::string& out)
{
    size_t at = 0;
    while (at < strip.size()) {
        const auto count = static_cast<uint8_t>(strip[at]);
        const size_t available = strip.size() - at - 1;
        if (count == 128) {
            ++at;
        } else if (count < 128) {
            const size_t literal = std::min<size_t>(count + 1u, available);
            if (literal == 0) {
                break;
            }
            out += static_cast<char>(literal - 1);
            out.append(strip.substr(at + 1, literal));
            at += 1 + literal;
        } else {
            if (available == 0) {
                break;
            }
            out.append(strip.substr(at, 2));
            at += 2;
        }
    }
}

// PackBits rows are run-length data as PDF's RunLengthDecode reads them; all strips together
// are deflated on top.
TPDFStream* NewPackBitsImage(TPDFStructure& structure, const TTIFFPage& page,
                             const std::string& colorSpace)
{
    std::string joined;
    for (uint32_t i = 0; i < StripCount(page); ++i) {
        if (page.FillOrder != 2) {
            AppendPackBitsRuns(page.Strips[i], joined);
            continue;
        }
        // The count bytes are stored turned round too: a reader turns every byte back first.
        std::string strip = page.Strips[i];
        ReverseBitOrder(strip);
        AppendPackBitsRuns(strip, joined);
    }
    TPDFStream* stream = NewTIFFImage(structure, page, page.Height, colorSpace);
    stream->Dictionary()->Put("Filter", structure.Parse("[ /FlateDecode /RunLengthDecode ]"));
    stream->SetRawData(ZlibDeflate(joined));
    return stream;
}

// The bytes a page's strips take in the file as the import stores them: deflated when
// uncompressed strips are, otherwise about their own size.
uint64_t StoredStripBytes(const TTIFFPage& page, const std::string& rows, bool compressSamples)
{
    if (page.Compression == TTIFFCompression::None) {
        return compressSamples ? ZlibDeflate(rows).size() : rows.size();
    }
    uint64_t total = 0;
    for (uint32_t i = 0; i < StripCount(page); ++i) {
        total += page.Strips[i].size();
    }
    return total;
}

// A 1-bit page as one Group 4 image when that takes fewer bytes than its strips.
std::optional<TRegisteredStream> BuildGroup4TIFFImage(TPDFStructure& structure,
                                                      const TTIFFPage& page,
                                                      const std::string& colorSpace,
                                                      bool compressSamples)
{
    const std::optional<std::string> rows = DecodeTIFFBilevelRows(page);
    if (!rows) {
        return std::nullopt;
    }
    std::optional<TGroup4Data> coded = EncodeGroup4(*rows, page.Width, page.Height,
                                                    StoredStripBytes(page, *rows, compressSamples));
    if (!coded) {
        return std::nullopt;
    }
    return BuildAndRegister(structure, [&] {
        TPDFStream* stream = NewTIFFImage(structure, page, page.Height, colorSpace);
        stream->SetRawData(std::move(coded->Bytes));
        UseGroup4Filter(structure, *stream, page.Width, page.Height, coded->BlackIs1);
        return stream;
    });
}

// What the build of a file of one of the other formats takes, once the file has been read.
struct TPreparedImage
{
    TJPEGHeader JPEG;
    TJPXHeader JPX;
    TPDFTIFF TIFF;
    size_t Page = 0;
    // BMP and GIF files, and TIFF files rendered whole.
    TVellocBitmap Bitmap;
    bool FromBitmap = false;
    // WebP, HEIF and AVIF files, and JPEG 2000 files and TIFF pages that cannot be passed
    // through.
    TDecodedPicture Picture;
    bool FromPicture = false;
    // Damage found in the file that still leaves an image.
    std::vector<std::string> Warnings;
};

// An archival file's colours are those of its sRGB output intent: CMYK samples have a meaning
// there only through a profile of their own. Decoded bitmaps are RGB or grey.
std::string ArchivalColorProblem(TImageFormat format, const TPreparedImage& prepared)
{
    uint32_t components = 0;
    std::string profile;
    std::string problem;
    if (format == TImageFormat::JPEG) {
        components = prepared.JPEG.Components;
        profile = JoinJPEGProfileSegments(prepared.JPEG.ProfileSegments, problem);
    } else if (format == TImageFormat::JPEG2000) {
        // A JP2 file passed through has a colour box of sRGB, grey, sYCC or a grey or
        // RGB profile; a raw codestream takes the device space of its channels.
        components = prepared.JPX.Wrapped || prepared.FromPicture ? 0 : prepared.JPX.Components();
    } else if (format == TImageFormat::TIFF && prepared.FromPicture) {
        components = prepared.Picture.Channels;
        profile = prepared.Picture.ICCProfile;
    } else if (format == TImageFormat::TIFF && !prepared.FromBitmap) {
        const TTIFFPage& page = prepared.TIFF.Pages().at(prepared.Page);
        components = TIFFProfileComponents(page);
        profile = page.ICCProfile;
    }
    if (components != 4 || CheckColorProfile(std::move(profile), components).Usable()) {
        return {};
    }
    return "a CMYK image without its own colour profile cannot go into an archival (PDF/A) "
           "file";
}

bool IsDecodedPictureFormat(TImageFormat format)
{
    return format == TImageFormat::WebP || format == TImageFormat::HEIF ||
           format == TImageFormat::AVIF;
}

// An animated WebP file gives each of its frames; the other pictures have frame 0 only.
std::string PrepareDecodedPicture(TImageFormat format, std::string_view file, TImageFrame frame,
                                  TPreparedImage& prepared)
{
    if (format == TImageFormat::WebP && frame.value_or(0) > 0) {
        const uint32_t frames = CountWebPFrames(file);
        if (*frame >= frames) {
            return frames <= 1
                       ? SinglePictureFrameProblem(frame)
                       : "the WebP file has no frame " + std::to_string(uint64_t{*frame} + 1);
        }
    } else if (std::string problem = SinglePictureFrameProblem(frame); !problem.empty()) {
        return problem;
    }
    std::string reason;
    if (!DecodePictureFile(file, frame, prepared.Picture, reason)) {
        return reason.empty() ? "the image reader cannot decode the file" : reason;
    }
    return {};
}

// A JPEG 2000 file goes in as it is when it keeps the pass-through rules; any other undamaged
// one is decoded by the picture decoder and written anew, as WebP files are.
std::string PrepareJPEG2000(std::string_view file, TPreparedImage& prepared)
{
    prepared.JPX = ReadJPXHeader(file);
    if (std::string damage = JPXHeaderDamage(prepared.JPX); !damage.empty()) {
        prepared.Warnings.push_back(std::move(damage));
    }
    if (!JPXHeaderProblem(prepared.JPX).empty() || JPXPassThroughProblem(prepared.JPX).empty()) {
        return JPXFileProblem(file, prepared.JPX);
    }
    std::string reason;
    prepared.FromPicture = DecodePictureFile(file, std::nullopt, prepared.Picture, reason);
    if (prepared.FromPicture) {
        return {};
    }
    return reason.empty() ? "the image reader cannot decode the file" : reason;
}

// A GIF file's frame as a viewer shows it, a still GIF's one picture alike; where the picture
// is transparent it keeps a soft mask, as a PNG file's alpha does, so the page's background
// shows through. Without a frame an animation's blocks are drawn over each other as stored.
std::string PrepareGIF(std::string_view file, TImageFrame frame, TPreparedImage& prepared)
{
    const uint32_t blocks = TPDFGIFDecoder::CountFrames(file);
    if (blocks <= 1 && frame.value_or(0) > 0) {
        return SinglePictureFrameProblem(frame);
    }
    TPDFGIFDecoder decoder;
    if (blocks == 0 || (blocks > 1 && !frame)) {
        prepared.FromBitmap = decoder.Decode(file, prepared.Bitmap);
        prepared.Warnings = decoder.Warnings();
        return decoder.FailureReason();
    }
    TVellocBitmap coverage;
    prepared.FromBitmap = decoder.DecodeFrame(file, frame.value_or(0), prepared.Bitmap, coverage);
    prepared.Warnings = decoder.Warnings();
    if (prepared.FromBitmap && coverage.Width() != 0) {
        TDecodedPicture& picture = prepared.Picture;
        picture.Width = prepared.Bitmap.Width();
        picture.Height = prepared.Bitmap.Height();
        picture.Channels = 3;
        picture.Samples = prepared.Bitmap.Samples();
        picture.Alpha = coverage.Samples();
        prepared.Bitmap = TVellocBitmap();
        prepared.FromBitmap = false;
        prepared.FromPicture = true;
    }
    return decoder.FailureReason();
}

// A TIFF page whose strips go in as they are; any other is decoded by libtiff in the image
// reader and written anew, as WebP files are. A page libtiff cannot decode either keeps the
// reason its strips cannot go in when no reader is set up.
std::string PrepareTIFFPage(std::string_view file, int32_t option, TImageFrame frame,
                            TPreparedImage& prepared)
{
    bool pageFound = false;
    std::string reason = PrepareTIFF(file, option, frame, prepared.TIFF, prepared.Page, pageFound);
    prepared.Warnings = prepared.TIFF.Warnings();
    if (reason.empty() || !pageFound || prepared.TIFF.Pages()[prepared.Page].Width == 0 ||
        prepared.TIFF.Pages()[prepared.Page].Height == 0) {
        return reason;
    }
    std::string decodeReason;
    prepared.FromPicture = DecodePictureFile(file, static_cast<uint32_t>(prepared.Page),
                                             prepared.Picture, decodeReason);
    if (prepared.FromPicture) {
        if (!prepared.Picture.Damage.empty()) {
            prepared.Warnings.push_back(prepared.Picture.Damage);
        }
        return {};
    }
    return PictureFileDecoderInstalled() && !decodeReason.empty() ? decodeReason : reason;
}

// Reads and checks the file; answers why it cannot be built, empty when it can.
std::string PrepareFormat(TImageFormat format, std::string_view file, int32_t option,
                          TImageFrame frame, TPreparedImage& prepared)
{
    if (IsDecodedPictureFormat(format)) {
        return PrepareDecodedPicture(format, file, frame, prepared);
    }
    std::string reason;
    if (format != TImageFormat::TIFF && format != TImageFormat::GIF) {
        reason = SinglePictureFrameProblem(frame);
        if (!reason.empty()) {
            return reason;
        }
    }
    switch (format) {
    case TImageFormat::JPEG:
        prepared.JPEG = ReadJPEGHeader(file);
        if (std::string damage = JPEGHeaderDamage(prepared.JPEG); !damage.empty()) {
            prepared.Warnings.push_back(std::move(damage));
        }
        return JPEGHeaderProblem(prepared.JPEG);
    case TImageFormat::JPEG2000:
        return PrepareJPEG2000(file, prepared);
    case TImageFormat::TIFF:
        if (frame || option != RenderOption) {
            return PrepareTIFFPage(file, option, frame, prepared);
        }
        prepared.FromBitmap =
            DecodeBitmapFile(file, TBitmapFileKind::TIFF, prepared.Bitmap, reason);
        return reason;
    case TImageFormat::BMP:
        reason = PrepareBMP(file, prepared.Bitmap, prepared.Picture, prepared.FromPicture);
        prepared.FromBitmap = reason.empty() && !prepared.FromPicture;
        return reason;
    case TImageFormat::GIF:
        return PrepareGIF(file, frame, prepared);
    case TImageFormat::PlaceableWMF:
    case TImageFormat::EMF:
        return std::string(format == TImageFormat::EMF ? "EMF" : "WMF") +
               " metafiles cannot be loaded: there is no metafile support on this platform";
    default:
        return std::string(UnknownFormatReason);
    }
}

// A JPEG file of several pictures (an MP index) is narrowed to the one asked for, which then
// goes in as any JPEG file does, as its picture 0.
std::string SelectPicture(TImageFormat format, std::string& file, TImageFrame& frame)
{
    if (format != TImageFormat::JPEG || !frame) {
        return {};
    }
    return SelectJPEGPicture(file, std::exchange(frame, 0).value());
}

// PrepareFormat, and for an archival file what it cannot hold.
std::string PrepareOtherFormat(TImageFormat format, std::string_view file, int32_t option,
                               TImageFrame frame, bool archival, TPreparedImage& prepared)
{
    std::string reason = PrepareFormat(format, file, option, frame, prepared);
    if (reason.empty() && archival) {
        reason = ArchivalColorProblem(format, prepared);
    }
    return reason;
}

} // namespace

void UseGroup4Filter(TPDFStructure& structure, TPDFStream& stream, uint32_t width, uint32_t height,
                     bool blackIs1)
{
    TPDFDictionary& dictionary = *stream.Dictionary();
    dictionary.Put("Filter", structure.NewName("CCITTFaxDecode"));
    dictionary.Put("DecodeParms", structure.Parse(Group4DecodeParmsText(width, height, blackIs1)));
}

bool UseGroup4IfSmaller(TPDFStructure& structure, TPDFStream& stream, std::string_view rows,
                        uint32_t width, uint32_t height)
{
    std::optional<TGroup4Data> coded = EncodeGroup4(rows, width, height, stream.DataSize());
    if (!coded) {
        return false;
    }
    stream.SetRawData(std::move(coded->Bytes));
    UseGroup4Filter(structure, stream, width, height, coded->BlackIs1);
    return true;
}

std::string CheckOtherImageStream(TImageFormat format, TVellocStream& stream, int32_t option,
                                  TImageFrame frame, bool archival)
{
    std::string file;
    std::string reason;
    TPreparedImage prepared;
    if (ReadWholeStream(format, stream, file, reason) &&
        (reason = SelectPicture(format, file, frame)).empty()) {
        reason = PrepareOtherFormat(format, file, option, frame, archival, prepared);
    }
    return reason;
}

uint32_t CountImageFrames(TVellocStream& stream)
{
    const TImageFormat format = DetectImageFormat(stream);
    if (format == TImageFormat::PNG) {
        return CountPNGStreamFrames(stream);
    }
    if (format == TImageFormat::JPEG) {
        return CountJPEGPictures(stream);
    }
    if (format != TImageFormat::TIFF && format != TImageFormat::GIF &&
        format != TImageFormat::WebP) {
        return format == TImageFormat::Unknown ? 0 : 1;
    }
    std::string file;
    std::string reason;
    if (!ReadWholeStream(format, stream, file, reason)) {
        return 0;
    }
    if (format == TImageFormat::GIF) {
        return TPDFGIFDecoder::CountFrames(file);
    }
    if (format == TImageFormat::WebP) {
        // A file whose chunks cannot be walked is still one picture to try, so that its load
        // tells what is wrong with it.
        return std::max<uint32_t>(CountWebPFrames(file), 1);
    }
    TPDFTIFF tiff;
    return tiff.Read(file) ? static_cast<uint32_t>(tiff.Pages().size()) : 0;
}

bool TPDFImage::loadOtherFormat(TImageFormat format, TVellocStream& stream, int32_t option,
                                TImageFrame frame)
{
    std::string file;
    TPreparedImage prepared;
    if (!ReadWholeStream(format, stream, file, m_FailureReason) ||
        !(m_FailureReason = SelectPicture(format, file, frame)).empty()) {
        return false;
    }
    m_FailureReason = PrepareOtherFormat(format, file, option, frame, m_Archival, prepared);
    m_Warnings = std::move(prepared.Warnings);
    if (!m_FailureReason.empty()) {
        return false;
    }
    if (IsDecodedPictureFormat(format) || prepared.FromPicture) {
        std::string().swap(file);
        BuildDecodedPictureXObject(prepared.Picture);
    } else if (format == TImageFormat::JPEG) {
        BuildJPEGXObject(std::move(file), prepared.JPEG);
    } else if (format == TImageFormat::JPEG2000) {
        BuildJPXXObject(std::move(file), prepared.JPX);
    } else if (format == TImageFormat::BMP) {
        SetResolution(prepared.Picture.ResolutionX, prepared.Picture.ResolutionY, 0);
        // The BMP samples are stored as the document asks; the others are always deflated.
        BuildBitmapXObject(prepared.Bitmap);
    } else if (prepared.FromBitmap) {
        // A picture of black and white pixels only (a two-colour GIF) takes a bit a pixel,
        // which compact files may fax-code.
        const std::optional<TVellocBitmap> mono =
            m_CompactPlanes ? BlackAndWhiteOnly(prepared.Bitmap) : std::nullopt;
        buildDeflatedBitmap(mono ? *mono : prepared.Bitmap);
    } else {
        // The strips are copies; the file is not needed any more.
        std::string().swap(file);
        BuildTIFFXObject(prepared.TIFF, prepared.Page);
    }
    return true;
}

void TPDFImage::BuildJPEGXObject(std::string jpegFile, const TJPEGHeader& header)
{
    m_SourceKind = ImageSourceJPEG;
    SetSize(static_cast<int32_t>(header.Width), static_cast<int32_t>(header.Height));
    SetResolution(header.DensityX, header.DensityY, header.DensityUnit + 1);
    std::string problem;
    std::string profile = JoinJPEGProfileSegments(header.ProfileSegments, problem);
    const std::string profileSpace = profileColorSpace(
        CheckColorProfile(std::move(profile), header.Components, std::move(problem)));
    const TRegisteredStream image = BuildAndRegister(*m_Owner, [&] {
        return NewJPEGStream(*m_Owner, std::move(jpegFile), header, profileSpace);
    });
    m_XObjectRef = image.Reference;
    m_XObjectDict = image.Stream->Dictionary();
}

void TPDFImage::BuildJPXXObject(std::string jpxFile, const TJPXHeader& header)
{
    m_SourceKind = ImageSourceJPEG2000;
    SetSize(static_cast<int32_t>(header.Width), static_cast<int32_t>(header.Height));
    // Dots per metre are dots per centimetre (unit 3) a hundredfold; a resolution that is no
    // whole number of dots per centimetre keeps what rounding gives.
    SetResolution((header.DotsPerMeterX + 50) / 100, (header.DotsPerMeterY + 50) / 100, 3);
    const TRegisteredStream image = BuildAndRegister(
        *m_Owner, [&] { return NewJPXStream(*m_Owner, std::move(jpxFile), header); });
    m_XObjectRef = image.Reference;
    m_XObjectDict = image.Stream->Dictionary();
    // The JPX filter came with PDF 1.5.
    m_NeedsPDF15 = true;
}

void TPDFImage::BuildBitmapXObject(const TVellocBitmap& bitmap)
{
    m_SourceKind = ImageSourceBitmap;
    SetSize(static_cast<int32_t>(bitmap.Width()), static_cast<int32_t>(bitmap.Height()));
    TPDFStructure& structure = *m_Owner;
    const TRegisteredStream image = BuildAndRegister(structure, [&] {
        TPDFStream* stream = NewImageXObject(structure, bitmap.Width(), bitmap.Height());
        TPDFDictionary& dictionary = *stream->Dictionary();
        const bool mono = bitmap.Layout() == TBitmapLayout::Mono;
        dictionary.Put(
            "ColorSpace",
            structure.NewName(bitmap.Layout() == TBitmapLayout::RGB ? "DeviceRGB" : "DeviceGray"));
        dictionary.Put("BitsPerComponent", structure.NewNumber(mono ? 1 : 8));
        stream->SetData(bitmap.Samples(), m_CompressSamples == 1);
        if (mono && m_CompactPlanes) {
            UseGroup4IfSmaller(structure, *stream, bitmap.Samples(), bitmap.Width(),
                               bitmap.Height());
        }
        if (mono) {
            dictionary.Put("Decode", structure.Parse(bitmap.ZeroIsBlack() ? "[ 0 1 ]" : "[ 1 0 ]"));
        }
        return stream;
    });
    m_XObjectRef = image.Reference;
    m_XObjectDict = image.Stream->Dictionary();
}

void TPDFImage::BuildDecodedPictureXObject(const TDecodedPicture& picture)
{
    m_SourceKind = ImageSourceDecodedPicture;
    SetSize(static_cast<int32_t>(picture.Width), static_cast<int32_t>(picture.Height));
    SetResolution(picture.ResolutionX, picture.ResolutionY, 2);
    m_NeedsPDF15 = picture.BitsPerSample == 16;
    const std::string profileSpace =
        profileColorSpace(CheckColorProfile(picture.ICCProfile, picture.Channels));
    TPDFStructure& structure = *m_Owner;
    auto newPlane = [&](const std::string& samples, std::string_view colorSpace) {
        TPDFStream* stream = NewImageXObject(structure, picture.Width, picture.Height);
        TPDFDictionary& dictionary = *stream->Dictionary();
        dictionary.Put("ColorSpace", structure.Parse(colorSpace));
        dictionary.Put("BitsPerComponent", structure.NewNumber(picture.BitsPerSample));
        dictionary.Put("Filter", structure.NewName("FlateDecode"));
        stream->SetRawData(ZlibDeflate(samples));
        return stream;
    };
    // Both planes are built before either is registered, so a failure while building leaves no
    // image object registered; the mask is registered first, as for a PNG file.
    TUnfinishedObjects unfinished(structure);
    unfinished.Reserve(2);
    TPDFStream* mask = nullptr;
    if (!picture.Alpha.empty()) {
        mask = newPlane(picture.Alpha, "/DeviceGray");
        unfinished.Keep(mask);
    }
    const std::string_view deviceSpace = DeviceColorSpace(picture.Channels);
    TPDFStream* color = newPlane(
        picture.Samples, profileSpace.empty() ? deviceSpace : std::string_view(profileSpace));
    unfinished.Keep(color);
    if (mask != nullptr) {
        color->Dictionary()->Put("SMask", RegisterAsIndirect(structure, mask));
    }
    m_XObjectRef = RegisterAsIndirect(structure, color);
    m_XObjectDict = color->Dictionary();
}

void TPDFImage::buildDeflatedBitmap(const TVellocBitmap& bitmap)
{
    const int32_t kept = m_CompressSamples;
    m_CompressSamples = 1;
    try {
        BuildBitmapXObject(bitmap);
    } catch (...) {
        m_CompressSamples = kept;
        throw;
    }
    m_CompressSamples = kept;
}

void TPDFImage::BuildTIFFXObject(const TPDFTIFF& tiff, size_t pageIndex)
{
    const TTIFFPage& page = tiff.Pages().at(pageIndex);
    m_SourceKind = ImageSourceTIFF;
    SetSize(static_cast<int32_t>(page.Width), static_cast<int32_t>(page.Height));
    SetResolution(page.ResolutionX, page.ResolutionY, 2);
    TPDFStructure& structure = *m_Owner;
    const std::string profileSpace =
        profileColorSpace(CheckColorProfile(page.ICCProfile, TIFFProfileComponents(page)));
    const std::string colorSpace = TIFFColorSpace(page, profileSpace);

    if (m_CompactPlanes) {
        if (const std::optional<TRegisteredStream> image =
                BuildGroup4TIFFImage(structure, page, colorSpace, m_CompressSamples == 1)) {
            m_XObjectRef = image->Reference;
            m_XObjectDict = image->Stream->Dictionary();
            return;
        }
    }

    if (page.BitsPerSample == 16) {
        TTIFFSamples samples = DecodeTIFFSamples16(page, tiff.BigEndian());
        m_Warnings.insert(m_Warnings.end(), samples.Warnings.begin(), samples.Warnings.end());
        const TRegisteredStream image = BuildAndRegister(structure, [&] {
            TPDFStream* stream = NewTIFFImage(structure, page, page.Height, colorSpace);
            stream->SetRawData(ZlibDeflate(samples.Data));
            stream->Dictionary()->Put("Filter", structure.NewName("FlateDecode"));
            return stream;
        });
        m_XObjectRef = image.Reference;
        m_XObjectDict = image.Stream->Dictionary();
        m_NeedsPDF15 = true;
        return;
    }

    if (page.Compression == TTIFFCompression::PackBits) {
        const TRegisteredStream image = BuildAndRegister(
            structure, [&] { return NewPackBitsImage(structure, page, colorSpace); });
        m_XObjectRef = image.Reference;
        m_XObjectDict = image.Stream->Dictionary();
        return;
    }

    // Each strip image is registered as soon as it is complete.
    const uint32_t strips = StripCount(page);
    std::vector<TRegisteredStream> images;
    images.reserve(strips);
    for (uint32_t i = 0; i < strips; ++i) {
        images.push_back(BuildAndRegister(structure, [&] {
            if (page.Compression != TTIFFCompression::JPEG) {
                return NewStripImage(structure, page, i, colorSpace, m_CompressSamples == 1,
                                     m_Archival);
            }
            std::string jpeg = CompleteJPEGStrip(page.Strips[i], page.JPEGTables);
            const TJPEGHeader header = ReadJPEGHeader(jpeg);
            // A JPEG page labelled RGB holds RGB samples; YCbCr pages need the usual transform.
            // libtiff hands a CMYK page's samples to the JPEG coder as they are, so a viewer
            // reading the file shows them uninverted.
            return NewJPEGStream(structure, std::move(jpeg), header, profileSpace,
                                 page.Photometric == 2, TJPEGInk::Direct);
        }));
    }
    if (strips == 1) {
        if (page.Compression == TTIFFCompression::JPEG) {
            m_SourceKind = ImageSourceJPEG;
        }
        m_XObjectRef = images.front().Reference;
        m_XObjectDict = images.front().Stream->Dictionary();
        return;
    }

    // A form over the unit square, like an image, with the strips stacked from the top down.
    const TRegisteredStream form = BuildAndRegister(structure, [&] {
        TPDFStream* stream = structure.NewStream({}, false);
        TPDFDictionary& dictionary = *stream->Dictionary();
        dictionary.Put("Type", structure.NewName("XObject"));
        dictionary.Put("Subtype", structure.NewName("Form"));
        dictionary.Put("BBox", structure.Parse("[ 0 0 1 1 ]"));
        TPDFDictionary* xobjects = structure.NewDictionary();
        TPDFDictionary* resources = structure.NewDictionary();
        resources->Put("XObject", xobjects);
        dictionary.Put("Resources", resources);
        std::string content;
        double above = 0;
        for (uint32_t i = 0; i < strips; ++i) {
            const std::string name = "VellocIm" + NewUniqueTag();
            xobjects->Put(name, images[i].Reference);
            const double share = static_cast<double>(StripRows(page, i)) / page.Height;
            above += share;
            content += "q 1 0 0 ";
            AppendNumber(content, share, StripPositionPrecision);
            content += " 0 ";
            AppendNumber(content, 1 - above, StripPositionPrecision);
            content += " cm ";
            AppendNameText(content, name);
            content += " Do Q\n";
        }
        stream->SetData(content, true);
        return stream;
    });
    m_XObjectRef = form.Reference;
    m_XObjectDict = form.Stream->Dictionary();
}

} // namespace velloc
