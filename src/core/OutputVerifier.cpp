#include "core/OutputVerifier.h"

#include "core/DecodeHelper.h"
#include "core/DecodeProtocol.h"
#include "core/ImageFiles.h"
#include "core/PagePlan.h"
#include "core/StreamReaders.h"
#include "core/TiffPageCheck.h"
#include "core/VerifyBmp.h"
#include "core/VerifyRaster.h"
#include "engine/images/VellocAPNG.h"
#include "engine/images/VellocColorProfile.h"
#include "engine/images/VellocDecodedPicture.h"
#include "engine/images/VellocImage.h"
#include "engine/images/VellocJPX.h"
#include "engine/images/VellocMPO.h"
#include "engine/pdf/VellocFileReader.h"
#include "engine/pdf/VellocStreamFilters.h"
#include "engine/pdf/VellocStructure.h"
#include "engine/support/VellocInflater.h"
#include "engine/support/VellocSwapFile.h"
#include "engine/support/VellocUnicode.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <utility>

namespace pagewell {

namespace {

using velloc::ObjectAs;
using velloc::TPDFArray;
using velloc::TPDFDictionary;
using velloc::TPDFFileReader;
using velloc::TPDFName;
using velloc::TPDFObject;
using velloc::TPDFStream;

// Resources are looked up this far up the page tree.
constexpr int MaxParentSteps = 64;

// Reads the whole file into `bytes`, whose room is kept from page to page: a fresh buffer for
// every source would cost a page fault for every few kilobytes read.
bool ReadWholeFile(const std::string& utf8FileName, std::string& bytes)
{
    const int descriptor = ::open(utf8FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    struct stat status = {};
    bool complete = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    bytes.resize(complete ? static_cast<size_t>(status.st_size) : 0);
    size_t done = 0;
    while (complete && done < bytes.size()) {
        const ssize_t got = ::read(descriptor, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        complete = got >= 0;
        if (got <= 0) {
            // A file cut short since it was converted is checked as it is now.
            bytes.resize(done);
            break;
        }
        done += static_cast<size_t>(got);
    }
    ::close(descriptor);
    return complete;
}

// A file mapped read-only into memory, so that reading a large PDF back takes no copy of it.
class TMappedFile
{
  public:
    explicit TMappedFile(const std::string& utf8FileName)
    {
        const int descriptor = ::open(utf8FileName.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) {
            return;
        }
        struct stat status = {};
        if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
            void* address = ::mmap(nullptr, static_cast<size_t>(status.st_size), PROT_READ,
                                   MAP_PRIVATE, descriptor, 0);
            if (address != MAP_FAILED) {
                m_Address = address;
                m_Size = static_cast<size_t>(status.st_size);
            }
        }
        ::close(descriptor);
    }
    ~TMappedFile()
    {
        if (m_Address != nullptr) {
            ::munmap(m_Address, m_Size);
        }
    }
    TMappedFile(const TMappedFile&) = delete;
    TMappedFile& operator=(const TMappedFile&) = delete;

    bool Mapped() const { return m_Address != nullptr; }
    std::string_view Bytes() const { return {static_cast<const char*>(m_Address), m_Size}; }
    // Unmaps the pages read so far from this process; they stay in the page cache, and a later
    // read maps them again. Without it every page checked would stay resident to the end.
    void ReleaseReadPages() const
    {
        if (m_Address != nullptr) {
            ::madvise(m_Address, m_Size, MADV_DONTNEED);
        }
    }

  private:
    void* m_Address = nullptr;
    size_t m_Size = 0;
};

bool HasFilter(velloc::TPDFFileReader& reader, const TPDFStream& stream, std::string_view wanted)
{
    TPDFObject* filter = reader.Resolve(stream.Dictionary()->Get("Filter"));
    if (const auto* name = ObjectAs<TPDFName>(filter)) {
        return name->Value() == wanted;
    }
    if (const auto* list = ObjectAs<TPDFArray>(filter)) {
        for (TPDFObject* item : list->Items()) {
            const auto* itemName = ObjectAs<TPDFName>(reader.Resolve(item));
            if (itemName != nullptr && itemName->Value() == wanted) {
                return true;
            }
        }
    }
    return false;
}

// The first byte at which two byte strings differ, in words.
std::string FirstByteDifference(std::string_view stored, std::string_view source)
{
    const auto mismatch = std::mismatch(stored.begin(), stored.end(), source.begin(), source.end());
    const auto at = static_cast<size_t>(mismatch.first - stored.begin());
    if (at == stored.size() && at == source.size()) {
        return {};
    }
    return "the image stream (" + std::to_string(stored.size()) +
           " bytes) differs from the source data (" + std::to_string(source.size()) +
           " bytes) from byte " + std::to_string(at);
}

// --- Finding a page's image ---

TPDFDictionary* PageXObjects(TPDFFileReader& reader, TPDFDictionary* page)
{
    // Resources may be inherited from a parent node of the page tree.
    for (int step = 0; page != nullptr && step < MaxParentSteps; ++step) {
        if (auto* resources = ObjectAs<TPDFDictionary>(reader.Resolve(page->Get("Resources")))) {
            return ObjectAs<TPDFDictionary>(reader.Resolve(resources->Get("XObject")));
        }
        page = ObjectAs<TPDFDictionary>(reader.Resolve(page->Get("Parent")));
    }
    return nullptr;
}

// The names a content stream draws with "Do", in order, each with the vertical translation of
// the last "cm" before it (the strip forms place their images with it).
std::vector<std::pair<std::string, double>> DrawnNames(std::string_view content)
{
    std::vector<std::pair<std::string, double>> drawn;
    std::vector<std::string_view> tokens;
    size_t position = 0;
    while (position < content.size()) {
        const size_t start = content.find_first_not_of(" \t\r\n\f", position);
        if (start == std::string_view::npos) {
            break;
        }
        const size_t end = std::min(content.find_first_of(" \t\r\n\f", start), content.size());
        tokens.push_back(content.substr(start, end - start));
        position = end;
    }
    double translation = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i] == "cm" && i >= 1) {
            std::istringstream number{std::string(tokens[i - 1])};
            number.imbue(std::locale::classic());
            number >> translation;
        } else if (tokens[i] == "Do" && i >= 1 && tokens[i - 1].starts_with("/")) {
            drawn.emplace_back(std::string(tokens[i - 1].substr(1)), translation);
        }
    }
    return drawn;
}

// The content of a page, its streams joined.
std::string PageContent(TPDFFileReader& reader, TPDFDictionary& page)
{
    TPDFObject* contents = reader.Resolve(page.Get("Contents"));
    std::string content;
    if (auto* stream = ObjectAs<TPDFStream>(contents)) {
        content = stream->DecodedData();
    } else if (auto* list = ObjectAs<TPDFArray>(contents)) {
        for (TPDFObject* item : list->Items()) {
            if (auto* part = ObjectAs<TPDFStream>(reader.Resolve(item))) {
                content += part->DecodedData() + "\n";
            }
        }
    }
    return content;
}

