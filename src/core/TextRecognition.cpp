#include "core/TextRecognition.h"

#include "PagewellBuildConfig.h"
#include "core/CompanionFiles.h"
#include "core/RecognitionModule.h"

#include <dlfcn.h>

#include <algorithm>

namespace pagewell {

namespace {

// tesseract keeps box coordinates in 16 bits and turns larger pages away.
constexpr uint32_t LargestSide = 32767;

std::atomic<bool> g_RecognizerThreadsLimited{false};

using TSetMaxActiveLevels = void (*)(int);

// The text recognition module, loaded once for the process and never unloaded: recognisers
// made by it may live until the program ends.
struct TLoadedModule
{
    const TRecognitionModule* Module = nullptr;
    // OpenMP's run-time limit in the runtime tesseract brings; null without one.
    TSetMaxActiveLevels SetMaxActiveLevels = nullptr;
    // Why the module could not be loaded; empty when it was.
    std::string Error;
};

TLoadedModule LoadModule()
{
    TLoadedModule loaded;
    const std::string path =
        CompanionPath(RecognitionModuleName, PAGEWELL_INSTALLED_COMPANION_FOLDER);
    // Its libraries stay local to it: tesseract's names never resolve anything of the program's.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        loaded.Error = "text recognition is not available: " +
                       std::string(reason != nullptr ? reason : "cannot load " + path);
        return loaded;
    }
    const auto entry =
        reinterpret_cast<TRecognitionModuleEntry>(dlsym(handle, RecognitionModuleEntry));
    const TRecognitionModule* module = entry != nullptr ? entry() : nullptr;
    if (module == nullptr || module->Version != RecognitionModuleVersion) {
        loaded.Error = "text recognition is not available: " + path +
                       " belongs to another version of Pagewell";
        return loaded;
    }
    loaded.Module = module;
    // Looked up through the module's handle, which reaches the libraries it loaded.
    loaded.SetMaxActiveLevels =
        reinterpret_cast<TSetMaxActiveLevels>(dlsym(handle, "omp_set_max_active_levels"));
    return loaded;
}

const TLoadedModule& LoadedModule()
{
    static const TLoadedModule loaded = LoadModule();
    return loaded;
}

// The names of the language data tesseract finds; none without the module.
std::vector<std::string> AvailableLanguageNames()
{
    const TRecognitionModule* module = LoadedModule().Module;
    return module != nullptr ? module->LanguageNames() : std::vector<std::string>{};
}

// tesseract runs parts of a page on OpenMP threads, asking for a fixed number of them, so only
// OpenMP's limits hold it back. OMP_THREAD_LIMIT is read when the runtime loads; at run time
// the equivalent is to allow no active parallel level, a setting each thread keeps for itself,
// so each recognition sets it on its own thread. A tesseract without OpenMP is left alone.
void KeepRecognitionOnThisThread()
{
    if (!g_RecognizerThreadsLimited.load()) {
        return;
    }
    if (const TSetMaxActiveLevels setMaxActiveLevels = LoadedModule().SetMaxActiveLevels) {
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

} // namespace

TTextRecognizer::TTextRecognizer(const std::string& languages)
{
    if (std::string problem = OcrLanguageListProblem(languages); !problem.empty()) {
        m_Error = std::move(problem);
        return;
    }
    const TLoadedModule& loaded = LoadedModule();
    if (loaded.Module == nullptr) {
        m_Error = loaded.Error;
        return;
    }
    if (std::vector<std::string> missing = MissingOcrLanguages(languages); !missing.empty()) {
        m_Error = NotInstalledText(missing);
        return;
    }
    m_Recognizer = loaded.Module->Open(ParseOcrLanguages(languages), m_Error);
}

TTextRecognizer::~TTextRecognizer() = default;

bool TTextRecognizer::Ready() const
{
    return m_Recognizer != nullptr;
}

const std::string& TTextRecognizer::Error() const
{
    return m_Error;
}

TRecognition TTextRecognizer::Recognize(const TRecognitionImage& image,
                                        const std::atomic<bool>* cancel)
{
    if (!Ready()) {
        return {{}, m_Error, false};
    }
    if (std::string problem = ImageProblem(image); !problem.empty()) {
        return {{}, std::move(problem), false};
    }
    KeepRecognitionOnThisThread();
    return m_Recognizer->Recognize(image, cancel);
}

std::string TextRecognitionProblem()
{
    return LoadedModule().Error;
}

std::string OcrLanguageFolder()
{
    const TRecognitionModule* module = LoadedModule().Module;
    return module != nullptr ? module->LanguageFolder() : std::string();
}

std::vector<std::string> InstalledOcrLanguages()
{
    std::vector<std::string> installed;
    for (std::string& name : AvailableLanguageNames()) {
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
    const std::vector<std::string> available = AvailableLanguageNames();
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
    if (std::string problem = TextRecognitionProblem(); !problem.empty()) {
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
