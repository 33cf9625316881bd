#include "core/TextRecognition.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <string_view>

namespace pagewell {

namespace {

// tesseract keeps box coordinates in 16 bits and turns larger pages away.
constexpr uint32_t LargestSide = 32767;
// Resolutions beyond these are nonsense a file may still carry; tesseract itself falls back to
// 70 dpi outside 70 to 2400.
constexpr double LowestDpi = 1;
constexpr double HighestDpi = 100000;
// A name no language data can have (our lists allow no '-'): tesseract's Init finds its data
// folder, fails on this name at once and leaves the folder to be read.
constexpr const char* NoLanguage = "pagewell-no-language";

std::atomic<bool> g_RecognizerThreadsLimited{false};

// tesseract writes its messages ("Estimating resolution as ...", missing files, warnings) to
// stderr unless its process-wide debug_file names another; leptonica, underneath, prints its own.
// Both are set once, before any recogniser exists. The first message then opens tesseract's
// message file here, on one thread, rather than in two recognitions at once.
void QuietRecognizerOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        setMsgSeverity(L_SEVERITY_NONE);
        tesseract::TessBaseAPI api;
        api.SetVariable("debug_file", "/dev/null");
        api.Init(nullptr, NoLanguage, tesseract::OEM_LSTM_ONLY);
    });
}

// A tesseract that has looked for its language data where it would load it from.
class TLanguageDataProbe
{
  public:
    TLanguageDataProbe()
    {
        QuietRecognizerOnce();
        m_Api.Init(nullptr, NoLanguage, tesseract::OEM_LSTM_ONLY);
    }

    std::string Folder()
    {
        const char* folder = m_Api.GetDatapath();
        return folder != nullptr ? folder : "";
    }

    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        m_Api.GetAvailableLanguagesAsVector(&names);
        return names;
    }

  private:
    tesseract::TessBaseAPI m_Api;
};

// tesseract runs parts of a page on OpenMP threads, asking for a fixed number of them, so only
// OpenMP's limits hold it back. OMP_THREAD_LIMIT is read when the runtime loads, before main; at
// run time the equivalent is to allow no active parallel level, a setting each thread keeps for
// itself, so each recognition sets it on its own thread. The function is looked up in the runtime
// tesseract brings: nothing here links one, and a tesseract without OpenMP is left alone.
void KeepRecognitionOnThisThread()
{
    if (!g_RecognizerThreadsLimited.load()) {
        return;
    }
    using TSetMaxActiveLevels = void (*)(int);
    static const auto setMaxActiveLevels =
        reinterpret_cast<TSetMaxActiveLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    if (setMaxActiveLevels != nullptr) {
        setMaxActiveLevels(0);
    }
}

// ASCII alone, whatever the locale says a letter is.
bool IsLanguageNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The list split at '+', every part kept, empty ones too.
std::vector<std::string> SplitLanguageList(const std::string& languages)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t plus = languages.find('+', start);
        parts.push_back(languages.substr(start, plus - start));
        if (plus == std::string::npos) {
            return parts;
        }
        start = plus + 1;
    }
}

std::string JoinNames(const std::vector<std::string>& names, const std::string& separator)
{
    std::string joined;
    for (const std::string& name : names) {
        joined += (joined.empty() ? "" : separator) + name;
    }
    return joined;
}

std::string NotInstalledText(const std::vector<std::string>& missing)
{
    std::vector<std::string> packages;
    for (const std::string& language : missing) {
        packages.push_back(OcrLanguagePackage(language));
    }
    const bool one = missing.size() == 1;
    return std::string(one ? "the text recognition language " : "the text recognition languages ") +
           JoinNames(missing, ", ") + (one ? " is" : " are") +
           " not installed; install the Debian package" + (one ? " " : "s ") +
           JoinNames(packages, ", ");
}

std::string NotLoadedText(const std::vector<std::string>& languages, const char* folder)
{
    return "the text recognition language data " + JoinNames(languages, ", ") +
           " could not be loaded from " + (folder != nullptr ? folder : "tesseract's folder");
}

// The requested languages tesseract left out; it goes on without those after the first.
std::vector<std::string> UnloadedLanguages(tesseract::TessBaseAPI& api,
                                           const std::vector<std::string>& requested)
{
    std::vector<std::string> loaded;
    api.GetLoadedLanguagesAsVector(&loaded);
    std::vector<std::string> unloaded;
    for (const std::string& language : requested) {
        if (std::find(loaded.begin(), loaded.end(), language) == loaded.end()) {
            unloaded.push_back(language);
        }
    }
    return unloaded;
}

