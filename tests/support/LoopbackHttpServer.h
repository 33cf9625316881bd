/*
 * Runs a scripted HTTP server on a loopback port for tests. The constructor lets the kernel choose
 * a free port and starts a thread that accepts one connection at a time. Each connection is parsed
 * by readRequest, recorded, and answered from m_Responses under m_Mutex. Responses should be set
 * with Respond before the client connects, because each request looks its answer up only once. The
 * destructor sets m_Stopping and wakes any hanging answer, so the thread can be joined. Requests
 * and Paths return copies that are taken under the same mutex the server thread appends under.
 */
#ifndef PAGEWELL_LOOPBACK_HTTP_SERVER_H
#define PAGEWELL_LOOPBACK_HTTP_SERVER_H

// A small HTTP server on 127.0.0.1 for the update check's tests: it records each request as it
// arrived (request line, headers, body) and answers from a script, one connection at a time,
// on its own thread, so that a client may block the test's thread while it asks.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace pagewell::test {

struct TRecordedRequest
{
    QByteArray Method;
    QByteArray Path;
    QByteArray Protocol;
    // Names in lower case.
    QMap<QByteArray, QByteArray> Headers;
    QByteArray Body;
};

struct TScriptedResponse
{
    int Status = 200;
    QByteArray Body;
    // Read the request, then answer nothing until the server stops.
    bool Hang = false;
};

// The address of a port on 127.0.0.1 that nothing listens on (just released).
inline QString ClosedLoopbackAddress()
{
    // Binding to port 0 makes the kernel pick a free port, which getsockname reads back. The
    // socket is then closed without ever listening, so the port is free but unserved.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return QStringLiteral("http://127.0.0.1:%1").arg(ntohs(address.sin_port));
}

class TLoopbackHttpServer
{
  public:
    TLoopbackHttpServer()
    {
        m_Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // Any failing step leaves m_Port at 0. A backlog of 8 queues connections that arrive while
        // another one is being answered.
        if (::bind(m_Listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(m_Listener, 8) == 0 &&
            ::getsockname(m_Listener, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            m_Port = ntohs(address.sin_port);
        }
        // The thread starts last, after m_Listener and m_Port are set, so serve sees both.
        m_Thread = std::thread([this] { serve(); });
    }

    ~TLoopbackHttpServer()
    {
        {
            const std::lock_guard lock(m_Mutex);
            // The flag is set under the mutex before the notify, so a hanging answer waiting on
            // m_Changed cannot miss it. The serve loop sees it within one 20 ms poll.
            m_Stopping = true;
        }
        m_Changed.notify_all();
        // The join comes before close, so the thread never polls or accepts on a closed
        // descriptor.
        m_Thread.join();
        ::close(m_Listener);
    }

    TLoopbackHttpServer(const TLoopbackHttpServer&) = delete;
    TLoopbackHttpServer& operator=(const TLoopbackHttpServer&) = delete;

    // "http://127.0.0.1:PORT"; 0 as the port when the server could not listen.
    QString Address() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_Port); }

    // The answer to every later request for `path`; a path without one gets 404.
    void Respond(const QByteArray& path, const TScriptedResponse& response)
    {
        const std::lock_guard lock(m_Mutex);
        // A later Respond for the same path replaces the earlier answer. Matching is exact on the
        // raw request target, including any query.
        m_Responses[path] = response;
    }

    QList<TRecordedRequest> Requests() const
    {
        const std::lock_guard lock(m_Mutex);
        // The list is returned as a copy taken under the lock, because the server thread appends
        // to it concurrently.
        return m_Requests;
    }

    QList<QByteArray> Paths() const
    {
        QList<QByteArray> paths;
        for (const TRecordedRequest& request : Requests()) {
            paths.append(request.Path);
        }
        return paths;
    }

  private:
    bool stopping() const
    {
        const std::lock_guard lock(m_Mutex);
        return m_Stopping;
    }

    void serve()
    {
        while (!stopping()) {
            pollfd listener{m_Listener, POLLIN, 0};
            // The short timeout keeps the stop flag checked about every 20 ms even when no client
            // connects.
            if (::poll(&listener, 1, 20) <= 0) {
                continue;
            }
            const int connection = ::accept4(m_Listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) {
                answer(connection);
                ::close(connection);
            }
        }
    }

