#include "core/OutputVerifier.h"

#include "core/ImageFiles.h"
#include "core/PagePlan.h"
#include "core/VerifyRaster.h"
#include "engine/images/VellocColorProfile.h"
#include "engine/images/VellocImage.h"
#include "engine/pdf/VellocFileReader.h"
#include "engine/pdf/VellocStructure.h"
#include "engine/support/VellocUnicode.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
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

std::optional<std::string> ReadWholeFile(const std::string& utf8FileName)
{
    std::ifstream file(utf8FileName, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) {
        return std::nullopt;
    }
    return bytes;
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

// The IDAT data of a PNG file joined, as a pass-through must hold it; read here without the
// engine's reader.
std::string PngImageData(std::string_view file)
{
    std::string data;
    size_t position = 8;
    while (position + 8 <= file.size()) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(file.data() + position);
        const uint32_t length = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) |
                                (uint32_t{bytes[2]} << 8) | bytes[3];
        const std::string_view type = file.substr(position + 4, 4);
        if (length > file.size() - position - 8) {
            break;
        }
        if (type == "IDAT") {
            data.append(file.substr(position + 8, length));
        } else if (type == "IEND") {
            break;
        }
        position += size_t{12} + length;
    }
    return data;
}

// PNG colour types 4 and 6 carry an alpha channel, which the converter keeps as a soft mask.
bool PngHasAlphaChannel(std::string_view file)
{
    return file.size() > 25 && (file[25] == 4 || file[25] == 6);
}

