#ifndef PAGEWELL_RECOGNITION_MODULE_H
#define PAGEWELL_RECOGNITION_MODULE_H

// What the conversion core and its text recognition module, pagewell-ocr.so, say to each other.
// The module holds tesseract, which brings leptonica, an archive library and an OpenMP runtime
// with it: some 13 MB of a process's memory once they are mapped. So the programs do not link
// it; the core loads it when a run first asks for text. Both sides are built from one tree by
// one compiler, so C++ types cross; the version turns away a module left from another build.

#include "core/TextRecognition.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pagewell {

inline constexpr uint32_t RecognitionModuleVersion = 1;
inline constexpr const char* RecognitionModuleName = "pagewell-ocr.so";
// The one symbol the module exports: a function returning its TRecognitionModule.
inline constexpr const char* RecognitionModuleEntry = "PagewellRecognitionModule";

// One set of loaded languages, used from one thread at a time (see TTextRecognizer).
class IPageRecognizer
{
  public:
    virtual ~IPageRecognizer() = default;
    virtual TRecognition Recognize(const TRecognitionImage& image,
                                   const std::atomic<bool>* cancel) = 0;
};

struct TRecognitionModule
{
    uint32_t Version = 0;
    // The folder tesseract loads language data from, and the names of the data there as
    // tesseract lists them.
    std::string (*LanguageFolder)() = nullptr;
    std::vector<std::string> (*LanguageNames)() = nullptr;
    // The languages, well formed and installed, loaded into a recogniser; null when tesseract
    // could not load them, with the reason in `error`.
    std::unique_ptr<IPageRecognizer> (*Open)(const std::vector<std::string>& languages,
                                             std::string& error) = nullptr;
};

using TRecognitionModuleEntry = const TRecognitionModule* (*)();

} // namespace pagewell

#endif