// The XObject the page draws: the only one in its resources, or the first one its content
// draws. The page's size and placement play no part, so rotated or scaled pages are found too.
TPDFStream* PageXObject(TPDFFileReader& reader, TPDFDictionary& page)
{
    TPDFDictionary* xobjects = PageXObjects(reader, &page);
    if (xobjects == nullptr || xobjects->Count() == 0) {
        return nullptr;
    }
    if (xobjects->Count() == 1) {
        return ObjectAs<TPDFStream>(reader.Resolve(xobjects->EntryAt(0)->Value));
    }
    for (const auto& [name, translation] : DrawnNames(PageContent(reader, page))) {
        if (auto* stream = ObjectAs<TPDFStream>(reader.Resolve(xobjects->Get(name)))) {
            return stream;
        }
    }
    return nullptr;
}

// The images that make up an XObject from the top down: the image itself, or the images a
// form stacks (a TIFF page of several strips), ordered by their place in the form.
std::vector<TPDFStream*> StackedImages(TPDFFileReader& reader, TPDFStream& xobject)
{
    const TPDFDictionary& dictionary = *xobject.Dictionary();
    const auto* subtype = ObjectAs<TPDFName>(reader.Resolve(dictionary.Get("Subtype")));
    if (subtype == nullptr || subtype->Value() == "Image") {
        return {&xobject};
    }
    std::vector<TPDFStream*> images;
    auto* resources = ObjectAs<TPDFDictionary>(reader.Resolve(dictionary.Get("Resources")));
    auto* xobjects =
        resources ? ObjectAs<TPDFDictionary>(reader.Resolve(resources->Get("XObject"))) : nullptr;
    if (xobjects == nullptr) {
        return images;
    }
    std::vector<std::pair<std::string, double>> drawn = DrawnNames(xobject.DecodedData());
    std::stable_sort(drawn.begin(), drawn.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    for (const auto& [name, translation] : drawn) {
        auto* image = ObjectAs<TPDFStream>(reader.Resolve(xobjects->Get(name)));
        if (image == nullptr) {
            return {};
        }
        images.push_back(image);
    }
    return images;
}

// --- The sources' own data ---

uint32_t BigEndian32(std::string_view bytes)
{
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    return (uint32_t{data[0]} << 24) | (uint32_t{data[1]} << 16) | (uint32_t{data[2]} << 8) |
           data[3];
}

// What a passed-through image must repeat of a PNG file, read here without the engine's reader:
// the IHDR fields, the palette and the IDAT data, each piece where it lies in the file.
struct TPngLayout
{
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint8_t BitDepth = 0;
    uint8_t ColorType = 0;
    uint8_t Interlace = 0;
    std::string_view Palette;
    std::vector<std::string_view> ImageData;

    // Samples in a pixel of the image data: the palette index, the gray or the RGB samples.
    uint32_t Samples() const { return ColorType == 2 ? 3 : 1; }
    // Whether the data is the IDAT data joined, without joining it.
    bool HoldsImageData(std::string_view data) const
    {
        size_t at = 0;
        for (const std::string_view piece : ImageData) {
            if (data.substr(at, piece.size()) != piece) {
                return false;
            }
            at += piece.size();
        }
        return at == data.size();
    }
};

TPngLayout ReadPngLayout(std::string_view file)
{
    TPngLayout layout;
    size_t position = 8;
    while (position + 8 <= file.size()) {
        const uint32_t length = BigEndian32(file.substr(position));
        const std::string_view type = file.substr(position + 4, 4);
        if (length > file.size() - position - 8) {
            break;
        }
        const std::string_view data = file.substr(position + 8, length);
        if (type == "IHDR" && data.size() >= 13) {
            layout.Width = BigEndian32(data);
            layout.Height = BigEndian32(data.substr(4));
            layout.BitDepth = static_cast<uint8_t>(data[8]);
            layout.ColorType = static_cast<uint8_t>(data[9]);
            layout.Interlace = static_cast<uint8_t>(data[12]);
        } else if (type == "PLTE") {
            layout.Palette = data;
        } else if (type == "IDAT") {
            layout.ImageData.push_back(data);
        } else if (type == "IEND") {
            break;
        }
        position += size_t{12} + length;
    }
    return layout;
}

// PNG colour types 4 and 6 carry an alpha channel, which the converter keeps as a soft mask.
bool PngHasAlphaChannel(std::string_view file)
{
    return file.size() > 25 && (file[25] == 4 || file[25] == 6);
}

// --- Passed-through PNG data ---

// Whether the stream has the one filter, as a name or a list of one, in full or abbreviated:
// data handed on from a file must be decoded by that file's own compression alone.
bool OnlyFilter(TPDFFileReader& reader, const TPDFStream& stream, std::string_view name,
                std::string_view abbreviation)
{
    TPDFObject* filter = reader.Resolve(stream.Dictionary()->Get("Filter"));
    if (const auto* list = ObjectAs<TPDFArray>(filter)) {
        filter = list->Count() == 1 ? reader.Resolve(list->ItemAt(0)) : nullptr;
    }
    const auto* found = ObjectAs<TPDFName>(filter);
    return found != nullptr && (found->Value() == name || found->Value() == abbreviation);
}

// An entry of an image's dictionary against what the source's header says it must be.
struct THeaderEntry
{
    const char* Name;
    int64_t Image;
    int64_t Source;
};

// The first entry that differs, in words; empty when all agree.
std::string FirstEntryDifference(std::initializer_list<THeaderEntry> entries)
{
    for (const THeaderEntry& entry : entries) {
        if (entry.Image != entry.Source) {
            return std::string("the image's ") + entry.Name + " is " + std::to_string(entry.Image) +
                   ", the source's " + std::to_string(entry.Source);
        }
    }
    return {};
}

// The first entry of an image holding a PNG file's IDAT data that does not describe that data
// as the file's header does, in words; empty when every one does. Equal bytes read with other
// rows, depth or colours would be other pixels.
std::string PassedThroughHeaderDifference(TPDFFileReader& reader, const TPDFStream& image,
                                          const TPngLayout& png)
{
    const TPDFDictionary& dictionary = *image.Dictionary();
    if (!OnlyFilter(reader, image, "FlateDecode", "Fl")) {
        return "the image's /Filter is not /FlateDecode alone";
    }
    const auto* parms = ObjectAs<TPDFDictionary>(reader.Resolve(dictionary.Get("DecodeParms")));
    if (parms == nullptr || parms->GetInteger("Predictor", 1) < 10) {
        return "the image holds the source's data without its PNG row predictors";
    }
    TColorSpace space;
    ReadColorSpace(reader, dictionary.Get("ColorSpace"), space);
    if (std::string difference = FirstEntryDifference({
            {"/Width", dictionary.GetInteger("Width", 0), png.Width},
            {"/Height", dictionary.GetInteger("Height", 0), png.Height},
            {"/BitsPerComponent", dictionary.GetInteger("BitsPerComponent", 0), png.BitDepth},
            {"number of colours", space.Channels, png.ColorType == 0 ? 1 : 3},
            {"/DecodeParms /Colors", parms->GetInteger("Colors", 1), png.Samples()},
            {"/DecodeParms /BitsPerComponent", parms->GetInteger("BitsPerComponent", 8),
             png.BitDepth},
            {"/DecodeParms /Columns", parms->GetInteger("Columns", 1), png.Width},
        });
        !difference.empty()) {
        return difference;
    }
    const bool palette = png.ColorType == 3;
    if (space.Indexed != palette || (palette && (space.HighestIndex + 1 != png.Palette.size() / 3 ||
                                                 space.Lookup != png.Palette))) {
        return "the image's palette is not the source's";
    }
    return {};
}

// An opaque, non-interlaced PNG file whose IDAT data the image holds byte for byte is proven by
// its header and its rows; a full decode would only repeat the inflating.
bool HoldsPassedThroughData(const TPDFStream& image, const TPngLayout& png)
{
    return png.Interlace == 0 && (png.ColorType == 0 || png.ColorType == 2 || png.ColorType == 3) &&
           image.Dictionary()->IndexOf("SMask") < 0 && png.HoldsImageData(image.Data());
}

// What starts each row of decoded image data: a PNG filter type, or nothing (TIFF's horizontal
// differencing keeps rows as long as their samples).
enum class TRowStart { PngFilterType, Nothing };

// Follows inflated data piece by piece: it must be exactly `rows` rows of rowBytes bytes, each
// after its PNG filter type where rows start with one, as a reader applying the image's
// predictors needs.
class TPredictedRows
{
  public:
    TPredictedRows(uint64_t rows, uint64_t rowBytes, TRowStart start = TRowStart::PngFilterType)
        : m_Stride(rowBytes + (start == TRowStart::PngFilterType ? 1 : 0)),
          m_FilterTypes(start == TRowStart::PngFilterType),
          m_TooLarge(__builtin_mul_overflow(rows, m_Stride, &m_Expected))
    {
    }

    uint64_t Expected() const { return m_Expected; }
    uint64_t Seen() const { return m_Seen; }
    bool TooLarge() const { return m_TooLarge; }

    void Take(std::string_view piece)
    {
        for (; m_FilterTypes && m_Problem.empty() && m_RowStart < m_Expected &&
               m_RowStart < m_Seen + piece.size();
             m_RowStart += m_Stride) {
            const auto type = static_cast<uint8_t>(piece[m_RowStart - m_Seen]);
            if (type > 4) {
                m_Problem = "row " + std::to_string(m_RowStart / m_Stride + 1) +
                            " of the image data has no PNG filter type (" + std::to_string(type) +
                            ")";
            }
        }
        m_Seen += piece.size();
    }

    // Once the data has ended: the problem in words, empty when the rows are exactly right.
    std::string Problem() const
    {
        if (m_TooLarge) {
            return "the image's header promises more data than can be inflated";
        }
        if (!m_Problem.empty()) {
            return m_Problem;
        }
        if (m_Seen > m_Expected) {
            return "the image data inflates to more than the " + std::to_string(m_Expected) +
                   " bytes its header promises";
        }
        if (m_Seen < m_Expected) {
            return "the image data inflates to " + std::to_string(m_Seen) +
                   " bytes, its header promises " + std::to_string(m_Expected);
        }
        return {};
    }

  private:
    uint64_t m_Stride;
    bool m_FilterTypes;
    uint64_t m_Expected = 0;
    bool m_TooLarge;
    uint64_t m_Seen = 0;
    uint64_t m_RowStart = 0;
    std::string m_Problem;
};

// Inflated data is looked at in pieces of this size, so that a page's rows are never whole in
// memory.
constexpr size_t RowCheckPiece = size_t{1} << 18;

// The exact verdict on the rows, with zlib: how far damaged data inflates and why it stops.
std::string ZlibRowsProblem(const std::string& data, TPredictedRows rows)
{
    const velloc::TStreamBytes input(data);
    velloc::TStreamInflater inflater(input, velloc::TStreamInflater::TEngine::Zlib);
    std::vector<char> piece(RowCheckPiece);
    while (!inflater.Finished() && rows.Seen() <= rows.Expected()) {
        const size_t got = inflater.Read(piece.data(), piece.size());
        rows.Take({piece.data(), got});
    }
    if (inflater.Finished() && inflater.Outcome() != velloc::TInflateOutcome::Complete) {
        return "the image data cannot be inflated" +
               (inflater.Message().empty() ? std::string() : ": " + inflater.Message());
    }
    return rows.Problem();
}

// Whether the data inflates to exactly the rows the header promises; the problem in words,
// empty when it does. The fast inflater is believed only for a clean run; anything else is
// inflated again with zlib, whose verdict stands.
std::string PredictedRowsProblem(const std::string& data, uint64_t rows, uint64_t rowBytes,
                                 TRowStart start = TRowStart::PngFilterType)
{
    TPredictedRows predicted(rows, rowBytes, start);
    if (predicted.TooLarge()) {
        return predicted.Problem();
    }
    velloc::TQuickInflateCheck quick(
        predicted.Expected(), [&predicted](std::string_view piece) { predicted.Take(piece); });
    quick.Feed(data);
    if (quick.Clean() && predicted.Problem().empty()) {
        return {};
    }
    return ZlibRowsProblem(data, TPredictedRows(rows, rowBytes, start));
}

// The raw strips of a TIFF file's page as libtiff reads them, with its JPEG tables, fill order
// and the header fields that say how the strips' samples are read.
struct TTiffStrips
{
    std::vector<std::string> Strips;
    std::string JPEGTables;
    bool LeastSignificantBitFirst = false;
    bool BigEndian = false;
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t RowsPerStrip = 0;
    uint16_t BitsPerSample = 1;
    uint16_t SamplesPerPixel = 1;
    uint16_t Photometric = PHOTOMETRIC_MINISBLACK;
    uint16_t Compression = COMPRESSION_NONE;
    uint16_t Predictor = PREDICTOR_NONE;
    uint16_t PlanarConfig = PLANARCONFIG_CONTIG;

    // The rows of strip i; the last strip holds what is left of the page.
    uint32_t StripRows(size_t i) const
    {
        const uint64_t start = uint64_t{RowsPerStrip} * i;
        return start >= Height
                   ? 0
                   : static_cast<uint32_t>(std::min<uint64_t>(RowsPerStrip, Height - start));
    }
    uint64_t RowBytes() const
    {
        return (uint64_t{Width} * SamplesPerPixel * BitsPerSample + 7) / 8;
    }
};

void ReadTiffHeader(TIFF* tiff, TTiffStrips& result)
{
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &result.Width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &result.Height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &result.RowsPerStrip);
    result.RowsPerStrip = std::max<uint32_t>(result.RowsPerStrip, 1);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &result.BitsPerSample);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &result.SamplesPerPixel);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &result.Photometric);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &result.Compression);
    // Only the codecs with a predictor know the tag; libtiff complains when others are asked.
    if (TiffCodecHasPredictor(result.Compression)) {
        TIFFGetFieldDefaulted(tiff, TIFFTAG_PREDICTOR, &result.Predictor);
    }
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &result.PlanarConfig);
    result.BigEndian = TIFFIsBigEndian(tiff) != 0;
}

