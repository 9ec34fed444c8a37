#pragma once

// HttpClient: the HTTP GETs of an update run, on Qt Network.
//
// A GET is "synchronous" for its caller: it runs a nested event loop until the
// reply has ended, so windows keep working (and may call Disconnect) meanwhile.
// One QNetworkAccessManager per client; its cookies live in memory as long as the
// client. Redirects are followed, at most 10, never from HTTPS to HTTP. The body
// is handed to a writer as it arrives and never collected here, so a download
// costs the same memory whatever its size; GetText collects a bounded body.
//
// A transfer that receives nothing for ReadTimeout (60 s unless changed) fails
// with "The server did not answer for 60 seconds". A server that drips does not
// escape that: GetText's answer must arrive whole within ReadTimeout, and Get
// fails when less than MinimumBytesPerWindow arrived in the last ReadTimeout.
// An answer whose Content-Length is not a plain non-negative number, or that has
// two different ones, is an error: the end of its body would be a guess.
//
// Failures: HttpError with a message for the user (the status line such as
// "HTTP/1.1 500 Internal Server Error" for HTTP errors, Qt's error text for
// network errors) and the status code (0 without a response). Disconnect makes the
// GET in progress throw HttpAborted. An exception thrown by the writer or by a
// progress handler aborts the transfer and leaves the GET unchanged.
//
// GUI thread only; one GET at a time per client.

#include "ProxyDetection.h"

#include <QByteArrayView>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

class QNetworkAccessManager;

namespace orveld {

// A Content-Length value as HTTP allows it: decimal digits only.
bool PlainLength(QByteArrayView value);
// Every Content-Length value of the reply (redirects' included) is one.
bool PlainLengths(QNetworkReply* reply);
// Whether a markup text (an update index) ends with the closing tag of its first
// element, blanks and one last comment line (a signature) after it allowed; a text
// without any element counts as whole. A body whose length the answer did not give
// (chunked, or ended by the close) is whole only then: Qt ends a body that a
// reset or a lost last chunk cut off as quietly as a whole one.
bool MarkupLooksWhole(std::string_view text);

class HttpError : public std::runtime_error {
public:
    HttpError(const std::string& message, int statusCode)
        : std::runtime_error(message), m_status(statusCode) {}
    int StatusCode() const { return m_status; }

private:
    int m_status;
};

// The GET was ended by Disconnect.
class HttpAborted : public std::runtime_error {
public:
    HttpAborted() : std::runtime_error("The transfer was cancelled") {}
};

// The headers of an answer that matter for resuming a download.
struct ResponseHead {
    int Status = 0;
    std::string ContentRange; // "bytes 100-999/1000", as sent
    std::string ETag;         // as sent, quotes and "W/" included
    std::string LastModified;
};

// What a GET asks beyond the plain request: a range of the file, valid only
// while the file is the one the validator names.
struct RangeRequest {
    std::uint64_t From = 0; // asks for "bytes=From-"
    std::string IfRange;    // the validator the kept part was fetched under
};

class HttpClient : public QObject {
    Q_OBJECT
public:
    explicit HttpClient(QObject* parent = nullptr);
    ~HttpClient() override;

    // Request headers as the update system has always sent them.
    static constexpr const char* UserAgent = "Mozilla/3.0 (compatible)";
    // A GET of url as this client sends it: the headers, the body as sent, at
    // most 10 redirects, HTTP/1.1.
    static QNetworkRequest MakeRequest(const QUrl& url);
    // The proxy for url: none for hosts that no_proxy names when the proxy came
    // from the environment.
    static QNetworkProxy ProxyFor(const ProxyParams& proxy, const QUrl& url);

    // The proxy of the following requests. A proxy that came from the environment
    // is not used for hosts that no_proxy (or NO_PROXY) names.
    void SetProxy(const ProxyParams& proxy) { m_proxy = proxy; }

    static constexpr std::int64_t MinimumBytesPerWindow = 1024;

    void SetReadTimeout(std::chrono::milliseconds timeout) { m_readTimeout = timeout; }
    std::chrono::milliseconds ReadTimeout() const { return m_readTimeout; }

    // Progress of the body: begin with the announced size (0 when unknown), the
    // count received so far, end (always, also after a failure).
    std::function<void(std::int64_t total)> OnWorkBegin;
    std::function<void(std::int64_t count)> OnWork;
    std::function<void()> OnWorkEnd;

    using Writer = std::function<void(std::string_view data)>;
    // GETs url and hands the body to `write` piece by piece.
    void Get(const QUrl& url, const Writer& write);
    // The same with a range: `head` sees the final answer's headers before any
    // of its body reaches `write`, and may throw to end the transfer. A 206 is
    // a success like a 200; 416 is an HttpError with that status.
    void Get(const QUrl& url, const Writer& write, const RangeRequest& range,
             const std::function<void(const ResponseHead&)>& head);
    // GETs url (an update index) into a string. A body longer than maxBytes stops
    // the transfer while it is received and fails with an HttpError that says so,
    // as does a body without a length that does not look whole (MarkupLooksWhole).
    std::string GetText(const QUrl& url, std::size_t maxBytes);

    // True while a GET is in progress.
    bool Connected() const { return m_reply != nullptr; }
    // Ends the GET in progress (it throws HttpAborted); nothing without one.
    void Disconnect();
    // Forgets every cookie received so far (a client re-targeted at another
    // product starts afresh).
    void ClearCookies();
    // The status code of the last response (0 when there was none).
    int ResponseCode() const { return m_responseCode; }
    // Whether the last answer said how long its body is (a Content-Length, not
    // chunked). Without it a body that was cut off (a reset, a broken chunk size)
    // cannot be told from a whole one: Qt ends both silently.
    bool LengthAnnounced() const { return m_lengthAnnounced; }

    // "60 seconds", "1 second", "0.3 seconds": a time-out as the messages say it.
    static std::string TimeoutText(std::chrono::milliseconds timeout);

private:
    class Transfer;
    // How a slow answer is told from a working one: a text (an index) must
    // arrive whole within the time-out; a download must bring
    // MinimumBytesPerWindow in every time-out window.
    enum class Pacing { WholeWithinTimeout, MinimumRate };
    void transfer(const QUrl& url, const Writer& write, Pacing pacing, const RangeRequest* range = nullptr,
                  const std::function<void(const ResponseHead&)>* head = nullptr);

    QNetworkAccessManager* m_manager = nullptr;
    QPointer<QNetworkReply> m_reply;
    ProxyParams m_proxy;
    std::chrono::milliseconds m_readTimeout{60000};
    int m_responseCode = 0;
    bool m_lengthAnnounced = false;
    bool m_disconnected = false;
};

} // namespace orveld
