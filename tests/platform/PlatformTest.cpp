// The platform services: the settings the installer records, the single-instance lock with
// its hand-over, shell addresses, and a real message box.
#include "platform/RegistryAccess.h"
#include "platform/Shell.h"
#include "platform/SingleInstance.h"
#include "platform/UserDialogs.h"
#include "platform/UserSettings.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using namespace pagewell;

namespace {

// Writes <folder>/Corvanta/<product>.ini with the given body.
void writeSettings(const QString& folder, const QString& product, const QByteArray& body)
{
    // QVERIFY returns only from this helper. A failed open therefore leaves the calling test
    // running, and it then fails on its own comparisons.
    QDir().mkpath(folder + QStringLiteral("/Corvanta"));
    QFile file(folder + QStringLiteral("/Corvanta/") + product + QStringLiteral(".ini"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(body);
}

} // namespace

class PlatformTest : public QObject
{
    Q_OBJECT

  private slots:
    void settingsValues_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("website");
        QTest::newRow("both") << QByteArray("[General]\nVersion=1.2\nWebsite=http://x.example/\n")
                              << "1.2"
                              << "http://x.example/";
        QTest::newRow("missing website") << QByteArray("[General]\nVersion=1.2\n") << "1.2"
                                         << "";
        // An unquoted comma makes QSettings read the value as a list, and the empty expected
        // version shows that a list is not taken as a version.
        QTest::newRow("version is a list")
            << QByteArray("[General]\nVersion=1, 2\nWebsite=http://x.example/\n") << ""
            << "http://x.example/";
        QTest::newRow("empty file") << QByteArray() << ""
                                    << "";
        // Only keys in [General] count. The same key under another section reads as empty.
        QTest::newRow("other section") << QByteArray("[Other]\nVersion=1.2\n") << ""
                                       << "";
    }

    void settingsValues()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, version);
        QFETCH(QString, website);
        QTemporaryDir folder;
        // A product name per row keeps Qt's settings cache out of the way.
        const QString product = QStringLiteral("Product") + QTest::currentDataTag();
        writeSettings(folder.path(), product, body);
        // The folder is set after the file is written, so the first read of this product finds the
        // file already in place.
        SetSystemSettingsFolder(folder.path());
        QCOMPARE(GetRegistryVersion(product), version);
        QCOMPARE(GetRegistryWebsite(product), website);
    }

    void missingSettingsReadAsEmpty()
    {
        QTemporaryDir folder;
        SetSystemSettingsFolder(folder.path());
        // A product with no file at all reads as empty strings rather than failing.
        QCOMPARE(GetRegistryVersion(QStringLiteral("Nothing")), QString());
        QCOMPARE(GetRegistryWebsite(QStringLiteral("Nothing")), QString());
    }

    void settingsFolderBesideTheProgram()
    {
        QTemporaryDir root;
        QDir().mkpath(root.path() + QStringLiteral("/bin"));
        const QString bin = root.path() + QStringLiteral("/bin");
        // The folder is looked for at the program folder's parent plus /etc/xdg. For root/bin that
        // is root/etc/xdg, which only counts once it holds Corvanta/Pagewell.ini.
        QCOMPARE(SystemSettingsFolderFor(bin, QStringLiteral("Pagewell")), QString());
        writeSettings(root.path() + QStringLiteral("/etc/xdg"), QStringLiteral("Pagewell"),
                      "[General]\nVersion=1.0\n");
        QCOMPARE(SystemSettingsFolderFor(bin, QStringLiteral("Pagewell")),
                 root.path() + QStringLiteral("/etc/xdg"));
    }

    void userChoicesAreKeptApartFromTheSystemFile()
    {
        QTemporaryDir system;
        QTemporaryDir user;
        writeSettings(system.path(), QStringLiteral("Pagewell"),
                      "[General]\nVersion=1.2\n[Output]\nThumbnails=true\n");
        SetSystemSettingsFolder(system.path());
        SetUserSettingsFolder(user.path());

        // No user value reads through to the installer's file.
        QCOMPARE(ReadUserSetting(QStringLiteral("Output/Thumbnails"), false), QVariant(false));
        // The write lands under the user folder, as checked two lines down, while the system
        // file's Version stays readable and unchanged.
        WriteUserSetting(QStringLiteral("Output/Thumbnails"), true);
        QCOMPARE(ReadUserSetting(QStringLiteral("Output/Thumbnails")).toBool(), true);
        QVERIFY(QFileInfo(user.path() + QStringLiteral("/Corvanta/Pagewell.ini")).isFile());
        QCOMPARE(GetRegistryVersion(QStringLiteral("Pagewell")), QStringLiteral("1.2"));

        // Another folder is another user: nothing carries over.
        QTemporaryDir other;
        SetUserSettingsFolder(other.path());
        // With no value and no default given, the read returns an invalid QVariant, not false.
        QVERIFY(!ReadUserSetting(QStringLiteral("Output/Thumbnails")).isValid());
    }

    void secondInstanceIsRefusedAndHandsOverItsNames()
    {
        QTemporaryDir folder;
        // Both instances share a name and a folder, so the second one contends for the lock the
        // first one holds.
        TSingleInstance first(QStringLiteral("Pagewell"), folder.path());
        QVERIFY(first.TryAcquire());
        TSingleInstance second(QStringLiteral("Pagewell"), folder.path());
        QVERIFY(!second.TryAcquire());

        QSignalSpy received(&first, &TSingleInstance::NamesReceived);
        // A space and non-ASCII letters check that the names survive the hand-over unchanged.
        const QStringList names = {QStringLiteral("/pictures/a.png"),
                                   QStringLiteral("/pictures/Ünïcode folder")};
        // The sender waits for the receiver, which needs this thread's event loop; in real use
        // the two are separate processes.
        std::atomic<bool> handedOver{false};
        // handedOver is written on the sender thread and read only after join, which orders the
        // two.
        std::thread sender([&] { handedOver = second.HandOver(names); });
        // QTRY_COMPARE keeps spinning this thread's event loop until the signal arrives or its
        // timeout passes. That lets the receiving side run while the sender waits.
        QTRY_COMPARE(received.count(), 1);
        sender.join();
        QVERIFY(handedOver);
        QCOMPARE(received.at(0).at(0).toStringList(), names);
    }

    void handOverWithoutARunningInstanceFails()
    {
        QTemporaryDir folder;
        const TSingleInstance lonely(QStringLiteral("Pagewell"), folder.path());
        // No instance in this folder has acquired the lock, so the hand-over has no one to reach
        // and must report failure.
        QVERIFY(!lonely.HandOver({QStringLiteral("/a.png")}));
    }

    void aCrashedInstanceDoesNotBlockTheNextStart()
    {
        QTemporaryDir folder;
        const QString lockName = folder.path() + QStringLiteral("/Pagewell.lock");
        // The child locks <folder>/Pagewell.lock, the file this test expects TSingleInstance to
        // contend for. _exit skips destructors, so the QLockFile is never unlocked and the file
        // outlives its process.
        const pid_t child = ::fork();
        if (child == 0) {
            // Takes the lock and dies without releasing it, as a crash would.
            QLockFile lock(lockName);
            ::_exit(lock.tryLock(0) ? 0 : 1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // Exit status 0 means the child really did take the lock before dying.
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        QVERIFY(QFile::exists(lockName));

        TSingleInstance next(QStringLiteral("Pagewell"), folder.path());
        QVERIFY(next.TryAcquire());
    }

    void shellAddresses()
    {
        // A web address passes through unchanged, and a mailto address keeps its scheme.
        QCOMPARE(ShellAddressUrl(QStringLiteral("http://www.corvanta.example/?social=fb")),
                 QUrl(QStringLiteral("http://www.corvanta.example/?social=fb")));
        QCOMPARE(ShellAddressUrl(QStringLiteral("mailto:feedback@www.corvanta.example")).scheme(),
                 QStringLiteral("mailto"));
        // A plain path becomes a file URL. The space and '#' stay part of the file name instead of
        // starting a fragment.
        const QUrl file = ShellAddressUrl(QStringLiteral("/tmp/out dir/a#1.pdf"));
        QVERIFY(file.isLocalFile());
        QCOMPARE(file.toLocalFile(), QStringLiteral("/tmp/out dir/a#1.pdf"));
    }

    void realMessageBoxShowsTitleTextAndAnswer()
    {
        TQtDialogs dialogs;
        QString title;
        QString text;
        // AskYesNo blocks in the box's own event loop, so this zero-delay timer fires while the
        // box is showing. It finds the box as the active modal widget. A failed QVERIFY here
        // returns only from the lambda.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box != nullptr);
            title = box->windowTitle();
            text = box->text();
            box->button(QMessageBox::No)->click();
        });
        const bool answer = AskYesNo(
            dialogs, nullptr, QStringLiteral("Are you sure you want to\r\nremove selected items?"));
        QVERIFY(!answer);
        QCOMPARE(title, QStringLiteral("Confirm"));
        // The "\r\n" passed in appears as a single "\n" in the box's text, and the No click makes
        // AskYesNo return false.
        QCOMPARE(text, QStringLiteral("Are you sure you want to\nremove selected items?"));

        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box != nullptr);
            title = box->windowTitle();
            box->button(QMessageBox::Ok)->click();
        });
        // With OkCancel buttons, clicking Ok yields true. The Information kind gives the box its
        // title.
        QVERIFY(dialogs.ShowMessage(nullptr, TMessageKind::Information, QStringLiteral("Done"),
                                    TMessageButtons::OkCancel));
        QCOMPARE(title, QStringLiteral("Information"));
    }
};

QTEST_MAIN(PlatformTest)
#include "PlatformTest.moc"