std::optional<TTiffStrips> ReadTiffStrips(const std::string& utf8FileName, uint32_t frame)
{
    const TTiffHandle tiff = OpenTiffFile(utf8FileName);
    if (!tiff || TIFFSetDirectory(tiff.get(), static_cast<tdir_t>(frame)) == 0 ||
        TIFFIsTiled(tiff.get())) {
        return std::nullopt;
    }
    TTiffStrips result;
    ReadTiffHeader(tiff.get(), result);
    const uint32_t count = TIFFNumberOfStrips(tiff.get());
    for (uint32_t i = 0; i < count; ++i) {
        result.Strips.push_back(RawTiffStrip(tiff.get(), i));
    }
    uint16_t fillOrder = FILLORDER_MSB2LSB;
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_FILLORDER, &fillOrder);
    result.LeastSignificantBitFirst = fillOrder == FILLORDER_LSB2MSB;
    uint32_t tablesSize = 0;
    void* tables = nullptr;
    if (TIFFGetField(tiff.get(), TIFFTAG_JPEGTABLES, &tablesSize, &tables) != 0 &&
        tables != nullptr) {
        result.JPEGTables.assign(static_cast<const char*>(tables), tablesSize);
    }
    return result;
}

std::string ReversedBits(std::string bytes)
{
    TIFFReverseBits(reinterpret_cast<uint8_t*>(bytes.data()), static_cast<tmsize_t>(bytes.size()));
    return bytes;
}

