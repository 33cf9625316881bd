// Loading image files into a document: format detection, dispatch by format and the PNG image
// XObjects.
#include "engine/images/VellocImage.h"

#include "engine/images/VellocAPNG.h"
#include "engine/images/VellocColorProfile.h"
#include "engine/images/VellocDecodedPicture.h"
#include "engine/images/VellocImageBuilding.h"
#include "engine/images/VellocJPX.h"
#include "engine/images/VellocPNG.h"
#include "engine/images/VellocPictureSignatures.h"
#include "engine/pdf/VellocDocument.h"
#include "engine/pdf/VellocStructure.h"
#include "engine/support/VellocStream.h"
#include "engine/support/VellocUniqueTag.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

namespace velloc {

namespace {

// The longest signature test reads this many bytes (the EMF header).
constexpr int64_t LongestSignature = 100;

uint16_t LittleEndian16(std::string_view bytes, size_t offset)
{
    return static_cast<uint16_t>(static_cast<unsigned char>(bytes[offset]) |
                                 (static_cast<unsigned char>(bytes[offset + 1]) << 8));
}

uint32_t LittleEndian32(std::string_view bytes, size_t offset)
{
    return uint32_t{LittleEndian16(bytes, offset)} |
           (uint32_t{LittleEndian16(bytes, offset + 2)} << 16);
}

// A placeable metafile header: the key, then a checksum word that is the exclusive-or of the
// ten words before it.
bool IsPlaceableWMF(std::string_view head)
{
    if (head.size() < 22 || LittleEndian32(head, 0) != 0x9AC6CDD7) {
        return false;
    }
    uint16_t checksum = 0;
    for (size_t offset = 0; offset < 20; offset += 2) {
        checksum ^= LittleEndian16(head, offset);
    }
    return LittleEndian16(head, 20) == checksum;
}

// An enhanced metafile starts with record type 1 (EMR_HEADER), whose signature " EMF" lies at
// offset 40.
bool IsEMF(std::string_view head)
{
    return head.size() >= 100 && LittleEndian32(head, 0) == 1 && head.substr(40, 4) == " EMF";
}

// A bitmap file header has two reserved words at offsets 6 and 8 that are always zero.
bool IsBMP(std::string_view head)
{
    return head.size() >= 14 && head.starts_with("BM") && LittleEndian16(head, 6) == 0 &&
           LittleEndian16(head, 8) == 0;
}

bool IsPNGLoadOption(int32_t option)
{
    return option <= MaxPNGLoadOption;
}

// Options 1 and 4 make the alpha channel itself the image.
bool IsMaskOnly(int32_t option)
{
    return option == 1 || option == 4;
}

bool BuildsMask(int32_t option)
{
    return option == 1 || option == 2 || option == 4 || option == 5 || option == 6;
}

bool BuildsColorImage(int32_t option)
{
    return option == 0 || option == 2 || option == 3 || option == 5 || option == 6;
}

// Sets the reader's reduction switches for the option (already made non-negative).
void ConfigureReader(TPNGReader& reader, int32_t option)
{
    reader.SetReduceColor16(option == 3 || option == 5);
    reader.SetReduceAlpha16(option == 2 || option == 4 || option == 5);
}

// Why a PNG stream cannot be loaded with this option; empty when the reader may go ahead.
std::string PNGOptionFailure(int32_t option)
{
    return IsPNGLoadOption(option)
               ? std::string()
               : "load option " + std::to_string(option) + " is not valid for a PNG image";
}

constexpr std::string_view NoAlphaReason = "the image has no alpha channel to load on its own";

// Makes the option non-negative and, when it is valid for a PNG, configures the reader for it.
// Answers the failure reason, empty when the reader may run.
std::string PrepareRead(int32_t& option, TPNGReader& reader)
{
    option = std::max(option, 0);
    std::string reason = PNGOptionFailure(option);
    if (reason.empty()) {
        ConfigureReader(reader, option);
    }
    return reason;
}

// An image XObject stream with its entries in the order Length, Type, Subtype, Width, Height,
// ColorSpace, BitsPerComponent, Filter. The data is deflated already.
TPDFStream* NewImageStream(TPDFStructure& structure, const TPNGReader& reader,
                           std::string_view colorSpace, uint32_t bits, TStreamBytes data)
{
    TPDFStream* stream = NewImageXObject(structure, reader.Width(), reader.Height());
    TPDFDictionary& dictionary = *stream->Dictionary();
    dictionary.Put("ColorSpace", structure.Parse(colorSpace));
    dictionary.Put("BitsPerComponent", structure.NewNumber(bits));
    dictionary.Put("Filter", structure.NewName("FlateDecode"));
    stream->SetRawBytes(std::move(data));
    return stream;
}

// The colour image's space, with the ICCBased space of the file's profile, when it has one, in
// place of the device space (the base space for a palette).
std::string ColorSpaceText(const TPNGReader& reader, const std::string& profileSpace)
{
    if (reader.ColorType() == 3) {
        return "[ /Indexed " +
               reader.PaletteColorSpace(profileSpace.empty() ? "/DeviceRGB" : profileSpace) + " ]";
    }
    if (!profileSpace.empty()) {
        return profileSpace;
    }
    return reader.ColorType() == 0 || reader.ColorType() == 4 ? "/DeviceGray" : "/DeviceRGB";
}

// The profile of the iCCP chunk, checked against the colours of the image: grey for the grey
// types, RGB for the others, palettes included.
TColorProfile PNGColorProfile(const TPNGReader& reader)
{
    if (reader.ProfileChunk().empty()) {
        return {};
    }
    std::string problem;
    std::string bytes = InflatePNGProfileChunk(reader.ProfileChunk(), problem);
    const uint32_t components = reader.ColorType() == 0 || reader.ColorType() == 4 ? 1 : 3;
    return CheckColorProfile(std::move(bytes), components, std::move(problem));
}

// The PNG predictors of IDAT data handed on untouched.
std::string DecodeParmsText(const TPNGReader& reader)
{
    std::string text = "<< /Predictor 15 ";
    if (reader.ColorType() == 0) {
        text += "/Colors 1 ";
    } else if (reader.ColorType() == 2) {
        text += "/Colors 3 ";
    }
    text += "/BitsPerComponent " + std::to_string(reader.ColorBits()) + " /Columns " +
            std::to_string(reader.Width()) + " >>";
    return text;
}

// The PNG predictors of a decoded plane deflated with them.
std::string PlaneDecodeParmsText(uint32_t colors, uint32_t bits, uint32_t columns)
{
    return "<< /Predictor 15 /Colors " + std::to_string(colors) + " /BitsPerComponent " +
           std::to_string(bits) + " /Columns " + std::to_string(columns) + " >>";
}

uint32_t ColorSamples(const TPNGReader& reader)
{
    return reader.ColorType() == 2 || reader.ColorType() == 6 ? 3 : 1;
}

} // namespace

std::string ReadStreamStart(TVellocStream& stream, int64_t count)
{
    std::string head(static_cast<size_t>(count), '\0');
    int64_t got = 0;
    if (stream.Seek(0, TSeekOrigin::Start) == 0) {
        while (got < count) {
            const int64_t n = stream.Read(head.data() + got, count - got);
            if (n <= 0) {
                break;
            }
            got += n;
        }
    }
    head.resize(static_cast<size_t>(got));
    return head;
}

TImageFormat DetectImageFormat(TVellocStream& stream)
{
    const std::string head = ReadStreamStart(stream, LongestSignature);
    stream.Seek(0, TSeekOrigin::Start);
    const std::string_view bytes = head;
    if (IsPlaceableWMF(bytes)) {
        return TImageFormat::PlaceableWMF;
    }
    if (IsEMF(bytes)) {
        return TImageFormat::EMF;
    }
    if (IsBMP(bytes)) {
        return TImageFormat::BMP;
    }
    if (bytes.starts_with("\xFF\xD8")) {
        return TImageFormat::JPEG;
    }
    if (IsJPXSignature(bytes)) {
        return TImageFormat::JPEG2000;
    }
    if (bytes.starts_with("MM") || bytes.starts_with("II")) {
        return TImageFormat::TIFF;
    }
    if (bytes.starts_with("\x89PNG\r\n\x1A\n")) {
        return TImageFormat::PNG;
    }
    if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) {
        return TImageFormat::GIF;
    }
    switch (PictureContainerOf(bytes)) {
    case TPictureContainer::WebP:
        return TImageFormat::WebP;
    case TPictureContainer::HEIF:
        return TImageFormat::HEIF;
    case TPictureContainer::AVIF:
        return TImageFormat::AVIF;
    case TPictureContainer::None:
        break;
    }
    return TImageFormat::Unknown;
}

