#ifndef PAGEWELL_TEXT_RECOGNITION_H
#define PAGEWELL_TEXT_RECOGNITION_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pagewell {

class IPageRecognizer;

// 8-bit pixels handed to the recogniser, rows from the top: 1 channel (gray) or 3 (RGB).
struct TRecognitionImage
{
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t Channels = 1;
    // Width * Channels bytes a row, no padding.
    std::vector<uint8_t> Samples;
    // 0: the file has none, and the recogniser estimates it from the text's size.
    double DpiX = 0;
    double DpiY = 0;
};

// A recognised word in the image's pixels (origin top left): its box, the baseline's y at the
// box's left and right edges, and the line it belongs to (words of a line share Line; lines in
// reading order, counting from 0 over the page).
struct TRecognizedWord
{
    // UTF-8.
    std::string Text;
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    double BaselineLeftY = 0;
    double BaselineRightY = 0;
    uint32_t Line = 0;
    // 0 to 100.
    float Confidence = 0;
};

struct TRecognition
{
    std::vector<TRecognizedWord> Words;
    // Empty on success.
    std::string Error;
    // Stopped through the cancel flag; Words is then empty.
    bool Cancelled = false;
};

// One recogniser for one thread, on tesseract in the text recognition module, which the first
// recogniser or language query loads (see core/RecognitionModule.h). tesseract keeps the state of a
// page and of its loaded languages in its API object, so separate recognisers on separate threads
// run side by side; one object is never used from two threads at once. Its few process-wide
// settings (here the file its messages go to) are written once, before the first recogniser loads
// its languages, and only read after.
class TTextRecognizer
{
  public:
    // Languages as tesseract names them, joined by '+': "eng", "eng+deu".
    explicit TTextRecognizer(const std::string& languages);
    ~TTextRecognizer();
    TTextRecognizer(const TTextRecognizer&) = delete;
    TTextRecognizer& operator=(const TTextRecognizer&) = delete;

    bool Ready() const;
    // Why the languages could not be loaded, in words; empty when Ready.
    const std::string& Error() const;

    // Recognises the page. `cancel` (may be null) is polled by tesseract between words, so a
    // set flag stops the page once its layout is found, well within a second.
    TRecognition Recognize(const TRecognitionImage& image,
                           const std::atomic<bool>* cancel = nullptr);

  private:
    std::unique_ptr<IPageRecognizer> m_Recognizer;
    std::string m_Error;
};

// Why text recognition cannot be used at all (its module is missing or does not load), in
// words; empty when it can. The first call loads the module.
std::string TextRecognitionProblem();
// The folder tesseract loads language data from: TESSDATA_PREFIX, or its own default; empty
// without the module.
std::string OcrLanguageFolder();
// The installed language data (sorted names, "osd" left out), from that folder; none without
// the module.
std::vector<std::string> InstalledOcrLanguages();
// The languages of a "eng+deu" list that are not installed; empty when all are. A malformed list
// comes back whole as its one entry, and OcrLanguageListProblem says what is wrong with it.
std::vector<std::string> MissingOcrLanguages(const std::string& languages);
// What is wrong with a "eng+deu" list, in words: empty, an empty name, or a name with characters
// other than letters, digits and '_'. Empty for a well-formed list.
std::string OcrLanguageListProblem(const std::string& languages);
// The names of a well-formed list in its order, each once; empty for a malformed one.
std::vector<std::string> ParseOcrLanguages(const std::string& languages);
// Why a "eng+deu" list cannot be used: OcrLanguageListProblem's answer, TextRecognitionProblem's,
// or the languages that are not installed with the Debian package of each; empty when it can.
std::string OcrLanguagesProblem(const std::string& languages);
// "deu" -> "tesseract-ocr-deu", "chi_sim" -> "tesseract-ocr-chi-sim" (Debian's package naming).
std::string OcrLanguagePackage(const std::string& language);
// Keeps tesseract's own OpenMP threads off in every recognition from now on: on two cores one
// recogniser per thread, pages side by side, beats threads inside a page. Call it before any
// recognition thread starts.
void LimitRecognizerThreads();

} // namespace pagewell

#endif