// A JPEG strip written with shared tables needs them after its SOI marker to stand alone.
std::string StripWithTables(const std::string& strip, const std::string& tables)
{
    if (tables.size() < 4 || strip.size() < 2) {
        return strip;
    }
    std::string_view inner = std::string_view(tables).substr(2);
    if (inner.ends_with("\xFF\xD9")) {
        inner.remove_suffix(2);
    }
    return strip.substr(0, 2) + std::string(inner) + strip.substr(2);
}

// Whether a strip image holds the strip's data: as it is, completed with the shared JPEG
// tables, or with its bits reversed for a least-significant-bit-first fill order.
bool HoldsStrip(const std::string& stored, const std::string& strip, const TTiffStrips& tiff)
{
    return stored == strip || stored == StripWithTables(strip, tiff.JPEGTables) ||
           (tiff.LeastSignificantBitFirst && stored == ReversedBits(strip));
}

bool IsFaxCoded(const TTiffStrips& tiff)
{
    return tiff.Compression == COMPRESSION_CCITTRLE || tiff.Compression == COMPRESSION_CCITTFAX3 ||
           tiff.Compression == COMPRESSION_CCITTFAX4;
}

// --- Passed-through TIFF strips ---

// Whether a page whose strips the images hold byte for byte is proven by its header and its
// rows alone: LZW or Deflate strips of gray, RGB or CMYK samples of up to 8 bits. Palettes and
// anything else are decoded and compared sample by sample.
bool StripsProvenByHeader(const TTiffStrips& tiff)
{
    const bool lzwOrDeflate = tiff.Compression == COMPRESSION_LZW ||
                              tiff.Compression == COMPRESSION_ADOBE_DEFLATE ||
                              tiff.Compression == COMPRESSION_DEFLATE;
    const bool gray = (tiff.Photometric == PHOTOMETRIC_MINISWHITE ||
                       tiff.Photometric == PHOTOMETRIC_MINISBLACK) &&
                      tiff.SamplesPerPixel == 1;
    const bool rgb = tiff.Photometric == PHOTOMETRIC_RGB && tiff.SamplesPerPixel == 3;
    const bool cmyk = tiff.Photometric == PHOTOMETRIC_SEPARATED && tiff.SamplesPerPixel == 4;
    return lzwOrDeflate && (gray || rgb || cmyk) && tiff.BitsPerSample <= 8 &&
           tiff.PlanarConfig == PLANARCONFIG_CONTIG &&
           (tiff.Predictor == PREDICTOR_NONE || tiff.Predictor == PREDICTOR_HORIZONTAL);
}

// Whether the image's /Decode array inverts its one colour, as white-is-zero samples need;
// empty for an array that neither inverts nor leaves the samples as they are.
std::optional<bool> DecodeInverts(TPDFFileReader& reader, const TPDFDictionary& dictionary)
{
    const auto* decode = ObjectAs<TPDFArray>(reader.Resolve(dictionary.Get("Decode")));
    if (decode == nullptr) {
        return false;
    }
    std::vector<double> bounds;
    for (int32_t i = 0; i < decode->Count(); ++i) {
        const auto* bound = ObjectAs<velloc::TPDFNumeric>(reader.Resolve(decode->ItemAt(i)));
        if (bound == nullptr) {
            return std::nullopt;
        }
        bounds.push_back(bound->Value());
    }
    if (bounds == std::vector<double>{1, 0}) {
        return true;
    }
    for (size_t i = 0; i + 1 < bounds.size(); i += 2) {
        if (bounds[i] != 0 || bounds[i + 1] != 1) {
            return std::nullopt;
        }
    }
    return bounds.size() % 2 == 0 ? std::optional<bool>(false) : std::nullopt;
}

// The first entry of the image of a strip that does not describe the strip's data as the
// file's header does, in words; empty when every one does.
std::string StripHeaderDifference(TPDFFileReader& reader, const TPDFStream& image,
                                  const TTiffStrips& tiff, size_t strip)
{
    const TPDFDictionary& dictionary = *image.Dictionary();
    const bool lzw = tiff.Compression == COMPRESSION_LZW;
    if (!OnlyFilter(reader, image, lzw ? "LZWDecode" : "FlateDecode", lzw ? "LZW" : "Fl")) {
        return lzw ? "the image's /Filter is not /LZWDecode alone"
                   : "the image's /Filter is not /FlateDecode alone";
    }
    if (dictionary.IndexOf("SMask") >= 0) {
        return "the image has a soft mask the source lacks";
    }
    TColorSpace space;
    if (!ReadColorSpace(reader, dictionary.Get("ColorSpace"), space) || space.Indexed) {
        return "the image's colour space is not one of the source's colours";
    }
    const std::optional<bool> inverts = DecodeInverts(reader, dictionary);
    if (inverts != (tiff.Photometric == PHOTOMETRIC_MINISWHITE)) {
        return "the image's /Decode array does not read the samples as the source's";
    }
    const auto* parms = ObjectAs<TPDFDictionary>(reader.Resolve(dictionary.Get("DecodeParms")));
    auto parm = [parms](std::string_view key, int32_t defaultValue) {
        return parms != nullptr ? parms->GetInteger(key, defaultValue) : defaultValue;
    };
    const bool differenced = tiff.Predictor == PREDICTOR_HORIZONTAL;
    const int64_t predictor = differenced ? 2 : 1;
    const int32_t parmsPredictor = parm("Predictor", 1);
    return FirstEntryDifference({
        {"/Width", dictionary.GetInteger("Width", 0), tiff.Width},
        {"/Height", dictionary.GetInteger("Height", 0), tiff.StripRows(strip)},
        {"/BitsPerComponent", dictionary.GetInteger("BitsPerComponent", 0), tiff.BitsPerSample},
        {"number of colours", space.Channels, tiff.SamplesPerPixel},
        {"/DecodeParms /Predictor", parmsPredictor, predictor},
        {"/DecodeParms /EarlyChange", lzw ? parm("EarlyChange", 1) : 1, 1},
        {"/DecodeParms /Colors", differenced ? parm("Colors", 1) : 0,
         differenced ? tiff.SamplesPerPixel : 0},
        {"/DecodeParms /BitsPerComponent", differenced ? parm("BitsPerComponent", 8) : 0,
         differenced ? tiff.BitsPerSample : 0},
        {"/DecodeParms /Columns", differenced ? parm("Columns", 1) : 0,
         differenced ? tiff.Width : 0},
    });
}

