#ifndef PAGEWELL_HTTP_CLIENT_H
#define PAGEWELL_HTTP_CLIENT_H

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace pagewell {

// Form fields in order: name and value, both plain text.
using THttpFormFields = std::vector<std::pair<QString, QString>>;

// The fields as one "application/x-www-form-urlencoded" body: each name and value
// percent-encoded as UTF-8 (a space as "+"), "=" between them, "&" between fields, no line end.
QByteArray UrlEncodedForm(const THttpFormFields& fields);

// What the update check needs from HTTP: post a form, get the answer's body.
class THttpClient
{
  public:
    virtual ~THttpClient() = default;

    // Sent with every later request.
    virtual void SetUserAgent(const QString& userAgent) = 0;

    // Posts `fields` URL-encoded to `url` and returns the response body. Nothing on any
    // failure: no connection, a time limit passed, an answer whose status is not 2xx, or
    // `cancelled` turning true while the request runs. Blocks the calling thread; one client
    // serves one thread at a time.
    virtual std::optional<QByteArray> PostForm(const QString& url, const THttpFormFields& fields,
                                               const std::function<bool()>& cancelled = {}) = 0;
};

// The HTTP client on libcurl. It speaks HTTP/1.0 exactly, sends "Accept: text/html, */*",
// follows no redirections and keeps each request within a time limit.
class TCurlHttpClient final : public THttpClient
{
  public:
    struct TLimits
    {
        long ConnectMs = 10000;
        long TotalMs = 20000;
        // A longer body is a failure.
        qsizetype MaxBodyBytes = 1 << 20;
    };

    TCurlHttpClient();
    explicit TCurlHttpClient(const TLimits& limits);

    void SetUserAgent(const QString& userAgent) override;
    std::optional<QByteArray> PostForm(const QString& url, const THttpFormFields& fields,
                                       const std::function<bool()>& cancelled = {}) override;

  private:
    TLimits m_Limits;
    QByteArray m_UserAgent;
};

} // namespace pagewell

#endif
