// The update check: what it sends, how it reads the answers whatever the locale, which window
// steps follow, and that failures and a stop request end it quietly.
#include "workers/CheckForNewVersionProcess.h"

#include "platform/HttpClient.h"
#include "support/LoopbackHttpServer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <clocale>
#include <locale>

using namespace pagewell;
using namespace pagewell::test;

namespace {

// Each check sends the tutorial request first and the version request second; the tests expect
// both, in that order, even when the first one fails.
const QByteArray TutorialPath = "/requests/getytvideoid.php";
const QByteArray VersionPath = "/requests/checkversionid.php";

// Records the steps and checks that they run on the window's thread.
class TRecordingWindow final : public QObject, public TUpdateCheckWindow
{
  public:
    // Counts ShowTutorialControls calls; Questions keeps each upgrade message text in arrival
    // order.
    int TutorialShown = 0;
    QStringList Questions;
    // Latches: once any step runs off the window's thread it stays true, and runCheck fails on it.
    bool OffThread = false;

    void ShowTutorialControls() override
    {
        noteThread();
        ++TutorialShown;
    }
    void AskToUpgrade(const QString& message) override
    {
        noteThread();
        Questions.append(message);
    }

  private:
    // thread() is the thread that created the window, here the test's main thread, so a step run
    // from the worker thread itself sets the flag.
    void noteThread() { OffThread = OffThread || QThread::currentThread() != thread(); }
};

// Runs one check against `server` and waits for its end.
void runCheck(TRecordingWindow& window, const QString& server, const QString& appVersion)
{
    TCheckForNewVersionProcess worker(server, appVersion, &window, window,
                                      std::make_unique<TCurlHttpClient>());
    // The spy is made before start so a quick finish cannot be missed.
    QSignalSpy finished(&worker, &QThread::finished);
    worker.start();
    // QSignalSpy::wait runs an event loop while waiting; the later wait makes sure the thread has
    // returned before the worker is destroyed at the end of this scope.
    QVERIFY(finished.wait(30000));
    QVERIFY(worker.wait(5000));
    QVERIFY(!window.OffThread);
}

// For "1.30" this gives "A newer Pagewell is available!\r\nVersion number: 1.30\r\n\r\nWould you
// like to upgrade now?".
QString upgradeQuestion(const QString& shownVersion)
{
    return QStringLiteral("A newer Pagewell is available!\r\nVersion number: ") + shownVersion +
           QStringLiteral("\r\n\r\nWould you like to upgrade now?");
}

// Numbers in the German way: "," before the decimals, "." between thousands.
struct TCommaNumbers : std::numpunct<char>
{
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // "\3" groups digits in threes, so a stream under this facet would write 12345.5 as
    // "12.345,5".
    std::string do_grouping() const override { return "\3"; }
};

// Puts the whole process under a decimal-comma locale for its lifetime: the C locale (when
// the system has a German one), the C++ global locale and Qt's default.
class TDecimalCommaLocale
{
  public:
    // Members initialise in declaration order: the C locale name is read first, and
    // std::locale::global returns the global locale it replaces, so both old values are kept for
    // the destructor. The new global locale has no name, so setting it leaves the C locale alone.
    TDecimalCommaLocale()
        : m_CLocale(std::setlocale(LC_ALL, nullptr)),
          m_CppLocale(std::locale::global(std::locale(std::locale::classic(), new TCommaNumbers))),
          m_QtLocale(QLocale())
    {
        // Systems spell the German locale differently; the first spelling that exists wins, and if
        // none does the C locale stays as it was.
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
            if (std::setlocale(LC_ALL, name) != nullptr) {
                m_SystemLocale = true;
                break;
            }
        }
        // Qt's default is switched whether or not the system has a German locale.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    ~TDecimalCommaLocale()
    {
        std::setlocale(LC_ALL, m_CLocale.c_str());
        std::locale::global(m_CppLocale);
        QLocale::setDefault(m_QtLocale);
    }
    bool SystemLocale() const { return m_SystemLocale; }