// Whether a strip's data decodes to exactly the rows the header promises; the problem in
// words, empty when it does. Horizontal differencing keeps the length, so it is not undone.
std::string StripRowsProblem(const std::string& data, const TTiffStrips& tiff, size_t strip)
{
    const uint64_t rows = tiff.StripRows(strip);
    const uint64_t rowBytes = tiff.RowBytes();
    if (tiff.Compression != COMPRESSION_LZW) {
        return PredictedRowsProblem(data, rows, rowBytes, TRowStart::Nothing);
    }
    uint64_t expected = 0;
    if (__builtin_mul_overflow(rows, rowBytes, &expected) ||
        expected > std::numeric_limits<size_t>::max() - 1) {
        return "the image's header promises more data than can be decoded";
    }
    std::string decoded = data;
    // One byte over the promise is enough to tell too much data from the right amount.
    if (!velloc::DecodeLZW(decoded, true, static_cast<size_t>(expected) + 1)) {
        return "the image's LZW data cannot be decoded";
    }
    if (decoded.size() != expected) {
        return "the image's LZW data decodes to " + std::to_string(decoded.size()) +
               " bytes, its header promises " + std::to_string(expected);
    }
    return {};
}

// --- Colour profiles ---

// The colour components a TIFF page's profile is for, told by libtiff; a palette counts as RGB.
uint32_t TiffProfileComponents(TIFF* tiff)
{
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
        return 1;
    case PHOTOMETRIC_SEPARATED:
        return 4;
    default:
        return 3;
    }
}

// The profile embedded in a page of a TIFF file (from 0), with the page's colour components.
velloc::TColorProfile TiffProfile(const std::string& utf8FileName, uint32_t page)
{
    const TTiffHandle tiff = OpenTiffFile(utf8FileName);
    uint32_t size = 0;
    void* bytes = nullptr;
    if (!tiff || TIFFSetDirectory(tiff.get(), static_cast<tdir_t>(page)) == 0 ||
        TIFFGetField(tiff.get(), TIFFTAG_ICCPROFILE, &size, &bytes) == 0 || bytes == nullptr) {
        return {};
    }
    return velloc::CheckColorProfile(std::string(static_cast<const char*>(bytes), size),
                                     TiffProfileComponents(tiff.get()));
}

// The source's profile as the converter must keep it; not usable when the source has none, or
// one that is left out. TIFF files are read with libtiff, the others with the engine's reader.
velloc::TColorProfile SourceProfile(velloc::TImageFormat format, const std::string& file,
                                    const std::string& utf8FileName, uint32_t frame)
{
    return format == velloc::TImageFormat::TIFF ? TiffProfile(utf8FileName, frame)
                                                : velloc::EmbeddedColorProfile(file);
}

bool IsDecodedPictureFormat(velloc::TImageFormat format)
{
    return format == velloc::TImageFormat::WebP || format == velloc::TImageFormat::HEIF ||
           format == velloc::TImageFormat::AVIF;
}

// One plane of a decoded picture as a raster; 16-bit samples are stored big-endian.
TRaster PictureRaster(const velloc::TDecodedPicture& picture, const std::string& plane,
                      uint32_t channels)
{
    TRaster raster;
    raster.Width = picture.Width;
    raster.Height = picture.Height;
    raster.Channels = channels;
    raster.Depth = picture.BitsPerSample;
    const size_t bytes = picture.BitsPerSample / 8;
    raster.Samples.resize(plane.size() / bytes);
    for (size_t i = 0; i < raster.Samples.size(); ++i) {
        const auto high = static_cast<uint8_t>(plane[i * bytes]);
        raster.Samples[i] =
            bytes == 1 ? high
                       : static_cast<uint16_t>(high << 8 | static_cast<uint8_t>(plane[i * 2 + 1]));
    }
    return raster;
}

// The decoded profile of an image's ICCBased colour space, also as the base of an indexed
// space; empty for any other space.
std::string ImageProfile(TPDFFileReader& reader, const TPDFStream& image)
{
    auto* space = ObjectAs<TPDFArray>(reader.Resolve(image.Dictionary()->Get("ColorSpace")));
    const auto* family = space ? ObjectAs<TPDFName>(reader.Resolve(space->ItemAt(0))) : nullptr;
    if (family != nullptr && family->Value() == "Indexed") {
        space = ObjectAs<TPDFArray>(reader.Resolve(space->ItemAt(1)));
        family = space ? ObjectAs<TPDFName>(reader.Resolve(space->ItemAt(0))) : nullptr;
    }
    if (family == nullptr || family->Value() != "ICCBased") {
        return {};
    }
    const auto* profile = ObjectAs<TPDFStream>(reader.Resolve(space->ItemAt(1)));
    return profile != nullptr ? profile->DecodedData() : std::string();
}

// --- One page ---

// The rows of a passed-through page still to be inflated; the data is the image stream's own.
struct TDeferredRows
{
    const std::string* Data = nullptr;
    uint64_t Rows = 0;
    uint64_t RowBytes = 0;
};

class TPageChecker
{
  public:
    // sourceBytes is room for the source file's bytes, kept from page to page.
    TPageChecker(TPDFFileReader& reader, const std::string& source, uint32_t frame,
                 std::string& sourceBytes)
        : m_Reader(reader), m_Source(source), m_Frame(frame), m_SourceBytes(sourceBytes)
    {
    }

    // Fills verdict and detail, but for the rows of a passed-through page, which are left to
    // the caller (DeferredRows). Answers the streams whose data the page read.
    std::vector<TPDFStream*> Check(TPDFDictionary& page, TPageCheck& check)
    {
        TPDFStream* xobject = PageXObject(m_Reader, page);
        if (xobject == nullptr) {
            differs(check, "the page draws no image");
            return {};
        }
        const std::vector<TPDFStream*> images = StackedImages(m_Reader, *xobject);
        if (images.empty()) {
            differs(check, "the page's image form holds no images");
            return {};
        }
        checkImages(images, check);
        std::vector<TPDFStream*> streams = images;
        for (TPDFStream* image : images) {
            if (auto* mask =
                    ObjectAs<TPDFStream>(m_Reader.Resolve(image->Dictionary()->Get("SMask")))) {
                streams.push_back(mask);
            }
        }
        return streams;
    }

    const std::optional<TDeferredRows>& DeferredRows() const { return m_DeferredRows; }

