#ifndef PAGEWELL_CHECK_FOR_NEW_VERSION_PROCESS_H
#define PAGEWELL_CHECK_FOR_NEW_VERSION_PROCESS_H

#include <QByteArray>
#include <QString>
#include <QThread>

#include <memory>
#include <optional>

namespace pagewell {

class THttpClient;

// What the update check asks of the window; each step runs on the window's thread.
class TUpdateCheckWindow
{
  public:
    virtual ~TUpdateCheckWindow() = default;

    // A video tutorial exists: the tutorial button and menu item become visible.
    virtual void ShowTutorialControls() = 0;
    // A newer version exists: ask the user with `message` whether to upgrade now, and act on
    // the answer.
    virtual void AskToUpgrade(const QString& message) = 0;
};

// A version number written with "." as the decimal separator, whatever the locale, rounded to
// single precision. Surrounding spaces are allowed; nothing for any other text, including a
// decimal comma, and for a value out of single precision's range.
std::optional<float> ParseVersionNumber(const QByteArray& text);

// `value` with two decimals and "." as the separator; the integer part is left out when it is
// 0 (".90"). Halves round away from zero.
QString FormatVersionNumber(float value);

// The upgrade question for the server's `answer` when it names a higher version than
// `appVersion`; nothing when it does not or either is not a number.
std::optional<QString> UpgradeMessage(const QString& appVersion, const QByteArray& answer);

// Asks the maker's web server, once, whether a video tutorial exists and whether a newer version
// is out, and tells the window. Every failure (network, status, an answer that is not a number)
// is silent. An interruption request cancels the request in progress and skips the remaining
// steps, so the thread ends soon.
class TCheckForNewVersionProcess : public QThread
{
    Q_OBJECT

  public:
    // `serverAddress` is the scheme and host the request paths are appended to, such as
    // "http://www.example.org". `window` owns the steps' thread; it must outlive the run.
    TCheckForNewVersionProcess(const QString& serverAddress, const QString& appVersion,
                               QObject* window, TUpdateCheckWindow& steps,
                               std::unique_ptr<THttpClient> client);
    ~TCheckForNewVersionProcess() override;

  protected:
    void run() override;

  private:
    std::optional<QByteArray> ask(const char* path);

    const QString m_ServerAddress;
    const QString m_AppVersion;
    QObject* m_Window;
    TUpdateCheckWindow& m_Steps;
    std::unique_ptr<THttpClient> m_Client;
};

} // namespace pagewell

#endif