  private:
    std::string m_CLocale;
    std::locale m_CppLocale;
    QLocale m_QtLocale;
    // Stays false when none of the German names could be set.
    bool m_SystemLocale = false;
};

} // namespace

class CheckForNewVersionProcessTest : public QObject
{
    Q_OBJECT

  private slots:
    // Runs once, before any test slot.
    void initTestCase()
    {
        // The requests go straight to the local server whatever proxy the environment names.
        qputenv("no_proxy", "127.0.0.1");
        qputenv("NO_PROXY", "127.0.0.1");
    }

    void bothRequestsAsTheServerExpectsThem()
    {
        TLoopbackHttpServer server;
        // Both answers are "false", so no step follows and the test looks only at the requests.
        server.Respond(TutorialPath, {200, "false"});
        server.Respond(VersionPath, {200, "false"});
        TRecordingWindow window;
        runCheck(window, server.Address(), QStringLiteral("1.2"));

        const QList<TRecordedRequest> requests = server.Requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].Path, TutorialPath);
        QCOMPARE(requests[1].Path, VersionPath);
        for (const TRecordedRequest& request : requests) {
            QCOMPARE(request.Method, QByteArray("POST"));
            QCOMPARE(request.Protocol, QByteArray("HTTP/1.0"));
            QCOMPARE(request.Headers.value("user-agent"),
                     QByteArray("Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)"));
            QCOMPARE(request.Headers.value("content-type"),
                     QByteArray("application/x-www-form-urlencoded"));
            QCOMPARE(request.Headers.value("accept"), QByteArray("text/html, */*"));
            // "product_id=14" is 13 bytes long, matching the body checked below.
            QCOMPARE(request.Headers.value("content-length"), QByteArray("13"));
            QCOMPARE(request.Body, QByteArray("product_id=14"));
        }
    }

    // From these rows: any success other than exactly "false" (case counts) shows the tutorial; a
    // question comes only when the answer parses and is greater than the installed version, shown
    // with two decimals and no zero before the point; any non-200 status, redirects included, is a
    // failure with no step.
    void answers_data()
    {
        QTest::addColumn<int>("tutorialStatus");
        QTest::addColumn<QByteArray>("tutorialAnswer");
        QTest::addColumn<int>("versionStatus");
        QTest::addColumn<QByteArray>("versionAnswer");
        QTest::addColumn<QString>("appVersion");
        QTest::addColumn<int>("tutorialShown");
        // The version as the question shows it; empty for no question.
        QTest::addColumn<QString>("shownVersion");

        QTest::newRow("no tutorial, no version")
            << 200 << QByteArray("false") << 200 << QByteArray("false") << "1.2" << 0 << "";
        QTest::newRow("False is not false")
            << 200 << QByteArray("False") << 200 << QByteArray("false") << "1.2" << 1 << "";
        QTest::newRow("a video") << 200 << QByteArray("pagewell-intro") << 200 << QByteArray("1.2")
                                 << "1.2" << 1 << "";
        QTest::newRow("newer") << 200 << QByteArray("false") << 200 << QByteArray("1.3") << "1.2"
                               << 0 << "1.30";
        QTest::newRow("equal is not newer")
            << 200 << QByteArray("false") << 200 << QByteArray("1.2") << "1.2" << 0 << "";
        QTest::newRow("older is not newer")
            << 200 << QByteArray("false") << 200 << QByteArray("1.1") << "1.2" << 0 << "";
        // 0.9 against 0.5 is newer, and 0.9 is shown as ".90".
        QTest::newRow("below one")
            << 200 << QByteArray("false") << 200 << QByteArray("0.9") << "0.5" << 0 << ".90";
        QTest::newRow("decimal comma answer")
            << 200 << QByteArray("false") << 200 << QByteArray("1,3") << "1.2" << 0 << "";
        QTest::newRow("installed version not a number")
            << 200 << QByteArray("false") << 200 << QByteArray("1.3") << "beta" << 0 << "";
        QTest::newRow("answer not a number")
            << 200 << QByteArray("false") << 200 << QByteArray("<html>") << "1.2" << 0 << "";
        QTest::newRow("server errors")
            << 500 << QByteArray("oops") << 500 << QByteArray("9.9") << "1.2" << 0 << "";
        // The tutorial request fails with 500, yet the version request is still sent, and "2"
        // becomes "2.00".
        QTest::newRow("first fails, second still asked")
            << 500 << QByteArray("yes") << 200 << QByteArray("2") << "1.2" << 0 << "2.00";
        QTest::newRow("a redirection is a failure")
            << 302 << QByteArray("yes") << 301 << QByteArray("9.9") << "1.2" << 0 << "";
    }

    void answers()
    {
        QFETCH(int, tutorialStatus);
        QFETCH(QByteArray, tutorialAnswer);
        QFETCH(int, versionStatus);
        QFETCH(QByteArray, versionAnswer);
        QFETCH(QString, appVersion);
        QFETCH(int, tutorialShown);
        QFETCH(QString, shownVersion);

        TLoopbackHttpServer server;
        server.Respond(TutorialPath, {tutorialStatus, tutorialAnswer});
        server.Respond(VersionPath, {versionStatus, versionAnswer});
        TRecordingWindow window;
        runCheck(window, server.Address(), appVersion);

        // Both paths are requested in every row, failures included.
        QCOMPARE(server.Paths(), (QList<QByteArray>{TutorialPath, VersionPath}));
        QCOMPARE(window.TutorialShown, tutorialShown);
        const QStringList expected =
            shownVersion.isEmpty() ? QStringList() : QStringList{upgradeQuestion(shownVersion)};
        QCOMPARE(window.Questions, expected);
    }

    void answersUnderADecimalCommaLocale()
    {
        // Lives to the end of the test, so every case below runs under the comma locale.
        const TDecimalCommaLocale locale;
        if (!locale.SystemLocale()) {
            qInfo("No German system locale; the C++ and Qt locales use the comma alone");
        }
        // Parsing ignores the locale: "1.3" still reads as 1.3, while a comma in either the answer
        // or the installed version yields no question.
        const std::vector<std::tuple<QByteArray, QString, QStringList>> cases = {
            {"1.3", "1.2", {upgradeQuestion(QStringLiteral("1.30"))}},
            {"0.9", "0.5", {upgradeQuestion(QStringLiteral(".90"))}},
            {"1,3", "1.2", {}},
            {"1.3", "1,2", {}},
        };
        for (const auto& [answer, appVersion, questions] : cases) {
            TLoopbackHttpServer server;
            server.Respond(TutorialPath, {200, "false"});
            server.Respond(VersionPath, {200, answer});
            TRecordingWindow window;
            runCheck(window, server.Address(), appVersion);
            QCOMPARE(window.Questions, questions);
        }
    }

    void nobodyListening()
    {
        TRecordingWindow window;
        QElapsedTimer clock;
        clock.start();
        // Nobody listens at this address; the check must end within 5 s with no step.
        runCheck(window, ClosedLoopbackAddress(), QStringLiteral("1.2"));
        QCOMPARE(window.TutorialShown, 0);
        QVERIFY(window.Questions.isEmpty());
        QVERIFY(clock.elapsed() < 5000);
    }

    void aStopRequestEndsAHangingRequest()
    {
        TLoopbackHttpServer server;
        server.Respond(TutorialPath, {200, "yes", true});
        server.Respond(VersionPath, {200, "9.9"});
        TRecordingWindow window;
        TCheckForNewVersionProcess worker(server.Address(), QStringLiteral("1.2"), &window, window,
                                          std::make_unique<TCurlHttpClient>());
        QSignalSpy finished(&worker, &QThread::finished);
        worker.start();
        // Waits until the first request has reached the server, so the stop request lands while it
        // is still open.
        QTRY_COMPARE(server.Requests().size(), 1);
        QElapsedTimer clock;
        clock.start();
        // This only sets the thread's interruption flag; the worker has to notice it during the
        // open request.
        worker.requestInterruption();
        QVERIFY(finished.wait(5000));
        QVERIFY(worker.wait(1000));
        // Timed from the stop request, not from the start of the check.
        QVERIFY2(clock.elapsed() < 3000, "the request should end at once");
        // Stopped: neither the second request nor any step.
        QCOMPARE(server.Requests().size(), 1);
        QCOMPARE(window.TutorialShown, 0);
        QVERIFY(window.Questions.isEmpty());
    }

    // The rows show a strict parse: spaces around are accepted but a trailing line end is not;
    // exponents are read, hexadecimal, inf and nan are not; 1e39 is above the largest float (about
    // 3.4e38) and is rejected.
    void versionNumbers_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("isNumber");
        QTest::addColumn<float>("value");
        QTest::newRow("point") << QByteArray("1.3") << true << 1.3f;
        QTest::newRow("whole") << QByteArray("2") << true << 2.0f;
        QTest::newRow("spaces around") << QByteArray(" 1.5 ") << true << 1.5f;
        QTest::newRow("leading point") << QByteArray(".5") << true << 0.5f;
        QTest::newRow("exponent") << QByteArray("1.5e1") << true << 15.0f;
        QTest::newRow("signed") << QByteArray("-1.5") << true << -1.5f;
        QTest::newRow("comma") << QByteArray("1,3") << false << 0.0f;
        QTest::newRow("two points") << QByteArray("1.2.3") << false << 0.0f;
        QTest::newRow("empty") << QByteArray("") << false << 0.0f;
        QTest::newRow("point alone") << QByteArray(".") << false << 0.0f;
        QTest::newRow("line end") << QByteArray("1.3\n") << false << 0.0f;
        QTest::newRow("infinity") << QByteArray("inf") << false << 0.0f;
        QTest::newRow("not a number") << QByteArray("nan") << false << 0.0f;
        QTest::newRow("hexadecimal") << QByteArray("0x1p3") << false << 0.0f;
        QTest::newRow("beyond single precision") << QByteArray("1e39") << false << 0.0f;
    }

    void versionNumbers()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, isNumber);
        QFETCH(float, value);
        // An empty optional means the text is not a version number.
        const std::optional<float> parsed = ParseVersionNumber(text);
        QCOMPARE(parsed.has_value(), isNumber);
        if (isNumber) {
            // QCOMPARE on floats compares with a relative tolerance, so 1.3f matches the parsed
            // value without being bit-identical.
            QCOMPARE(*parsed, value);
        }
    }

    // Two decimals, rounding half away from zero, no zero before the point, and no grouping of
    // thousands.
    void shownVersions_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("two decimals") << 1.3f << "1.30";
        QTest::newRow("no integer digit below one") << 0.9f << ".90";
        QTest::newRow("zero") << 0.0f << ".00";
        // 2.345678 rounds to 2.35 at two decimals.
        QTest::newRow("rounded") << 2.345678f << "2.35";
        // 1.125 is exact in binary: a true half, which goes away from zero.
        QTest::newRow("half up") << 1.125f << "1.13";
        // The sign stays in front when the leading zero is dropped.
        QTest::newRow("negative") << -0.9f << "-.90";
        QTest::newRow("many digits") << 12345.5f << "12345.50";
    }

    void shownVersions()
    {
        QFETCH(float, value);
        QFETCH(QString, shown);
        QCOMPARE(FormatVersionNumber(value), shown);
    }
};

// Creates the application object and runs every private slot; each _data slot supplies the rows
// for the test of the same name.
QTEST_MAIN(CheckForNewVersionProcessTest)
#include "CheckForNewVersionProcessTest.moc"
