// The text recognition module: pages read by tesseract's LSTM recogniser. The core loads it
// (core/RecognitionModule.h) and checks every page and language list before it gets here.
#include "core/RecognitionModule.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <string_view>

namespace pagewell {

namespace {

// Resolutions beyond these are nonsense a file may still carry; tesseract itself falls back to
// 70 dpi outside 70 to 2400.
constexpr double LowestDpi = 1;
constexpr double HighestDpi = 100000;
// A name no language data can have (the core's lists allow no '-'): tesseract's Init finds its
// data folder, fails on this name at once and leaves the folder to be read.
constexpr const char* NoLanguage = "pagewell-no-language";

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

std::string JoinNames(const std::vector<std::string>& names, const std::string& separator)
{
    std::string joined;
    for (const std::string& name : names) {
        joined += (joined.empty() ? "" : separator) + name;
    }
    return joined;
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

class TTesseractRecognizer final : public IPageRecognizer
{
  public:
    explicit TTesseractRecognizer(std::unique_ptr<tesseract::TessBaseAPI> api)
        : m_Api(std::move(api))
    {
    }

    TRecognition Recognize(const TRecognitionImage& image, const std::atomic<bool>* cancel) override
    {
        TRecognition result;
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

  private:
    std::unique_ptr<tesseract::TessBaseAPI> m_Api;
};

std::string LanguageFolder()
{
    return TLanguageDataProbe().Folder();
}

std::vector<std::string> LanguageNames()
{
    return TLanguageDataProbe().Names();
}

std::unique_ptr<IPageRecognizer> Open(const std::vector<std::string>& languages, std::string& error)
{
    QuietRecognizerOnce();
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    // The LSTM recogniser alone: it is the one every current language data has, and unlike the
    // older engine it learns nothing from one page for the next, so a page reads the same on
    // whichever recogniser and after whichever pages.
    if (api->Init(nullptr, JoinNames(languages, "+").c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
        error = NotLoadedText(languages, api->GetDatapath());
        return nullptr;
    }
    if (std::vector<std::string> unloaded = UnloadedLanguages(*api, languages); !unloaded.empty()) {
        error = NotLoadedText(unloaded, api->GetDatapath());
        return nullptr;
    }
    // A whole page, its blocks and columns found, rather than tesseract's single block.
    api->SetPageSegMode(tesseract::PSM_AUTO);
    return std::make_unique<TTesseractRecognizer>(std::move(api));
}

} // namespace

} // namespace pagewell

extern "C" __attribute__((visibility("default"))) const pagewell::TRecognitionModule*
PagewellRecognitionModule()
{
    static const pagewell::TRecognitionModule module{pagewell::RecognitionModuleVersion,
                                                     &pagewell::LanguageFolder,
                                                     &pagewell::LanguageNames, &pagewell::Open};
    return &module;
}
