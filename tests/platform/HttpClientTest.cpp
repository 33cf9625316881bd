// The HTTP client of the update check: the form body, success and failure, and its limits.
#include "platform/HttpClient.h"

#include "support/LoopbackHttpServer.h"

#include <QElapsedTimer>
#include <QTest>

using namespace pagewell;
using namespace pagewell::test;

class HttpClientTest : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase()
    {
        // The client must reach the loopback server directly, not through a proxy named in the
        // environment. Both spellings are set so that whichever one the client reads excludes
        // 127.0.0.1.
        qputenv("no_proxy", "127.0.0.1");
        qputenv("NO_PROXY", "127.0.0.1");
    }

    void formBody_data()
    {
        QTest::addColumn<QStringList>("namesAndValues");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("one field")
            << QStringList{"product_id", "14"} << QByteArray("product_id=14");
        QTest::newRow("none") << QStringList{} << QByteArray();
        // Spaces become '+'. The characters '&' and '=' become %26 and %3D. The letter é is
        // written as its UTF-8 bytes C3 A9, and '~' becomes %7E, while '*', '-', '.' and '_' pass
        // through unchanged.
        QTest::newRow("reserved characters")
            << QStringList{"a b", "x&y=z", QStringLiteral("\u00E9"), "~*-._"}
            << QByteArray("a+b=x%26y%3Dz&%C3%A9=%7E*-._");
    }

    void formBody()
    {
        QFETCH(QStringList, namesAndValues);
        QFETCH(QByteArray, body);
        THttpFormFields fields;
        // The list is read as name, value pairs. An odd trailing name is dropped, and the empty
        // row gives no fields and so an empty body.
        for (qsizetype i = 0; i + 1 < namesAndValues.size(); i += 2) {
            fields.emplace_back(namesAndValues[i], namesAndValues[i + 1]);
        }
        QCOMPARE(UrlEncodedForm(fields), body);
    }

    void answers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("hasBody");
        QTest::newRow("ok") << 200 << QByteArray("1.3") << true;
        // A 204 with an empty body still counts as an answer: has_value is true and the value is
        // empty, unlike the failure rows, which give no value at all.
        QTest::newRow("no content") << 204 << QByteArray() << true;
        QTest::newRow("not found") << 404 << QByteArray("missing") << false;
        QTest::newRow("server error") << 500 << QByteArray("1.3") << false;
        QTest::newRow("moved") << 302 << QByteArray("elsewhere") << false;
        // This body is 2000 bytes, twice the MaxBodyBytes of 1000 set below, so a 200 status alone
        // is not enough for an answer.
        QTest::newRow("body over the limit") << 200 << QByteArray(2000, 'x') << false;
    }

    void answers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(bool, hasBody);
        TLoopbackHttpServer server;
        server.Respond("/ask", {status, answer});
        TCurlHttpClient::TLimits limits;
        limits.MaxBodyBytes = 1000;
        TCurlHttpClient client(limits);
        const std::optional<QByteArray> body =
            client.PostForm(server.Address() + QStringLiteral("/ask"), {{"q", "1"}});
        QCOMPARE(body.has_value(), hasBody);
        if (hasBody) {
            QCOMPARE(*body, answer);
        }
        // Exactly one request reaches the server for every row, so neither an error status nor a
        // 302 leads the client to ask again.
        QCOMPARE(server.Requests().size(), 1);
    }

    void aSilentServerIsGivenUpWithinTheTimeLimit()
    {
        TLoopbackHttpServer server;
        // The server reads the request and never answers, so only the client's limits can end the
        // call.
        server.Respond("/ask", {200, "late", true});
        TCurlHttpClient::TLimits limits;
        limits.ConnectMs = 300;
        limits.TotalMs = 500;
        TCurlHttpClient client(limits);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!client.PostForm(server.Address() + QStringLiteral("/ask"), {}).has_value());
        // Without the time limit, the call would wait for the server's destructor, which only runs
        // after the call returns. The 3000 ms bound leaves room for a slow machine.
        QVERIFY2(clock.elapsed() < 3000, "the time limit should end the request");
    }

    void aCancelledRequestGivesNothing()
    {
        TLoopbackHttpServer server;
        server.Respond("/ask", {200, "late", true});
        TCurlHttpClient client;
        QElapsedTimer clock;
        clock.start();
        // The third argument is a cancel check that turns true after 200 ms. The request must then
        // end with no value instead of waiting for the hanging server.
        QVERIFY(!client
                     .PostForm(server.Address() + QStringLiteral("/ask"), {},
                               [&clock] { return clock.elapsed() > 200; })
                     .has_value());
        QVERIFY2(clock.elapsed() < 3000, "cancelling should end the request");
    }
};

QTEST_MAIN(HttpClientTest)
#include "HttpClientTest.moc"