struct TiffCloser
{
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

// The raw strips of a TIFF file's first page as libtiff reads them, with its JPEG tables and
// fill order.
struct TTiffStrips
{
    std::vector<std::string> Strips;
    std::string JPEGTables;
    bool LeastSignificantBitFirst = false;
};

std::optional<TTiffStrips> ReadTiffStrips(const std::string& utf8FileName, uint32_t frame)
{
    const std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpen(utf8FileName.c_str(), "r"));
    if (!tiff || TIFFSetDirectory(tiff.get(), static_cast<tdir_t>(frame)) == 0 ||
        TIFFIsTiled(tiff.get())) {
        return std::nullopt;
    }
    TTiffStrips result;
    const uint32_t count = TIFFNumberOfStrips(tiff.get());
    for (uint32_t i = 0; i < count; ++i) {
        const tmsize_t size = TIFFRawStripSize(tiff.get(), i);
        std::string strip(static_cast<size_t>(std::max<tmsize_t>(size, 0)), '\0');
        const tmsize_t got = size > 0 ? TIFFReadRawStrip(tiff.get(), i, strip.data(), size) : 0;
        strip.resize(static_cast<size_t>(std::max<tmsize_t>(got, 0)));
        result.Strips.push_back(std::move(strip));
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
    const std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpen(utf8FileName.c_str(), "r"));
    uint32_t size = 0;
    void* bytes = nullptr;
    if (!tiff || TIFFSetDirectory(tiff.get(), static_cast<tdir_t>(page)) == 0 ||
        TIFFGetField(tiff.get(), TIFFTAG_ICCPROFILE, &size, &bytes) == 0 ||
        bytes == nullptr) {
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

class TPageChecker
{
  public:
    TPageChecker(TPDFFileReader& reader, const std::string& source, uint32_t frame)
        : m_Reader(reader), m_Source(source), m_Frame(frame)
    {
    }

    // Fills verdict and detail.
    void Check(TPDFDictionary& page, TPageCheck& check)
    {
        TPDFStream* xobject = PageXObject(m_Reader, page);
        if (xobject == nullptr) {
            return differs(check, "the page draws no image");
        }
        const std::vector<TPDFStream*> images = StackedImages(m_Reader, *xobject);
        if (images.empty()) {
            return differs(check, "the page's image form holds no images");
        }
        checkImages(images, check);
        // Each page's data is needed once; dropping it keeps one page's data in memory at a
        // time besides the file itself.
        for (TPDFStream* image : images) {
            if (auto* mask =
                    ObjectAs<TPDFStream>(m_Reader.Resolve(image->Dictionary()->Get("SMask")))) {
                mask->SetRawData({});
            }
            image->SetRawData({});
        }
    }

  private:
    void checkImages(const std::vector<TPDFStream*>& images, TPageCheck& check)
    {
        const std::optional<std::string> file = ReadWholeFile(m_Source);
        if (!file) {
            return notChecked(check, "the source file cannot be read");
        }
        const velloc::TImageFormat format = ImageFileFormat(m_Source);
        checkData(format, images, *file, check);
        if (check.Verdict == TPageVerdict::PassedThrough ||
            check.Verdict == TPageVerdict::ReencodedIdentical) {
            checkProfile(SourceProfile(format, *file, m_Source, m_Frame), images, check);
        }
    }

    void checkData(velloc::TImageFormat format, const std::vector<TPDFStream*>& images,
                   const std::string& file, TPageCheck& check)
    {
        switch (format) {
        case velloc::TImageFormat::JPEG:
            return checkJpeg(images, file, check);
        case velloc::TImageFormat::TIFF:
            return checkTiff(images, check);
        case velloc::TImageFormat::PNG:
            return checkPng(*images.front(), images.size(), file, check);
        default:
            return checkPixels(images, check);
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

    void checkTiff(const std::vector<TPDFStream*>& images, TPageCheck& check)
    {
        const std::optional<TTiffStrips> tiff = ReadTiffStrips(m_Source, m_Frame);
        bool allRaw = tiff.has_value();
        bool anyUndecodable = false;
        for (size_t i = 0; i < images.size(); ++i) {
            const bool raw = tiff && i < tiff->Strips.size() &&
                             HoldsStrip(images[i]->Data(), tiff->Strips[i], *tiff);
            allRaw = allRaw && raw;
            // JPEG and fax strips are not decoded here; they must hold the file's own bytes.
            if (HasFilter(m_Reader, *images[i], "DCTDecode") ||
                HasFilter(m_Reader, *images[i], "CCITTFaxDecode")) {
                anyUndecodable = true;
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
        checkPixels(images, check);
        if (check.Verdict == TPageVerdict::ReencodedIdentical && allRaw &&
            images.size() == tiff->Strips.size()) {
            check.Verdict = TPageVerdict::PassedThrough;
        }
    }

    void checkPng(TPDFStream& image, size_t imageCount, const std::string& file, TPageCheck& check)
    {
        if (imageCount != 1) {
            return differs(check, "the PNG file is not stored as one image");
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
        auto* mask = ObjectAs<TPDFStream>(m_Reader.Resolve(image.Dictionary()->Get("SMask")));
        const bool sourceAlpha = PngHasAlphaChannel(file) && source.Alpha.has_value();
        if (sourceAlpha != (mask != nullptr)) {
            return differs(check, sourceAlpha ? "the source's alpha channel has no soft mask"
                                              : "the image has a soft mask the source lacks");
        }
        if (mask != nullptr) {
            const std::optional<TRaster> alpha = DecodePdfImage(m_Reader, *mask, reason);
            if (!alpha) {
                return differs(check, "soft mask: " + reason);
            }
            if (std::string difference = CompareRasters(*alpha, *source.Alpha);
                !difference.empty()) {
                return differs(check, "soft mask: " + difference);
            }
        }
        const bool passedThrough =
            image.Dictionary()->IndexOf("DecodeParms") >= 0 && image.Data() == PngImageData(file);
        check.Verdict =
            passedThrough ? TPageVerdict::PassedThrough : TPageVerdict::ReencodedIdentical;
    }

    void checkPixels(const std::vector<TPDFStream*>& images, TPageCheck& check)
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
        check.Verdict = TPageVerdict::ReencodedIdentical;
    }

    TPDFFileReader& m_Reader;
    const std::string& m_Source;
    // The page or frame of the source, from 0.
    uint32_t m_Frame;
};

// Page n against sources[n - 1]; a page without a source or a source without a page fails.
void CheckPages(TPDFFileReader& reader, const std::vector<TPageSource>& sources,
                TVerificationReport& report)
{
    const std::vector<TPDFDictionary*> pages = reader.Pages();
    const size_t count = std::max(pages.size(), sources.size());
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
            TPageChecker(reader, source, sources[i].Frame).Check(*pages[i], check);
        }
    }
}

} // namespace

bool TVerificationReport::Passed() const
{
    return FileError.empty() && FailedPages() == 0;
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
                                      const std::vector<TPageSource>& sources)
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
            CheckPages(reader, sources, report);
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

std::string VerificationSummary(const TVerificationReport& report)
{
    const std::string time = " in " + FixedDecimal(report.Seconds, 2) + " s";
    if (!report.FileError.empty()) {
        return "verification failed" + time + ": " + report.FileError;
    }
    const auto pages = report.Pages.size();
    const std::string counted = std::to_string(pages) + (pages == 1 ? " page" : " pages");
    if (report.Passed()) {
        return "verified " + counted + time + ": all identical";
    }
    return "verification failed" + time + ": " + std::to_string(report.FailedPages()) + " of " +
           counted + " not identical";
}

} // namespace pagewell