std::string SinglePictureFrameProblem(TImageFrame frame)
{
    return frame.value_or(0) == 0
               ? std::string()
               : "the file has one picture, not " + std::to_string(uint64_t{*frame} + 1);
}

bool CheckImageStream(TVellocStream& stream, int32_t option, std::string& reason, TImageFrame frame,
                      bool archival)
{
    const TImageFormat format = DetectImageFormat(stream);
    if (format == TImageFormat::Unknown) {
        reason = UnknownFormatReason;
        return false;
    }
    if (format != TImageFormat::PNG) {
        reason = CheckOtherImageStream(format, stream, option, frame, archival);
        return reason.empty();
    }
    if (frame && DeclaresAPNGAnimation(stream)) {
        TDecodedPicture picture;
        reason = ComposeAPNGStreamFrame(stream, *frame, picture);
        return reason.empty();
    }
    reason = SinglePictureFrameProblem(frame);
    if (!reason.empty()) {
        return false;
    }
    TPNGReader reader;
    reason = PrepareRead(option, reader);
    if (!reason.empty()) {
        return false;
    }
    if (!reader.CheckChunks(stream)) {
        reason = reader.FailureReason();
        return false;
    }
    // Colour types 4 and 6 are the ones that carry alpha samples.
    if (IsMaskOnly(option) && reader.ColorType() != 4 && reader.ColorType() != 6) {
        reason = NoAlphaReason;
        return false;
    }
    return true;
}

