/*
 * Checks for a tutorial and a newer version on a worker thread. run makes two form posts to the
 * server through ask. When the first answer is anything but "false", it shows the tutorial
 * controls. When the second names a higher number than the installed one, it asks the user to
 * upgrade. ParseVersionNumber, FormatVersionNumber and UpgradeMessage turn the server's text into
 * that comparison and the question. The interruption flag is checked before each request, passed
 * into the request and checked again before each window step, so a stopped thread leaves the
 * window alone.
 */
#include "workers/CheckForNewVersionProcess.h"

#include "platform/HttpClient.h"
#include "workers/WindowSteps.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace pagewell {

namespace {

// The server knows the product by this number.
const THttpFormFields ProductForm = {{QStringLiteral("product_id"), QStringLiteral("14")}};

// Both paths are appended to the server address; each gets the same product form.
constexpr const char* TutorialPath = "/requests/getytvideoid.php";
constexpr const char* VersionPath = "/requests/checkversionid.php";

// The server's word for "no", exactly so: any other answer to the first question says yes.
constexpr char NoAnswer[] = "false";

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Digits with at most one ".", at least one digit, then an optional exponent. Checked here
// because std::from_chars would also take "inf", "nan" and hexadecimal digits.
bool isDecimalNumber(std::string_view text)
{
    // Counts digits on both sides of the point, so "5." and ".5" pass but "." alone does not.
    size_t i = 0;
    size_t mantissaDigits = 0;
    while (i < text.size() && isDigit(text[i])) {
        ++i;
        ++mantissaDigits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) {
            ++i;
            ++mantissaDigits;
        }
    }
    if (mantissaDigits == 0) {
        return false;
    }
    // The exponent is optional, but "1e" or "1e+" with no digits fails.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        const size_t exponentStart = i;
        while (i < text.size() && isDigit(text[i])) {
            ++i;
        }
        if (i == exponentStart) {
            return false;
        }
    }
    // Anything left over, such as "1.2b" or a tab or newline, rejects the text.
    return i == text.size();
}

} // namespace

std::optional<float> ParseVersionNumber(const QByteArray& text)
{
    std::string_view number(text.constData(), static_cast<size_t>(text.size()));
    // Only spaces are trimmed, so " 2.5\n" is not a number.
    while (!number.empty() && number.front() == ' ') {
        number.remove_prefix(1);
    }
    while (!number.empty() && number.back() == ' ') {
        number.remove_suffix(1);
    }
    // One leading sign is taken here, because isDecimalNumber accepts none.
    bool negative = false;
    if (!number.empty() && (number.front() == '+' || number.front() == '-')) {
        negative = number.front() == '-';
        number.remove_prefix(1);
    }
    if (!isDecimalNumber(number)) {
        return std::nullopt;
    }
    double value = 0.0;
    // std::from_chars reads "." as the separator whatever the locale.
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // Rejects values above float's range, such as "1e39". Tiny values such as "1e-50" pass and
    // become 0.
    if (error != std::errc() || end != number.data() + number.size() ||
        value > static_cast<double>(std::numeric_limits<float>::max())) {
        return std::nullopt;
    }
    return static_cast<float>(negative ? -value : value);
}

QString FormatVersionNumber(float value)
{
    // A float has at most 24 significant bits, so the product is exact and rounding it
    // rounds the number itself.
    const double hundredths = std::round(static_cast<double>(value) * 100.0);
    // Example: 0.9f gives 90 hundredths, so whole is 0 and fraction is 90, giving ".90". And
    // -0.001 rounds to -0, which is not below 0, so it gives ".00" with no sign.
    const double magnitude = std::fabs(hundredths);
    if (magnitude >= 1e15) {
        // Very large values are formatted directly instead of through the integer split.
        return QString::number(static_cast<double>(value), 'f', 2);
    }
    const auto whole = static_cast<int64_t>(magnitude) / 100;
    const auto fraction = static_cast<int64_t>(magnitude) % 100;
    QString text = hundredths < 0 ? QStringLiteral("-") : QString();
    if (whole != 0) {
        text += QString::number(whole);
    }
    text += u'.' + QStringLiteral("%1").arg(fraction, 2, 10, QLatin1Char('0'));
    return text;
}

std::optional<QString> UpgradeMessage(const QString& appVersion, const QByteArray& answer)
{
    // The installed version is parsed by the same rules as the server's answer.
    const std::optional<float> installed = ParseVersionNumber(appVersion.toUtf8());
    const std::optional<float> offered = ParseVersionNumber(answer);
    // Equal versions give nothing, as do an older server version and text that is not a number.
    if (!installed || !offered || !(*installed < *offered)) {
        return std::nullopt;
    }
    return QStringLiteral("A newer Pagewell is available!\r\n") +
           QStringLiteral("Version number: ") + FormatVersionNumber(*offered) +
           QStringLiteral("\r\n\r\n") + QStringLiteral("Would you like to upgrade now?");
}

TCheckForNewVersionProcess::TCheckForNewVersionProcess(const QString& serverAddress,
                                                       const QString& appVersion, QObject* window,
                                                       TUpdateCheckWindow& steps,
                                                       std::unique_ptr<THttpClient> client)
    : m_ServerAddress(serverAddress), m_AppVersion(appVersion), m_Window(window), m_Steps(steps),
      m_Client(std::move(client))
{
}

TCheckForNewVersionProcess::~TCheckForNewVersionProcess() = default;

// Once interrupted, no request is made. The lambda lets the client check the flag while a request
// is in progress.
std::optional<QByteArray> TCheckForNewVersionProcess::ask(const char* path)
{
    if (isInterruptionRequested()) {
        return std::nullopt;
    }
    return m_Client->PostForm(m_ServerAddress + QLatin1String(path), ProductForm,
                              [this] { return isInterruptionRequested(); });
}

void TCheckForNewVersionProcess::run()
{
    m_Client->SetUserAgent(QStringLiteral("Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)"));

    // A failed first request does not keep the second one from being made.
    const std::optional<QByteArray> tutorial = ask(TutorialPath);
    // Any answer other than exactly "false" counts as yes, even an empty body. A failed request
    // gives nothing and shows nothing.
    if (tutorial && *tutorial != NoAnswer && !isInterruptionRequested()) {
        RunOnWindowThread(m_Window, [this] { m_Steps.ShowTutorialControls(); });
    }

    const std::optional<QByteArray> version = ask(VersionPath);
    // "false" here means the server names no version, so the check ends.
    if (!version || *version == NoAnswer) {
        return;
    }
    const std::optional<QString> message = UpgradeMessage(m_AppVersion, *version);
    // Checked again so that a thread told to stop does not open the question.
    if (message && !isInterruptionRequested()) {
        RunOnWindowThread(m_Window, [this, &message] { m_Steps.AskToUpgrade(*message); });
    }
}

} // namespace pagewell
