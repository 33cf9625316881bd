/*
 * Posts a URL-encoded form with libcurl and returns the answer's body. UrlEncodedForm builds the
 * body, and PostForm sets up a fresh easy handle for each request, so no option carries over
 * between calls. During the transfer, appendBody gathers the body into a TTransfer up to a byte
 * cap, and checkCancelled polls the caller's function from libcurl's progress callback. The handle
 * and the header list are freed by their unique_ptr deleters on every return.
 */
#include "platform/HttpClient.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace pagewell {

namespace {

// libcurl's global set-up is not safe to race with other threads; it runs once, before the
// first request of any thread, and is never undone while the program runs.
void initialiseCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlEasyCleanup
{
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyCleanup>;

struct CurlListFree
{
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListFree>;

struct TTransfer
{
    QByteArray Body;
    qsizetype MaxBodyBytes = 0;
    const std::function<bool()>* Cancelled = nullptr;
};

size_t appendBody(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<TTransfer*>(user);
    const size_t bytes = size * count;
    // With a 1 MiB cap, a body of 1,048,000 bytes plus a 1,000-byte chunk gives 1,049,000 >
    // 1,048,576, so the transfer stops.
    if (transfer->Body.size() + static_cast<qsizetype>(bytes) > transfer->MaxBodyBytes) {
        // Anything other than `bytes` makes libcurl end the transfer with an error.
        return 0;
    }
    transfer->Body.append(data, static_cast<qsizetype>(bytes));
    return bytes;
}

int checkCancelled(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // An empty function, the default argument, tests false and never aborts.
    const auto* transfer = static_cast<const TTransfer*>(user);
    // A non-zero answer aborts the transfer.
    return *transfer->Cancelled && (*transfer->Cancelled)() ? 1 : 0;
}

void appendHeader(CurlList& list, const char* header)
{
    // On failure the list is left as it was and the header is silently left out.
    curl_slist* grown = curl_slist_append(list.get(), header);
    if (grown != nullptr) {
        // When the list already has entries, grown is the same head pointer, so it is released
        // first; reset alone would free the list it keeps.
        static_cast<void>(list.release());
        list.reset(grown);
    }
}

} // namespace

QByteArray UrlEncodedForm(const THttpFormFields& fields)
{
    // Letters, digits and "*-._" stay as they are, as browsers encode forms.
    const auto encode = [](const QString& text) {
        // Letters, digits and "-._" are left as they are by default, "*" and the space are
        // excluded from encoding, and "~" is forced into it. So "a b~" becomes "a+b%7E" after the
        // next line.
        QByteArray encoded = text.toUtf8().toPercentEncoding(QByteArray("* "), QByteArray("~"));
        encoded.replace(' ', '+');
        return encoded;
    };
    QByteArray body;
    for (const auto& [name, value] : fields) {
        if (!body.isEmpty()) {
            body += '&';
        }
        // Fields keep their order; {("q","x y"),("n","1")} gives "q=x+y&n=1".
        body += encode(name) + '=' + encode(value);
    }
    return body;
}

TCurlHttpClient::TCurlHttpClient() : TCurlHttpClient(TLimits{}) {}

TCurlHttpClient::TCurlHttpClient(const TLimits& limits) : m_Limits(limits)
{
    initialiseCurlOnce();
}

void TCurlHttpClient::SetUserAgent(const QString& userAgent)
{
    m_UserAgent = userAgent.toUtf8();
}

std::optional<QByteArray> TCurlHttpClient::PostForm(const QString& url,
                                                    const THttpFormFields& fields,
                                                    const std::function<bool()>& cancelled)
{
    const CurlEasy handle(curl_easy_init());
    if (!handle) {
        return std::nullopt;
    }
    CURL* curl = handle.get();
    const QByteArray address = url.toUtf8();
    const QByteArray body = UrlEncodedForm(fields);
    TTransfer transfer;
    transfer.MaxBodyBytes = m_Limits.MaxBodyBytes;
    transfer.Cancelled = &cancelled;

    // The list must outlive curl_easy_perform, which reads it through the handle.
    CurlList headers;
    appendHeader(headers, "Content-Type: application/x-www-form-urlencoded");
    appendHeader(headers, "Accept: text/html, */*");

    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    if (!m_UserAgent.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_USERAGENT, m_UserAgent.constData());
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // libcurl does not copy POSTFIELDS, so body must stay alive until the transfer ends.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Time limits without SIGALRM, which a multi-threaded program must not rely on.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, m_Limits.ConnectMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, m_Limits.TotalMs);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    // Without this the progress callback, and with it cancellation, is never called.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &checkCancelled);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

    // A 0 from appendBody or a 1 from checkCancelled also ends here as a failure.
    if (curl_easy_perform(curl) != CURLE_OK) {
        return std::nullopt;
    }
    long status = 0;
    // If no response code was received, status stays 0 and fails the range test below.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
        return std::nullopt;
    }
    return transfer.Body;
}

} // namespace pagewell
