#ifndef PAGEWELL_PAGE_RECOGNITION_H
#define PAGEWELL_PAGE_RECOGNITION_H

#include "core/PageSource.h"
#include "core/TextRecognition.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pagewell {

// What the recogniser needs of a page: its picture, how the page shows it, its resolution.
struct TRecognitionJob
{
    TPageSource Source;
    int32_t Orientation = 1;
    // 0xBBGGRR, the colour transparency is composited over.
    uint32_t Background = 0xFFFFFF;
    double DpiX = 0;
    double DpiY = 0;
};

// A page's recognition, its words in the pixels of its upright picture, Width x Height.
struct TPageText : TRecognition
{
    uint32_t Width = 0;
    uint32_t Height = 0;
};

// Recognises the pages on threads of its own, one recogniser each, while the conversion goes
// on; pages are taken in their order, so the answer the conversion waits for comes first.
// What a page gives does not depend on the number of threads.
class TPageRecognition
{
  public:
    TPageRecognition(std::string languages, size_t threads, std::vector<TRecognitionJob> jobs);
    // Cancels what is still being recognised and waits for the threads.
    ~TPageRecognition();
    TPageRecognition(const TPageRecognition&) = delete;
    TPageRecognition& operator=(const TPageRecognition&) = delete;

    // Page `index`'s text, once recognised. stopRequested is asked every tenth of a second
    // while waiting; when it says yes, recognition is cancelled and the text is Cancelled.
    TPageText Take(size_t index, const std::function<bool()>& stopRequested);
    void Cancel();

  private:
    void work();
    TPageText recognize(TTextRecognizer& recognizer, const TRecognitionJob& job);

    std::string m_Languages;
    std::vector<TRecognitionJob> m_Jobs;
    std::atomic<size_t> m_Next{0};
    std::atomic<bool> m_Cancelled{false};
    std::mutex m_Mutex;
    std::condition_variable m_Done;
    std::vector<std::optional<TPageText>> m_Texts;
    std::vector<std::thread> m_Threads;
};

} // namespace pagewell

#endif