std::unique_ptr<TPNGReader> ReadPNGForLoad(TVellocStream& stream, int32_t option,
                                           TVellocSwapFile* swap, bool compact,
                                           const std::atomic<bool>* cancel)
{
    if (DetectImageFormat(stream) != TImageFormat::PNG) {
        return nullptr;
    }
    auto reader = std::make_unique<TPNGReader>();
    if (!PrepareRead(option, *reader).empty()) {
        return nullptr;
    }
    reader->SetSwapFile(swap);
    reader->SetPredictPlanes(compact);
    reader->SetCodeBilevel(compact);
    reader->SetCancelFlag(cancel);
    reader->ReadChunks(stream);
    return reader;
}

bool TPDFImage::LoadFromStream(TVellocStream& stream, int32_t option, TImageFrame frame)
{
    m_FailureReason.clear();
    m_Warnings.clear();
    if (!m_Owner->OnRegisterIndirect) {
        m_FailureReason = "no document to register the image in";
        return false;
    }
    const TImageFormat format = DetectImageFormat(stream);
    if (format == TImageFormat::Unknown) {
        m_FailureReason = UnknownFormatReason;
        return false;
    }
    if (format != TImageFormat::PNG) {
        return loadOtherFormat(format, stream, option, frame);
    }
    if (frame && DeclaresAPNGAnimation(stream)) {
        // Each frame of an animation is composed as browsers show it, kept as a decoded
        // picture is; a still PNG file keeps its own data below.
        TDecodedPicture picture;
        m_FailureReason = ComposeAPNGStreamFrame(stream, *frame, picture);
        if (!m_FailureReason.empty()) {
            return false;
        }
        BuildDecodedPictureXObject(picture);
        return true;
    }
    m_FailureReason = SinglePictureFrameProblem(frame);
    return m_FailureReason.empty() && loadPNG(stream, option);
}

bool TPDFImage::loadPNG(TVellocStream& stream, int32_t option)
{
    TPNGReader reader;
    m_FailureReason = PrepareRead(option, reader);
    if (!m_FailureReason.empty()) {
        return false;
    }
    reader.SetSwapFile(m_SwapFile);
    reader.SetPredictPlanes(m_CompactPlanes);
    reader.SetCodeBilevel(m_CompactPlanes);
    reader.ReadChunks(stream);
    return LoadFromPNGReader(reader, option);
}

bool TPDFImage::LoadFromPNGReader(TPNGReader& reader, int32_t option)
{
    m_FailureReason.clear();
    option = std::max(option, 0);
    m_Warnings = reader.Warnings();
    if (reader.Width() == 0 || reader.Height() == 0 || !reader.HasColorData()) {
        m_FailureReason = reader.FailureReason().empty() ? "no image data" : reader.FailureReason();
        return false;
    }
    if (IsMaskOnly(option) && !reader.HasAlphaData()) {
        m_FailureReason = NoAlphaReason;
        return false;
    }
    BuildPNGXObject(reader, option);
    return true;
}