std::string ImageProblem(const TRecognitionImage& image)
{
    if (image.Width == 0 || image.Height == 0) {
        return "the page has no pixels to recognise text in";
    }
    if (image.Channels != 1 && image.Channels != 3) {
        return "the page has " + std::to_string(image.Channels) +
               " channels; text recognition reads 1 (gray) or 3 (RGB)";
    }
    if (image.Width > LargestSide || image.Height > LargestSide) {
        return "the page is " + std::to_string(image.Width) + " x " + std::to_string(image.Height) +
               " pixels; text recognition reads at most " + std::to_string(LargestSide) + " a side";
    }
    const uint64_t needed = uint64_t{image.Width} * image.Height * image.Channels;
    if (image.Samples.size() != needed) {
        return "the page's samples are " + std::to_string(image.Samples.size()) +
               " bytes where its size needs " + std::to_string(needed);
    }
    return {};
}

// The resolution to tell tesseract, 0 for none; the vertical one counts where both are known,
// as tesseract measures text height with it.
int ResolutionOf(const TRecognitionImage& image)
{
    const double dpi = image.DpiY > 0 ? image.DpiY : image.DpiX;
    if (!(dpi > 0)) {
        return 0;
    }
    return static_cast<int>(std::lround(std::clamp(dpi, LowestDpi, HighestDpi)));
}

struct TCancelSource
{
    const std::atomic<bool>* Flag = nullptr;
};

bool CancelRequested(void* source, int /*words*/)
{
    const std::atomic<bool>* flag = static_cast<TCancelSource*>(source)->Flag;
    return flag != nullptr && flag->load();
}

bool IsBlank(const char* text)
{
    return std::string_view(text).find_first_not_of(" \t\n\r\f\v") == std::string_view::npos;
}

// The baseline's y at the word box's left and right edges; tesseract gives two points of it,
// which are the box's edges for upright text. A word without a baseline sits on its box.
void SetBaseline(const tesseract::ResultIterator& it, TRecognizedWord& word)
{
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    if (!it.Baseline(tesseract::RIL_WORD, &x1, &y1, &x2, &y2) || x1 == x2) {
        word.BaselineLeftY = word.Bottom;
        word.BaselineRightY = word.Bottom;
        return;
    }
    const double slope = static_cast<double>(y2 - y1) / (x2 - x1);
    word.BaselineLeftY = y1 + slope * (word.Left - x1);
    word.BaselineRightY = y1 + slope * (word.Right - x1);
}

std::vector<TRecognizedWord> CollectWords(tesseract::TessBaseAPI& api)
{
    std::vector<TRecognizedWord> words;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it) {
        return words;
    }
    // Lines count only when a word of theirs is kept, so the numbers have no gaps.
    bool lineStarts = true;
    uint32_t nextLine = 0;
    do {
        if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
            lineStarts = true;
        }
        const std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
        if (!text || IsBlank(text.get())) {
            continue;
        }
        TRecognizedWord word;
        word.Text = text.get();
        int left = 0, top = 0, right = 0, bottom = 0;
        it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom);
        word.Left = left;
        word.Top = top;
        word.Right = right;
        word.Bottom = bottom;
        SetBaseline(*it, word);
        if (lineStarts) {
            ++nextLine;
            lineStarts = false;
        }
        word.Line = nextLine - 1;
        word.Confidence = it->Confidence(tesseract::RIL_WORD);
        words.push_back(std::move(word));
    } while (it->Next(tesseract::RIL_WORD));
    return words;
}

// Frees the page's image and results when a recognition ends, keeping the languages loaded.
class TPageClearer
{
  public:
    explicit TPageClearer(tesseract::TessBaseAPI& api) : m_Api(api) {}
    ~TPageClearer() { m_Api.Clear(); }
    TPageClearer(const TPageClearer&) = delete;
    TPageClearer& operator=(const TPageClearer&) = delete;

  private:
    tesseract::TessBaseAPI& m_Api;
};

} // namespace