  private:
    void checkImages(const std::vector<TPDFStream*>& images, TPageCheck& check)
    {
        const velloc::TImageFormat format = ImageFileFormat(m_Source);
        // The page of one picture of a multi-picture JPEG file holds that picture's bytes.
        if (!ReadWholeFile(m_Source, m_SourceBytes) ||
            (format == velloc::TImageFormat::JPEG &&
             !velloc::SelectJPEGPicture(m_SourceBytes, m_Frame).empty())) {
            return notChecked(check, "the source file cannot be read");
        }
        const std::string& file = m_SourceBytes;
        checkData(format, images, file, check);
        if (check.Verdict == TPageVerdict::PassedThrough ||
            check.Verdict == TPageVerdict::ReencodedIdentical) {
            checkProfile(m_PictureProfile ? *m_PictureProfile
                                          : SourceProfile(format, file, m_Source, m_Frame),
                         images, check);
        }
    }

    void checkData(velloc::TImageFormat format, const std::vector<TPDFStream*>& images,
                   const std::string& file, TPageCheck& check)
    {
        switch (format) {
        case velloc::TImageFormat::JPEG:
            return checkJpeg(images, file, check);
        case velloc::TImageFormat::JPEG2000:
            return checkJpeg2000(images, file, check);
        case velloc::TImageFormat::TIFF:
            return checkTiff(images, check);
        case velloc::TImageFormat::PNG:
            return checkPng(*images.front(), images.size(), file, check);
        case velloc::TImageFormat::BMP:
            return checkBmp(images, file, check);
        default:
            if (IsDecodedPictureFormat(format)) {
                return checkDecodedPicture(images, file, check);
            }
            return checkPixels(images, check, format == velloc::TImageFormat::GIF);
        }
    }

    // Every image of the page must carry the source's usable profile, byte for byte.
    void checkProfile(const velloc::TColorProfile& source, const std::vector<TPDFStream*>& images,
                      TPageCheck& check)
    {
        if (!source.Usable()) {
            return;
        }
        for (const TPDFStream* image : images) {
            if (ImageProfile(m_Reader, *image) != source.Bytes) {
                return differs(check, "the image does not carry the source's colour profile");
            }
        }
    }

    static void differs(TPageCheck& check, std::string detail)
    {
        check.Verdict = TPageVerdict::Differs;
        check.Detail = std::move(detail);
    }

    static void notChecked(TPageCheck& check, std::string detail)
    {
        check.Verdict = TPageVerdict::NotChecked;
        check.Detail = std::move(detail);
    }

    void checkJpeg(const std::vector<TPDFStream*>& images, const std::string& file,
                   TPageCheck& check)
    {
        if (images.size() != 1 || !HasFilter(m_Reader, *images.front(), "DCTDecode")) {
            return differs(check, "the JPEG file is not stored as one DCT image");
        }
        if (std::string difference = FirstByteDifference(images.front()->Data(), file);
            !difference.empty()) {
            return differs(check, std::move(difference));
        }
        check.Verdict = TPageVerdict::PassedThrough;
    }

    // The stream must hold the file's bytes, and both decode (in the image reader) to the same
    // samples.
    void checkJpeg2000(const std::vector<TPDFStream*>& images, const std::string& file,
                       TPageCheck& check)
    {
        if (!velloc::JPXPassThroughProblem(velloc::ReadJPXHeader(file)).empty()) {
            return checkDecodedPicture(images, file, check);
        }
        if (images.size() != 1 ||
            !OnlyFilter(m_Reader, *images.front(), "JPXDecode", "JPXDecode")) {
            return differs(check, "the JPEG 2000 file is not stored as one JPX image");
        }
        const std::string& stored = images.front()->Data();
        if (std::string difference = FirstByteDifference(stored, file); !difference.empty()) {
            return differs(check, std::move(difference));
        }
        const TDecoded<TSourcePicture> source = DecodeSourcePicture(m_Source, m_Frame);
        if (!source.Done()) {
            return notChecked(check, source.Reason);
        }
        const TDecoded<TSourcePicture> page = DecodeSourceBytes(stored);
        if (!page.Done()) {
            return differs(check, "the image cannot be decoded: " + page.Reason);
        }
        if (std::string difference = CompareRasters(page.Value.Color, source.Value.Color);
            !difference.empty()) {
            return differs(check, std::move(difference));
        }
        check.Verdict = TPageVerdict::PassedThrough;
    }

    void checkTiff(const std::vector<TPDFStream*>& images, TPageCheck& check)
    {
        const std::optional<TTiffStrips> tiff = ReadTiffStrips(m_Source, m_Frame);
        bool allRaw = tiff.has_value();
        bool anyUndecodable = false;
        for (size_t i = 0; i < images.size(); ++i) {
            const bool raw = tiff && i < tiff->Strips.size() &&
                             HoldsStrip(images[i]->Data(), tiff->Strips[i], *tiff);
            allRaw = allRaw && raw;
            // JPEG strips are not decoded here, nor fax strips of the file's own coding; they
            // must hold the file's own bytes. Pages fax-coded in the conversion are decoded.
            if (HasFilter(m_Reader, *images[i], "DCTDecode") ||
                (HasFilter(m_Reader, *images[i], "CCITTFaxDecode") && tiff && IsFaxCoded(*tiff))) {
                anyUndecodable = true;
                // libtiff's JPEG strips, CMYK ones too, hold the samples as they are.
                if (HasFilter(m_Reader, *images[i], "DCTDecode") &&
                    DecodeInverts(m_Reader, *images[i]->Dictionary()) != false) {
                    return differs(check, "strip " + std::to_string(i + 1) +
                                              " is drawn with its samples inverted");
                }
                if (!raw) {
                    return differs(check, "strip " + std::to_string(i + 1) +
                                              " does not hold the file's strip data");
                }
            }
        }
        if (anyUndecodable) {
            if (!tiff || images.size() != tiff->Strips.size()) {
                return differs(check, "the page does not hold every strip of the file");
            }
            check.Verdict = TPageVerdict::PassedThrough;
            return;
        }
        if (allRaw && images.size() == tiff->Strips.size() && StripsProvenByHeader(*tiff)) {
            return checkPassedThroughStrips(images, *tiff, check);
        }
        TTiffPageProof proof = ProveTiffPage(m_Reader, images, m_Source, m_Frame);
        check.Verdict = proof.Verdict;
        check.Detail = std::move(proof.Detail);
        if (check.Verdict == TPageVerdict::ReencodedIdentical && allRaw &&
            images.size() == tiff->Strips.size()) {
            check.Verdict = TPageVerdict::PassedThrough;
        }
    }

    // Strips held byte for byte are proven by their headers and their rows, each decoded once;
    // a full decode of the file would only repeat that.
    void checkPassedThroughStrips(const std::vector<TPDFStream*>& images, const TTiffStrips& tiff,
                                  TPageCheck& check)
    {
        for (size_t i = 0; i < images.size(); ++i) {
            std::string problem = StripHeaderDifference(m_Reader, *images[i], tiff, i);
            if (problem.empty()) {
                problem = StripRowsProblem(images[i]->Data(), tiff, i);
            }
            if (!problem.empty()) {
                return differs(check, images.size() == 1
                                          ? std::move(problem)
                                          : "strip " + std::to_string(i + 1) + ": " + problem);
            }
        }
        check.Verdict = TPageVerdict::PassedThrough;
    }