void TPDFImage::BuildPNGXObject(TPNGReader& reader, int32_t option)
{
    option = std::max(option, 0);
    m_SourceKind = ImageSourcePNG;
    // The reader refuses sizes above 2^31 - 1.
    SetSize(static_cast<int32_t>(reader.Width()), static_cast<int32_t>(reader.Height()));
    SetResolution(reader.ResolutionX(), reader.ResolutionY(), 2);
    // 16 bits per component need PDF 1.5.
    m_NeedsPDF15 = ((option == 0 || option == 2 || option == 6) && reader.ColorBits() == 16) ||
                   ((option == 1 || option == 6) && reader.AlphaBits() == 16);

    // The profile's stream, shared with other images, is the one object registered before the
    // image streams; both of those are built before either is registered, so a failure while
    // building leaves no image object registered.
    const std::string profileSpace =
        BuildsColorImage(option) ? profileColorSpace(PNGColorProfile(reader)) : std::string();
    TPDFStructure& structure = *m_Owner;
    TUnfinishedObjects unfinished(structure);
    unfinished.Reserve(2);
    const bool predicted = reader.PlanesPredicted();
    TPDFStream* mask = nullptr;
    if (BuildsMask(option) && reader.HasAlphaData()) {
        mask = NewImageStream(structure, reader, "/DeviceGray", reader.AlphaBits(),
                              reader.TakeAlphaBytes());
        unfinished.Keep(mask);
        if (predicted) {
            mask->Dictionary()->Put("DecodeParms", structure.Parse(PlaneDecodeParmsText(
                                                       1, reader.AlphaBits(), reader.Width())));
        }
    }
    TPDFStream* color = nullptr;
    if (BuildsColorImage(option)) {
        const bool passedThrough = reader.PassThrough();
        color = NewImageStream(structure, reader, ColorSpaceText(reader, profileSpace),
                               reader.ColorBits(), reader.TakeColorBytes());
        unfinished.Keep(color);
        if (reader.Group4()) {
            UseGroup4Filter(structure, *color, reader.Width(), reader.Height(),
                            reader.Group4BlackIs1());
        } else if (passedThrough) {
            color->Dictionary()->Put("DecodeParms", structure.Parse(DecodeParmsText(reader)));
        } else if (predicted) {
            color->Dictionary()->Put(
                "DecodeParms", structure.Parse(PlaneDecodeParmsText(
                                   ColorSamples(reader), reader.ColorBits(), reader.Width())));
        }
    }

    // The mask is registered first, so it always has the lower object number.
    if (mask != nullptr) {
        TPDFIndRef* reference = RegisterAsIndirect(structure, mask);
        if (color != nullptr) {
            color->Dictionary()->Put("SMask", reference);
        } else {
            m_XObjectRef = reference;
            m_XObjectDict = mask->Dictionary();
        }
    }
    if (color != nullptr) {
        m_XObjectRef = RegisterAsIndirect(structure, color);
        m_XObjectDict = color->Dictionary();
    }
}

TPDFImage* TPDFDocument::AddImageFromStream(TVellocStream& stream, int32_t option,
                                            int32_t compressSamples, std::string* reason,
                                            std::vector<std::string>* warnings, TImageFrame frame)
{
    return addImage(
        compressSamples,
        [&](TPDFImage& image) { return image.LoadFromStream(stream, option, frame); }, reason,
        warnings);
}

TPDFImage* TPDFDocument::AddImageFromPNGReader(TPNGReader& reader, int32_t option,
                                               std::string* reason,
                                               std::vector<std::string>* warnings)
{
    return addImage(
        m_ImageCompression,
        [&](TPDFImage& image) { return image.LoadFromPNGReader(reader, option); }, reason,
        warnings);
}

TPDFImage* TPDFDocument::addImage(int32_t compressSamples,
                                  const std::function<bool(TPDFImage&)>& load, std::string* reason,
                                  std::vector<std::string>* warnings)
{
    // The name comes first and owes nothing to the content: loading one file twice gives two
    // images.
    auto image = std::make_unique<TPDFImage>(*m_Structure, "VellocIm" + NewUniqueTag());
    image->SetCompressSamples(compressSamples);
    image->SetSwapFile(SwapFile());
    image->SetCompactPlanes(m_CompactImages);
    image->SetColorProfileStreams(&m_ProfileStreams);
    image->SetArchival(m_ArchivalLevel > 0);
    const bool loaded = load(*image);
    if (warnings != nullptr) {
        *warnings = image->Warnings();
    }
    if (!loaded) {
        if (reason != nullptr) {
            *reason = image->FailureReason();
        }
        return nullptr;
    }
    return &AdoptImage(std::move(image));
}

} // namespace velloc
