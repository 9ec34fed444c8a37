/*
 * Runs single HTTP GETs over Qt's network classes and turns every way one can end into a thrown
 * error. HttpClient::transfer sets the proxy for the URL, builds the request (with an open-ended
 * Range when resuming) and runs a Transfer on its own stack. The Transfer's nested event loop
 * handles the reply's header, redirect, progress and data signals until the reply finishes. A
 * successful answer's body goes to the caller's writer chunk by chunk, while an idle timer and a
 * pace timer abort a stalled or too slow answer. Transfer::finish then checks the outcome in a
 * fixed order, and GetText builds on it to fetch a bounded text body and reject markup that looks
 * cut off.
 */
#include "HttpClient.h"

#include "AnsiText.h"
#include "AsciiText.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <exception>
#include <vector>

namespace orveld {

Q_LOGGING_CATEGORY(lcHttp, "orveld.http")

namespace {

// Size of each read in drain; the loop repeats until Qt holds nothing more.
constexpr qint64 ReadChunk = 64 * 1024;
// What Qt may hold for us before it stops reading the socket: a slow writer then
// slows the transfer instead of filling memory.
constexpr qint64 ReadBufferSize = 1024 * 1024;

// Every Content-Length value of the answer so far, comma-separated. Qt adds each
// response's values to those of the redirects before it ("0, 131" after a 302
// with "Content-Length: 0").
QByteArray contentLengths(QNetworkReply* reply) {
    // Joins the values of every header pair named Content-Length in arrival order; a 302 with "0"
    // followed by a 200 with "131" gives "0, 131".
    QByteArray value;
    for (const auto& [name, text] : reply->rawHeaderPairs())
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            value += (value.isEmpty() ? "" : ", ") + text;
    return value;
}

// A header value as it may stand in a message: printable ASCII, a few dozen characters.
std::string shownValue(const QByteArray& value) {
    std::string out;
    // Keeps at most 40 bytes and turns control and non-ASCII bytes into '?'; a 45-byte value shows
    // as 40 characters plus "...".
    for (const char c : value.left(40))
        out += c >= 32 && c < 127 ? c : '?';
    if (value.size() > 40)
        out += "...";
    return out;
}

// What is wrong with the final answer's length, "" when nothing is: a value that
// is not a plain non-negative number ("-1", "12abc") or two different values leave
// the end of the body to a guess. `fromRedirects`: the redirects' own part.
std::string lengthProblem(QNetworkReply* reply, const QByteArray& fromRedirects) {
    QByteArray value = contentLengths(reply);
    // Removes the redirects' own values from the front: "0, 131" with redirects "0" leaves ",
    // 131", whose empty first part the loop skips.
    if (!fromRedirects.isEmpty() && value.startsWith(fromRedirects))
        value = value.mid(fromRedirects.size());
    QByteArray first;
    for (const QByteArray& part : value.split(',')) {
        const QByteArray length = part.trimmed();
        if (length.isEmpty())
            continue;
        if (!PlainLength(length))
            return "The server sent an invalid length (Content-Length " + shownValue(length) + ")";
        // A repeated equal value such as "131, 131" passes; only a second value that differs is
        // reported.
        if (first.isEmpty())
            first = length;
        else if (length != first)
            return "The server sent two different lengths (Content-Length " + first.toStdString() + " and " +
                   length.toStdString() + ")";
    }
    return {};
}

// Text for error messages, e.g. "HTTP/1.1 404 Not Found", or only the number when Qt gives no
// reason phrase.
std::string statusLine(QNetworkReply* reply, int status) {
    const QByteArray reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    std::string line = "HTTP/1.1 " + std::to_string(status);
    if (!reason.isEmpty())
        line += " " + reason.toStdString();
    return line;
}

} // namespace

// Only ASCII digits count, so "-1", "+5" and " 5" fail; more than 18 digits fail even where the
// number would fit.
bool PlainLength(QByteArrayView value) {
    // 18 digits always fit in 64 bits.
    if (value.isEmpty() || value.size() > 18)
        return false;
    return std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Unlike lengthProblem, this checks the values of every response including redirects, and only
// their form, not whether they agree.
bool PlainLengths(QNetworkReply* reply) {
    for (const auto& [name, text] : reply->rawHeaderPairs())
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            for (const QByteArray& part : text.split(','))
                if (!part.trimmed().isEmpty() && !PlainLength(part.trimmed()))
                    return false;
    return true;
}

// The root's name is taken from the first '<' followed by a letter, so "<?xml" and "<!DOCTYPE" are
// passed over; the name ends at a blank, '>' or '/'.
bool MarkupLooksWhole(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    std::string_view name;
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        if (at + 1 < text.size() && letter(text[at + 1])) {
            std::size_t end = at + 1;
            while (end < text.size() && !blank(text[end]) && text[end] != '>' && text[end] != '/')
                ++end;
            name = text.substr(at + 1, end - at - 1);
            break;
        }
    }
    if (name.empty())
        return true; // no markup: its reader says what it is
    const auto trimmed = [&](std::string_view s) {
        while (!s.empty() && blank(s.back()))
            s.remove_suffix(1);
        return s;
    };
    // Example: "<Index v='2'>...</INDEX>\n<!-- sig -->" gives name "Index"; the comment line is
    // dropped and the rest ends in "</index>" once lower-cased.
    std::string_view rest = trimmed(text);
    // A signed index ends in one comment line after its root.
    const auto lineStart = rest.find_last_of("\r\n");
    std::string_view lastLine = lineStart == std::string_view::npos ? rest : rest.substr(lineStart + 1);
    while (!lastLine.empty() && blank(lastLine.front()))
        lastLine.remove_prefix(1);
    // A last line that opens a comment but never closes it means the text stopped inside the
    // comment.
    if (lastLine.starts_with("<!--")) {
        if (!lastLine.ends_with("-->"))
            return false;
        rest = trimmed(rest.substr(0, rest.size() - lastLine.size()));
    }
    // The closing tag is compared case-insensitively against the text's final bytes after trailing
    // blanks are trimmed.
    const std::string closing = "</" + lowerAscii(name) + ">";
    return rest.size() >= closing.size() && lowerAscii(rest.substr(rest.size() - closing.size())) == closing;
}

// NoProxy wins outright; otherwise a host listed in no_proxy (or NO_PROXY when that is unset or
// empty) goes direct, and any type but Socks5 becomes an HTTP proxy.
QNetworkProxy HttpClient::ProxyFor(const ProxyParams& params, const QUrl& url) {
    if (params.Type == ProxyType::NoProxy)
        return QNetworkProxy(QNetworkProxy::NoProxy);
    if (params.FromEnvironment) {
        const char* noProxy = std::getenv("no_proxy");
        if (!noProxy || !*noProxy)
            noProxy = std::getenv("NO_PROXY");
        if (noProxy && NoProxyMatches(noProxy, toAnsi(url.host())))
            return QNetworkProxy(QNetworkProxy::NoProxy);
    }
    const auto type =
        params.Type == ProxyType::Socks5Proxy ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy;
    return QNetworkProxy(type, fromAnsi(params.ProxyServer), static_cast<quint16>(params.ProxyPort),
                         fromAnsi(params.ProxyUsername), fromAnsi(params.ProxyPassword));
}

// Every request bypasses Qt's cache, stays on HTTP/1.1 and follows at most 10 redirects.
QNetworkRequest HttpClient::MakeRequest(const QUrl& url) {
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", UserAgent);
    request.setRawHeader("Accept", "text/html, */*");
    request.setRawHeader("Cache-Control", "nocache");
    request.setRawHeader("Pragma", "no-cache");
    request.setRawHeader("Content-Type", "text/html");
    // The body is taken as sent: a setup must arrive byte for byte, and sizes are
    // those of the file.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setMaximumRedirectsAllowed(10);
    return request;
}

// The redirect policy lets Qt follow redirects except those from https to http.
HttpClient::HttpClient(QObject* parent) : QObject(parent), m_manager(new QNetworkAccessManager(this)) {
    m_manager->setCookieJar(new QNetworkCookieJar(m_manager));
    m_manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

HttpClient::~HttpClient() {
    if (m_reply)
        m_reply->abort();
}

// Installing a fresh jar means later requests carry none of the cookies collected so far.
void HttpClient::ClearCookies() {
    m_manager->setCookieJar(new QNetworkCookieJar(m_manager));
}

// The flag makes finish throw HttpAborted instead of the network error the abort causes; with no
// transfer running nothing happens.
void HttpClient::Disconnect() {
    if (m_reply) {
        m_disconnected = true;
        m_reply->abort();
    }
}

// One GET from the request to its end, a method per phase. It lives on the stack
// of HttpClient::transfer, and its event loop runs until the reply has finished.
class HttpClient::Transfer {
public:
    // Each reply signal is connected with m_loop as context, so the connections end with this
    // object; finished quits the loop.
    Transfer(HttpClient& client, QNetworkReply* reply, const Writer& write, Pacing pacing,
             const std::function<void(const ResponseHead&)>* head);
    // Waits for the end of the reply; throws what ended it otherwise than whole.
    void run(const QUrl& url);

private:
    // Why the transfer was aborted from here; the first reason counts.
    enum class Stop { None, Framing, Idle, TooSlow };

    void onHeaders();
    // The final answer's headers to the caller's check, once.
    void reportHead();
    void onRedirected();
    void onProgress(qint64 count, qint64 total);
    void onData();
    void onIdle();
    void onPace();
    void finish(const QUrl& url);

    void drain();
    void begin(qint64 total);
    void stop(Stop why);
    // Handlers that throw (the writer, the progress events) end the transfer; the
    // exception leaves the GET once the event loop is gone.
    template <typename Work> void guarded(Work&& work);
    int status() const { return m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

    HttpClient& m_client;
    QNetworkReply* m_reply;
    const Writer& m_write;
    const Pacing m_pacing;
    const std::function<void(const ResponseHead&)>* m_head;
    QEventLoop m_loop;
    QTimer m_idle;
    QTimer m_pace;
    QElapsedTimer m_clock;
    // Kept only for MinimumRate pacing and trimmed by onPace to the last timeout's worth.
    std::deque<std::pair<qint64, qint64>> m_arrivals; // (ms since the start, bytes received by then)
    qint64 m_windowStart = 0;                         // bytes received before the pace window
    qint64 m_received = 0;
    QByteArray m_redirectLengths; // Content-Length values of the redirects
    std::string m_framing;        // what is wrong with the answer's length
    Stop m_stop = Stop::None;
    // OnWorkBegin is called at most once per transfer, from whichever of progress or data comes
    // first.
    bool m_begun = false;
    bool m_headSeen = false;
    // The first exception from a handler; once it is set, guarded skips all later work.
    std::exception_ptr m_failure;
    std::vector<char> m_buffer = std::vector<char>(ReadChunk);
};

HttpClient::Transfer::Transfer(HttpClient& client, QNetworkReply* reply, const Writer& write, Pacing pacing,
                               const std::function<void(const ResponseHead&)>* head)
    : m_client(client), m_reply(reply), m_write(write), m_pacing(pacing), m_head(head) {
    connect(reply, &QNetworkReply::metaDataChanged, &m_loop, [this] { onHeaders(); });
    connect(reply, &QNetworkReply::redirected, &m_loop, [this] { onRedirected(); });
    connect(reply, &QNetworkReply::downloadProgress, &m_loop,
            [this](qint64 count, qint64 total) { onProgress(count, total); });
    connect(reply, &QNetworkReply::readyRead, &m_loop, [this] { onData(); });
    connect(reply, &QNetworkReply::finished, &m_loop, &QEventLoop::quit);

    m_idle.setSingleShot(true);
    m_idle.setInterval(client.m_readTimeout);
    connect(&m_idle, &QTimer::timeout, &m_loop, [this] { onIdle(); });
    // A server that sends a byte now and then would keep the idle timer from ever firing.
    if (pacing == Pacing::WholeWithinTimeout) {
        // WholeWithinTimeout fires once after the full timeout: the whole answer must be in by
        // then.
        m_pace.setSingleShot(true);
        m_pace.setInterval(client.m_readTimeout);
    } else {
        // MinimumRate checks repeatedly, every tenth of the timeout but at least every 20 ms; a 30
        // s timeout checks every 3 s.
        m_pace.setInterval(
            std::max<std::chrono::milliseconds>(client.m_readTimeout / 10, std::chrono::milliseconds(20)));
    }
    connect(&m_pace, &QTimer::timeout, &m_loop, [this] { onPace(); });
}

void HttpClient::Transfer::run(const QUrl& url) {
    m_clock.start();
    m_idle.start();
    m_pace.start();
    // A reply that has already finished would never emit finished again, so entering the loop
    // would hang.
    if (!m_reply->isFinished())
        m_loop.exec();
    m_idle.stop();
    m_pace.stop();
    finish(url);
}

template <typename Work> void HttpClient::Transfer::guarded(Work&& work) {
    if (m_failure)
        return;
    // The abort makes the reply finish and quit the loop; the kept exception is thrown later by
    // finish, outside Qt's signal delivery.
    try {
        work();
    } catch (...) {
        m_failure = std::current_exception();
        m_reply->abort();
    }
}

// Later aborts, such as an idle time-out after a pace stop, keep the first reason for the message.
void HttpClient::Transfer::stop(Stop why) {
    if (m_stop == Stop::None)
        m_stop = why;
    m_reply->abort();
}

// An unknown total (negative, as Qt reports it) reaches OnWorkBegin as 0.
void HttpClient::Transfer::begin(qint64 total) {
    if (m_begun)
        return;
    m_begun = true;
    if (m_client.OnWorkBegin)
        m_client.OnWorkBegin(total < 0 ? 0 : total);
}

void HttpClient::Transfer::onHeaders() {
    m_idle.start();
    const int code = status();
    // A 3xx answer's headers are its own; their lengths are remembered so lengthProblem can strip
    // them from the final answer's.
    if (code >= 300 && code < 400) {
        m_redirectLengths = contentLengths(m_reply); // a redirect's own
        return;
    }
    m_framing = lengthProblem(m_reply, m_redirectLengths);
    if (!m_framing.empty())
        return stop(Stop::Framing);
    reportHead();
}

// Reported for any non-3xx answer, before the first body bytes go to the writer, so the caller's
// check can throw first.
void HttpClient::Transfer::reportHead() {
    if (!m_head || !*m_head || m_headSeen)
        return;
    m_headSeen = true;
    const ResponseHead head{status(), m_reply->rawHeader("Content-Range").toStdString(),
                            m_reply->rawHeader("ETag").toStdString(),
                            m_reply->rawHeader("Last-Modified").toStdString()};
    guarded([&] { (*m_head)(head); });
}

// Also restarts the idle timer, so a redirect counts as activity.
void HttpClient::Transfer::onRedirected() {
    m_idle.start();
    m_redirectLengths = contentLengths(m_reply);
}

// Every signal restarts the single-shot idle timer, which therefore fires only after a full
// timeout with no event at all.
void HttpClient::Transfer::onProgress(qint64 count, qint64 total) {
    m_idle.start();
    guarded([&] {
        begin(total);
        if (m_client.OnWork)
            m_client.OnWork(count);
    });
}

void HttpClient::Transfer::onData() {
    m_idle.start();
    // Content-Length is taken from the header; an absent header reads as 0.
    guarded([&] { begin(m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong()); });
    drain();
}

// Only a successful answer's body goes to the writer: an error page is no setup
// and no index.
void HttpClient::Transfer::drain() {
    const int code = status();
    if (code >= 200 && code < 300 && m_reply->bytesAvailable() > 0)
        reportHead();
    // Reads until Qt holds nothing more, or until a failure or abort, so the read buffer never
    // stays full; non-2xx bodies are read and dropped.
    while (!m_failure && m_reply->isOpen() && m_reply->bytesAvailable() > 0) {
        const qint64 n = m_reply->read(m_buffer.data(), ReadChunk);
        if (n <= 0)
            break;
        if (code >= 200 && code < 300) {
            m_received += n;
            // Each chunk's time and running total feed onPace's sliding window.
            if (m_pacing == Pacing::MinimumRate)
                m_arrivals.emplace_back(m_clock.elapsed(), m_received);
            guarded([&] { m_write(std::string_view(m_buffer.data(), static_cast<std::size_t>(n))); });
        }
    }
}

void HttpClient::Transfer::onIdle() {
    stop(Stop::Idle);
}

// Example with a 10 s timeout: at 25 s the window starts at 15 s; arrivals up to then are dropped
// and m_windowStart becomes the total at the last one dropped.
void HttpClient::Transfer::onPace() {
    if (m_pacing == Pacing::WholeWithinTimeout)
        return stop(Stop::TooSlow);
    const qint64 now = m_clock.elapsed();
    const qint64 from = now - m_client.m_readTimeout.count();
    // Before one full timeout has passed there is no complete window to judge.
    if (from < 0)
        return;
    while (!m_arrivals.empty() && m_arrivals.front().first <= from) {
        m_windowStart = m_arrivals.front().second;
        m_arrivals.pop_front();
    }
    // Nothing at all in the window is the idle timer's to report.
    if (m_received > m_windowStart && m_received - m_windowStart < MinimumBytesPerWindow)
        stop(Stop::TooSlow);
}

void HttpClient::Transfer::finish(const QUrl& url) {
    // Reads what was still buffered when the reply finished.
    drain();
    const int code = status();
    m_client.m_responseCode = code;
    const auto error = m_reply->error();
    const QString errorText = m_reply->errorString();
    const std::string line = code ? statusLine(m_reply, code) : std::string();
    const QVariant announced = m_reply->header(QNetworkRequest::ContentLengthHeader);
    // The length counts as announced only with a Content-Length and no chunked transfer coding;
    // GetText relies on this.
    m_client.m_lengthAnnounced =
        announced.isValid() && !m_reply->rawHeader("Transfer-Encoding").toLower().contains("chunked");
    // Cleared before the callbacks run, and the reply is deleted later, once control is back in
    // the event loop.
    m_client.m_reply = nullptr;
    m_reply->deleteLater();
    if (m_begun && m_client.OnWorkEnd)
        guarded([&] { m_client.OnWorkEnd(); });

    const std::string timeout = TimeoutText(m_client.m_readTimeout);
    // Order of errors: a handler's exception, Disconnect, this transfer's own stop, an error
    // status, a short body, Qt's error, any other status.
    if (m_failure)
        std::rethrow_exception(m_failure);
    if (m_client.m_disconnected)
        throw HttpAborted();
    switch (m_stop) {
    case Stop::Framing:
        throw HttpError(m_framing, code);
    case Stop::Idle:
        throw HttpError("The server did not answer for " + timeout, code);
    case Stop::TooSlow:
        if (m_pacing == Pacing::WholeWithinTimeout)
            throw HttpError("The answer did not arrive within " + timeout, code);
        throw HttpError("The download is too slow: less than 1 KiB arrived in " + timeout, code);
    case Stop::None:
        break;
    }
    // An error status comes before Qt's error text so the message shows the server's status line.
    if (code >= 400)
        throw HttpError(line, code);
    // Qt does not always see a connection that closed early as an error.
    if (code >= 200 && code < 300 && announced.isValid() && m_received < announced.toLongLong())
        throw HttpError("Connection closed after " + std::to_string(m_received) + " of " +
                            std::to_string(announced.toLongLong()) + " bytes",
                        code);
    if (error != QNetworkReply::NoError)
        throw HttpError(toAnsi(errorText), code);
    // Only answers outside 2xx that no earlier check caught reach here; code 0 means no answer
    // arrived.
    if (code < 200 || code >= 300) {
        qCWarning(lcHttp) << "Unexpected answer" << code << "from" << url.toDisplayString();
        throw HttpError(code ? line : std::string("No answer from the server"), code);
    }
}

// Downloads are held to a minimum rate instead of a total time.
void HttpClient::Get(const QUrl& url, const Writer& write) {
    transfer(url, write, Pacing::MinimumRate);
}

void HttpClient::Get(const QUrl& url, const Writer& write, const RangeRequest& range,
                     const std::function<void(const ResponseHead&)>& head) {
    transfer(url, write, Pacing::MinimumRate, &range, &head);
}

// One transfer per client: m_reply marks a running one until Transfer::finish clears it.
void HttpClient::transfer(const QUrl& url, const Writer& write, Pacing pacing, const RangeRequest* range,
                          const std::function<void(const ResponseHead&)>* head) {
    if (m_reply)
        throw HttpError("Another transfer is in progress", 0);
    m_manager->setProxy(ProxyFor(m_proxy, url));
    m_responseCode = 0;
    m_lengthAnnounced = false;
    m_disconnected = false;
    QNetworkRequest request = MakeRequest(url);
    // Resuming asks for the rest from byte From; with If-Range the server sends the whole file
    // instead when the validator no longer matches.
    if (range && range->From > 0) {
        request.setRawHeader("Range", "bytes=" + QByteArray::number(static_cast<qulonglong>(range->From)) + "-");
        if (!range->IfRange.empty())
            request.setRawHeader("If-Range", QByteArray::fromStdString(range->IfRange));
    }
    QNetworkReply* reply = m_manager->get(request);
    // Caps what Qt buffers, so Qt stops reading the socket until drain catches up.
    reply->setReadBufferSize(ReadBufferSize);
    m_reply = reply;
    Transfer(*this, reply, write, pacing, head).run(url);
}

// 30000 ms gives "30 seconds", 1000 gives "1 second" and 1500 gives "1.5 seconds".
std::string HttpClient::TimeoutText(std::chrono::milliseconds timeout) {
    const auto ms = timeout.count();
    const std::string amount =
        ms % 1000 == 0 ? std::to_string(ms / 1000) : QString::number(ms / 1000.0, 'f', 1).toStdString();
    return amount + (ms == 1000 ? " second" : " seconds");
}

// WholeWithinTimeout pacing: the whole text must arrive within one read timeout.
std::string HttpClient::GetText(const QUrl& url, std::size_t maxBytes) {
    std::string body;
    transfer(
        url,
        [&](std::string_view data) {
            // Throwing from the writer aborts the reply through guarded, and finish rethrows it;
            // with maxBytes 65536 the message says "64 KB".
            if (body.size() + data.size() > maxBytes)
                throw HttpError("The answer from " + toAnsi(url.toDisplayString()) + " is larger than " +
                                    std::to_string(maxBytes / 1024) + " KB",
                                200);
            body.append(data);
        },
        Pacing::WholeWithinTimeout);
    // Without an announced length the end of the body is unknown, so markup that does not close
    // its root counts as cut off.
    if (!m_lengthAnnounced && !MarkupLooksWhole(body))
        throw HttpError("The answer from " + toAnsi(url.toDisplayString()) +
                            " was cut off: it gave no length and it ends before its last tag",
                        m_responseCode);
    return body;
}

} // namespace orveld