    // Reads up to the end of the headers and then Content-Length bytes of body, waiting at most
    // a few seconds for a client that stops sending.
    static bool readRequest(int connection, TRecordedRequest& request)
    {
        QByteArray data;
        qsizetype headerEnd = -1;
        qsizetype expected = -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            // The request is complete once the headers and Content-Length bytes of body have
            // arrived. For example, headers ending at index 100 with a length of 4 need 108 bytes,
            // since the body starts after the 4-byte blank line.
            if (headerEnd >= 0 && data.size() >= headerEnd + 4 + expected) {
                break;
            }
            pollfd socket{connection, POLLIN, 0};
            if (::poll(&socket, 1, 50) <= 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t read = ::recv(connection, buffer, sizeof buffer, 0);
            // A close or error before completion drops the request, and it is never recorded.
            if (read <= 0) {
                return false;
            }
            data.append(buffer, read);
            if (headerEnd < 0 && (headerEnd = data.indexOf("\r\n\r\n")) >= 0) {
                // Lines are split on '\n' alone, so each keeps its '\r', which trimmed removes.
                const QList<QByteArray> lines = data.left(headerEnd).split('\n');
                const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
                request.Method = start.value(0);
                request.Path = start.value(1);
                request.Protocol = start.value(2);
                for (qsizetype i = 1; i < lines.size(); ++i) {
                    const qsizetype colon = lines[i].indexOf(':');
                    if (colon > 0) {
                        request.Headers.insert(lines[i].left(colon).trimmed().toLower(),
                                               lines[i].mid(colon + 1).trimmed());
                    }
                }
                // A missing or non-numeric Content-Length counts as 0, so the body is taken to be
                // empty.
                expected = request.Headers.value("content-length", "0").toLongLong();
            }
        }
        // If the deadline passes after the headers arrived but before the full body, the request
        // is still kept, with whatever part of the body arrived.
        if (headerEnd < 0) {
            return false;
        }
        request.Body = data.mid(headerEnd + 4);
        return true;
    }

    void answer(int connection)
    {
        TRecordedRequest request;
        if (!readRequest(connection, request)) {
            return;
        }
        // This 404 "not here" answer is used for any path that has no scripted response.
        TScriptedResponse response{404, QByteArray("not here"), false};
        {
            std::unique_lock lock(m_Mutex);
            // Every parsed request is recorded before it is answered, including hanging ones, so
            // Requests also counts requests that got no reply.
            m_Requests.append(request);
            const auto scripted = m_Responses.find(request.Path);
            if (scripted != m_Responses.end()) {
                response = scripted->second;
            }
            if (response.Hang) {
                // The wait releases the mutex, so Respond and Requests still work. Meanwhile this
                // connection stays open and the single server thread accepts nothing else until
                // the destructor runs.
                m_Changed.wait(lock, [this] { return m_Stopping; });
                return;
            }
        }
        // The reply uses HTTP/1.0 with Connection: close and an exact Content-Length, so the
        // client knows where the body ends.
        const QByteArray reply = "HTTP/1.0 " + QByteArray::number(response.Status) +
                                 " Scripted\r\nContent-Type: text/html\r\nContent-Length: " +
                                 QByteArray::number(response.Body.size()) +
                                 "\r\nConnection: close\r\n\r\n" + response.Body;
        qsizetype sent = 0;
        while (sent < reply.size()) {
            // MSG_NOSIGNAL stops a client that has already closed from raising SIGPIPE in the test
            // process. The loop resends whatever a partial write left over.
            const ssize_t written = ::send(connection, reply.constData() + sent,
                                           static_cast<size_t>(reply.size() - sent), MSG_NOSIGNAL);
            if (written <= 0) {
                return;
            }
            sent += written;
        }
    }

    int m_Listener = -1;
    quint16 m_Port = 0;
    std::thread m_Thread;
    mutable std::mutex m_Mutex;
    std::condition_variable m_Changed;
    // m_Stopping, m_Responses and m_Requests are shared with the server thread and are only
    // touched under m_Mutex.
    bool m_Stopping = false;
    std::map<QByteArray, TScriptedResponse> m_Responses;
    QList<TRecordedRequest> m_Requests;
};

} // namespace pagewell::test

#endif