TTextRecognizer::TTextRecognizer(const std::string& languages)
{
    QuietRecognizerOnce();
    if (std::string problem = OcrLanguageListProblem(languages); !problem.empty()) {
        m_Error = std::move(problem);
        return;
    }
    if (std::vector<std::string> missing = MissingOcrLanguages(languages); !missing.empty()) {
        m_Error = NotInstalledText(missing);
        return;
    }
    const std::vector<std::string> names = ParseOcrLanguages(languages);
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    // The LSTM recogniser alone: it is the one every current language data has, and unlike the
    // older engine it learns nothing from one page for the next, so a page reads the same on
    // whichever recogniser and after whichever pages.
    if (api->Init(nullptr, JoinNames(names, "+").c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
        m_Error = NotLoadedText(names, api->GetDatapath());
        return;
    }
    if (std::vector<std::string> unloaded = UnloadedLanguages(*api, names); !unloaded.empty()) {
        m_Error = NotLoadedText(unloaded, api->GetDatapath());
        return;
    }
    // A whole page, its blocks and columns found, rather than tesseract's single block.
    api->SetPageSegMode(tesseract::PSM_AUTO);
    m_Api = std::move(api);
}

TTextRecognizer::~TTextRecognizer() = default;

bool TTextRecognizer::Ready() const
{
    return m_Api != nullptr;
}

const std::string& TTextRecognizer::Error() const
{
    return m_Error;
}

TRecognition TTextRecognizer::Recognize(const TRecognitionImage& image,
                                        const std::atomic<bool>* cancel)
{
    TRecognition result;
    if (!Ready()) {
        result.Error = m_Error;
        return result;
    }
    if (std::string problem = ImageProblem(image); !problem.empty()) {
        result.Error = std::move(problem);
        return result;
    }
    KeepRecognitionOnThisThread();
    TPageClearer clearer(*m_Api);
    try {
        const int width = static_cast<int>(image.Width);
        const int channels = static_cast<int>(image.Channels);
        m_Api->SetImage(image.Samples.data(), width, static_cast<int>(image.Height), channels,
                        width * channels);
        if (const int dpi = ResolutionOf(image); dpi > 0) {
            m_Api->SetSourceResolution(dpi);
        }
        TCancelSource source{cancel};
        tesseract::ETEXT_DESC monitor;
        monitor.cancel = &CancelRequested;
        monitor.cancel_this = &source;
        const int status = m_Api->Recognize(&monitor);
        if (cancel != nullptr && cancel->load()) {
            result.Cancelled = true;
            return result;
        }
        if (status != 0) {
            result.Error = "text recognition failed on the page";
            return result;
        }
        result.Words = CollectWords(*m_Api);
    } catch (const std::exception& error) {
        result.Words.clear();
        result.Error = std::string("text recognition failed on the page: ") + error.what();
    }
    return result;
}

std::string OcrLanguageFolder()
{
    return TLanguageDataProbe().Folder();
}

std::vector<std::string> InstalledOcrLanguages()
{
    std::vector<std::string> installed;
    for (std::string& name : TLanguageDataProbe().Names()) {
        // Orientation and script data, no language to read text in; names in subfolders
        // ("script/Latin") are not ones a list can give.
        if (name != "osd" && OcrLanguageListProblem(name).empty()) {
            installed.push_back(std::move(name));
        }
    }
    std::sort(installed.begin(), installed.end());
    return installed;
}

std::vector<std::string> MissingOcrLanguages(const std::string& languages)
{
    if (!OcrLanguageListProblem(languages).empty()) {
        return {languages};
    }
    const std::vector<std::string> available = TLanguageDataProbe().Names();
    std::vector<std::string> missing;
    for (const std::string& language : ParseOcrLanguages(languages)) {
        if (std::find(available.begin(), available.end(), language) == available.end()) {
            missing.push_back(language);
        }
    }
    return missing;
}

std::string OcrLanguagesProblem(const std::string& languages)
{
    if (std::string problem = OcrLanguageListProblem(languages); !problem.empty()) {
        return problem;
    }
    const std::vector<std::string> missing = MissingOcrLanguages(languages);
    return missing.empty() ? std::string() : NotInstalledText(missing);
}

std::string OcrLanguageListProblem(const std::string& languages)
{
    if (languages.empty()) {
        return "no text recognition language is given";
    }
    for (const std::string& name : SplitLanguageList(languages)) {
        if (name.empty()) {
            return "the text recognition language list \"" + languages + "\" has an empty name";
        }
        if (!std::all_of(name.begin(), name.end(), IsLanguageNameCharacter)) {
            return "the text recognition language list \"" + languages + "\" has \"" + name +
                   "\", a name with characters other than letters, digits and '_'";
        }
    }
    return {};
}

std::vector<std::string> ParseOcrLanguages(const std::string& languages)
{
    if (!OcrLanguageListProblem(languages).empty()) {
        return {};
    }
    std::vector<std::string> names;
    for (std::string& name : SplitLanguageList(languages)) {
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(std::move(name));
        }
    }
    return names;
}

std::string OcrLanguagePackage(const std::string& language)
{
    std::string package = "tesseract-ocr-";
    for (const char c : language) {
        package += c == '_' ? '-' : (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return package;
}

void LimitRecognizerThreads()
{
    g_RecognizerThreadsLimited.store(true);
}

} // namespace pagewell