    void checkPng(TPDFStream& image, size_t imageCount, const std::string& file, TPageCheck& check)
    {
        if (imageCount != 1) {
            return differs(check, "the PNG file is not stored as one image");
        }
        const TPngLayout png = ReadPngLayout(file);
        if (HoldsPassedThroughData(image, png)) {
            return checkPassedThroughPng(image, png, check);
        }
        // A reader that failed on the source says so (ReaderFailedReason): the page is not
        // checked, as for a source the reader refuses.
        const TDecoded<TSourcePicture> decoded = DecodeSourcePicture(m_Source, m_Frame);
        if (!decoded.Done()) {
            return notChecked(check, decoded.Reason);
        }
        const TSourcePicture& source = decoded.Value;
        std::string reason;
        const std::optional<TRaster> color = DecodePdfImage(m_Reader, image, reason);
        if (!color) {
            return differs(check, reason);
        }
        if (std::string difference = CompareRasters(*color, source.Color); !difference.empty()) {
            return differs(check, std::move(difference));
        }
        // An animation's frame is composed, its transparency kept whatever the colour type.
        const bool composed =
            m_Frame != decode::DefaultPictureFrame && velloc::CountAPNGFrames(file) > 1;
        const bool sourceAlpha = (PngHasAlphaChannel(file) || composed) && source.Alpha.has_value();
        if (std::string difference =
                SoftMaskDifference(m_Reader, image, sourceAlpha ? &*source.Alpha : nullptr);
            !difference.empty()) {
            return differs(check, std::move(difference));
        }
        const bool passedThrough =
            image.Dictionary()->IndexOf("DecodeParms") >= 0 && png.HoldsImageData(image.Data());
        check.Verdict =
            passedThrough ? TPageVerdict::PassedThrough : TPageVerdict::ReencodedIdentical;
    }

    void checkPassedThroughPng(const TPDFStream& image, const TPngLayout& png, TPageCheck& check)
    {
        if (std::string difference = PassedThroughHeaderDifference(m_Reader, image, png);
            !difference.empty()) {
            return differs(check, std::move(difference));
        }
        const uint64_t rowBytes = (uint64_t{png.Width} * png.Samples() * png.BitDepth + 7) / 8;
        m_DeferredRows = TDeferredRows{&image.Data(), png.Height, rowBytes};
        check.Verdict = TPageVerdict::PassedThrough;
    }

    // A WebP, HEIF or AVIF page holds the samples, the alpha and the profile the image reader
    // decodes from the file.
    void checkDecodedPicture(const std::vector<TPDFStream*>& images, const std::string& file,
                             TPageCheck& check)
    {
        if (images.size() != 1) {
            return differs(check, "the picture is not stored as one image");
        }
        const TDecodeHelperLease helper;
        const TDecoded<velloc::TDecodedPicture> decoded = helper->DecodePicture(file, m_Frame);
        if (!decoded.Done()) {
            return notChecked(check, decoded.Reason);
        }
        const velloc::TDecodedPicture& picture = decoded.Value;
        std::string reason;
        const std::optional<TRaster> color = DecodePdfImage(m_Reader, *images.front(), reason);
        if (!color) {
            return differs(check, reason);
        }
        if (std::string difference =
                CompareRasters(*color, PictureRaster(picture, picture.Samples, picture.Channels));
            !difference.empty()) {
            return differs(check, std::move(difference));
        }
        const std::optional<TRaster> alpha =
            picture.Alpha.empty() ? std::nullopt
                                  : std::optional(PictureRaster(picture, picture.Alpha, 1));
        if (std::string difference =
                SoftMaskDifference(m_Reader, *images.front(), alpha ? &*alpha : nullptr);
            !difference.empty()) {
            return differs(check, std::move(difference));
        }
        m_PictureProfile = velloc::CheckColorProfile(picture.ICCProfile, picture.Channels);
        check.Verdict = TPageVerdict::ReencodedIdentical;
    }

    // A BMP page keeps the file's alpha as a soft mask and its embedded profile.
    void checkBmp(const std::vector<TPDFStream*>& images, const std::string& file,
                  TPageCheck& check)
    {
        TSourcePicture source;
        checkPixels(images, check, false, &source);
        if (check.Verdict == TPageVerdict::ReencodedIdentical) {
            CheckBmpAlpha(m_Reader, *images.front(), file, source, check);
            m_PictureProfile = BmpEmbeddedProfile(file);
        }
    }

    // withMask: the source's transparency must be the page's soft mask (a GIF frame). The
    // source as decoded goes to `kept` when the page holds its colours.
    void checkPixels(const std::vector<TPDFStream*>& images, TPageCheck& check,
                     bool withMask = false, TSourcePicture* kept = nullptr)
    {
        const TDecoded<TSourcePicture> decoded = DecodeSourcePicture(m_Source, m_Frame);
        if (!decoded.Done()) {
            return notChecked(check, decoded.Reason);
        }
        const TSourcePicture& source = decoded.Value;
        std::string reason;
        std::vector<TRaster> parts;
        for (TPDFStream* image : images) {
            std::optional<TRaster> part = DecodePdfImage(m_Reader, *image, reason);
            if (!part) {
                return differs(check, reason);
            }
            parts.push_back(std::move(*part));
        }
        const std::optional<TRaster> stored = StackRasters(std::move(parts));
        if (!stored) {
            return differs(check, "the page's strip images do not fit together");
        }
        if (std::string difference = CompareRasters(*stored, source.Color); !difference.empty()) {
            return differs(check, std::move(difference));
        }
        const TRaster* alpha = source.Alpha ? &*source.Alpha : nullptr;
        if (std::string difference = withMask ? SoftMaskDifference(m_Reader, *images.front(), alpha) : "";
            !difference.empty()) {
            return differs(check, std::move(difference));
        }
        check.Verdict = TPageVerdict::ReencodedIdentical;
        if (kept != nullptr) {
            *kept = decoded.Value;
        }
    }

    TPDFFileReader& m_Reader;
    const std::string& m_Source;
    // The page or frame of the source, from 0.
    uint32_t m_Frame;
    std::string& m_SourceBytes;
    std::optional<TDeferredRows> m_DeferredRows;
    // The profile of a decoded picture, as the image reader gave it with the samples.
    std::optional<velloc::TColorProfile> m_PictureProfile;
};

// Each page's data is needed once; dropping it keeps no more than the pages in hand in memory.
void DropData(const std::vector<TPDFStream*>& streams)
{
    for (TPDFStream* stream : streams) {
        stream->SetRawData({});
    }
}

bool Holds(const std::vector<TPDFStream*>& streams, const TPDFStream* stream)
{
    return std::find(streams.begin(), streams.end(), stream) != streams.end();
}

// The rows of passed-through pages, inflated on threads of their own while the next pages are
// read; results are settled in page order. A page's data stays until its rows are settled.
class TRowChecks
{
  public:
    explicit TRowChecks(TVerificationReport& report) : m_Report(report) {}

    void Start(size_t pageIndex, const TDeferredRows& rows, std::vector<TPDFStream*> streams)
    {
        if (m_Pending.size() == MaxPending) {
            settleOldest(streams);
        }
        m_Pending.push_back(
            {pageIndex,
             std::async(std::launch::async, PredictedRowsProblem, std::cref(*rows.Data), rows.Rows,
                        rows.RowBytes, TRowStart::PngFilterType),
             std::move(streams)});
    }

    // Drops the data of a page that is done with, but for streams a page being inflated shares
    // (a file edited after writing may share them).
    void Release(std::vector<TPDFStream*> streams, const std::vector<TPDFStream*>& kept = {})
    {
        std::erase_if(streams, [&](const TPDFStream* stream) {
            return Holds(kept, stream) ||
                   std::any_of(m_Pending.begin(), m_Pending.end(), [stream](const TPending& page) {
                       return Holds(page.Streams, stream);
                   });
        });
        DropData(streams);
    }

    void SettleAll()
    {
        while (!m_Pending.empty()) {
            settleOldest({});
        }
    }

  private:
    // Two inflating while this thread reads the next page keep both cores busy; each holds a
    // page's data.
    static constexpr size_t MaxPending = 2;

    struct TPending
    {
        size_t PageIndex;
        std::future<std::string> Problem;
        std::vector<TPDFStream*> Streams;
    };

    void settleOldest(const std::vector<TPDFStream*>& incoming)
    {
        TPending& oldest = m_Pending.front();
        // Bad rows come before anything else found on the page, the profile included.
        if (std::string problem = oldest.Problem.get(); !problem.empty()) {
            TPageCheck& check = m_Report.Pages[oldest.PageIndex];
            check.Verdict = TPageVerdict::Differs;
            check.Detail = std::move(problem);
        }
        std::vector<TPDFStream*> done = std::move(oldest.Streams);
        m_Pending.pop_front();
        Release(std::move(done), incoming);
    }

    TVerificationReport& m_Report;
    std::deque<TPending> m_Pending;
};

// Page n against sources[n - 1]; a page without a source or a source without a page fails.
void CheckPages(TPDFFileReader& reader, const TMappedFile& file,
                const std::vector<TPageSource>& sources, TVerificationReport& report)
{
    const std::vector<TPDFDictionary*> pages = reader.Pages();
    const size_t count = std::max(pages.size(), sources.size());
    std::string sourceBytes;
    TRowChecks rowChecks(report);
    for (size_t i = 0; i < count; ++i) {
        TPageCheck& check = report.Pages.emplace_back();
        check.PageNumber = static_cast<int32_t>(i + 1);
        if (i < sources.size()) {
            check.Source = sources[i];
        }
        if (i >= pages.size()) {
            check.Verdict = TPageVerdict::Differs;
            check.Detail = "the PDF has no such page";
        } else if (i >= sources.size()) {
            check.Verdict = TPageVerdict::Differs;
            check.Detail = "the page has no source";
        } else {
            const std::string source = velloc::Utf16ToUtf8(sources[i].File);
            const uint32_t frame =
                sources[i].DefaultPicture ? decode::DefaultPictureFrame : sources[i].Frame;
            TPageChecker checker(reader, source, frame, sourceBytes);
            std::vector<TPDFStream*> streams = checker.Check(*pages[i], check);
            if (checker.DeferredRows()) {
                rowChecks.Start(i, *checker.DeferredRows(), std::move(streams));
            } else {
                rowChecks.Release(std::move(streams));
            }
            file.ReleaseReadPages();
        }
    }
    rowChecks.SettleAll();
}

} // namespace

bool TVerificationReport::Passed() const
{
    return FileError.empty() && FailedPages() == 0 && Conformance.empty();
}

int32_t TVerificationReport::FailedPages() const
{
    return static_cast<int32_t>(
        std::count_if(Pages.begin(), Pages.end(), [](const TPageCheck& page) {
            return page.Verdict == TPageVerdict::Differs ||
                   page.Verdict == TPageVerdict::NotChecked;
        }));
}

TVerificationReport VerifyWrittenFile(const std::u16string& pdfFile,
                                      const std::vector<TPageSource>& sources,
                                      std::optional<TArchivalLevel> archival)
{
    const auto started = std::chrono::steady_clock::now();
    TVerificationReport report;
    try {
        // The mapping outlives the reader, which reads from it.
        const TMappedFile file(velloc::Utf16ToUtf8(pdfFile));
        TPDFFileReader reader;
        if (!file.Mapped()) {
            report.FileError = "the written file cannot be read";
        } else if (!reader.OpenView(file.Bytes())) {
            report.FileError = "the written file cannot be read back: " + reader.FailureReason();
        } else {
            CheckPages(reader, file, sources, report);
            if (archival) {
                report.Archival = archival;
                report.Conformance = CheckArchivalConformance(file.Bytes(), *archival);
            }
        }
    } catch (const std::exception& error) {
        // Memory for a large page, most likely; the check is then incomplete, never passed.
        report.Pages.clear();
        report.FileError = std::string("reading back stopped: ") + error.what();
    }
    report.Seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return report;
}

std::string PageCheckLine(const TPageCheck& check)
{
    std::string line = "page " + std::to_string(check.PageNumber);
    if (!check.Source.File.empty()) {
        line += " (" + PageSourceName(velloc::Utf16ToUtf8(check.Source.File), check.Source) + ")";
    }
    switch (check.Verdict) {
    case TPageVerdict::PassedThrough:
        return line + ": passed through";
    case TPageVerdict::ReencodedIdentical:
        return line + ": re-encoded, identical";
    case TPageVerdict::Differs:
        return line + ": DIFFERS: " + check.Detail;
    case TPageVerdict::NotChecked:
        break;
    }
    return line + ": NOT CHECKED: " + check.Detail;
}

namespace {

// "PDF/A-2b".
std::string ArchivalName(TArchivalLevel level)
{
    std::string name = "PDF/A-2" + std::string(ArchivalLevelName(level));
    name.back() = static_cast<char>(name.back() - 'A' + 'a');
    return name;
}

} // namespace

std::string ConformanceCheckLine(const TVerificationReport& report,
                                 const TConformanceFailure& failure)
{
    return "not " + ArchivalName(report.Archival.value_or(TArchivalLevel::B)) + ": " +
           ConformanceFailureLine(failure);
}

std::string VerificationSummary(const TVerificationReport& report)
{
    const std::string time = " in " + FixedDecimal(report.Seconds, 2) + " s";
    if (!report.FileError.empty()) {
        return "verification failed" + time + ": " + report.FileError;
    }
    const auto pages = report.Pages.size();
    const std::string counted = std::to_string(pages) + (pages == 1 ? " page" : " pages");
    const std::string archival = report.Archival ? ArchivalName(*report.Archival) : std::string();
    if (report.Passed()) {
        return "verified " + counted + time + ": all identical" +
               (report.Archival ? ", conforms to " + archival : std::string());
    }
    std::string summary = "verification failed" + time + ": ";
    if (report.FailedPages() > 0 || report.Conformance.empty()) {
        summary += std::to_string(report.FailedPages()) + " of " + counted + " not identical";
    } else {
        summary += counted + " identical";
    }
    if (!report.Conformance.empty()) {
        const auto broken = report.Conformance.size();
        summary += "; not " + archival + ": " + std::to_string(broken) +
                   (broken == 1 ? " failure" : " failures") + " of its rules";
    }
    return summary;
}

} // namespace pagewell
