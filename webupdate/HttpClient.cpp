#include "HttpClient.h"

#include "AnsiText.h"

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

constexpr qint64 ReadChunk = 64 * 1024;
// What Qt may hold for us before it stops reading the socket: a slow writer then
// slows the transfer instead of filling memory.
constexpr qint64 ReadBufferSize = 1024 * 1024;

// Every Content-Length value of the answer so far, comma-separated. Qt adds each
// response's values to those of the redirects before it ("0, 131" after a 302
// with "Content-Length: 0").
QByteArray contentLengths(QNetworkReply* reply) {
    QByteArray value;
    for (const auto& [name, text] : reply->rawHeaderPairs())
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            value += (value.isEmpty() ? "" : ", ") + text;
    return value;
}

// Two different lengths of the final answer leave the end of the body to a guess:
// an error text, "" when they agree. `fromRedirects`: the redirects' own part.
std::string conflictingLength(QNetworkReply* reply, const QByteArray& fromRedirects) {
    QByteArray value = contentLengths(reply);
    if (!fromRedirects.isEmpty() && value.startsWith(fromRedirects))
        value = value.mid(fromRedirects.size());
    QByteArray first;
    for (const QByteArray& part : value.split(',')) {
        const QByteArray length = part.trimmed();
        if (length.isEmpty())
            continue;
        if (first.isEmpty())
            first = length;
        else if (length != first)
            return "The server sent two different lengths (Content-Length " + first.toStdString() + " and " +
                   length.toStdString() + ")";
    }
    return {};
}

std::string statusLine(QNetworkReply* reply, int status) {
    const QByteArray reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    std::string line = "HTTP/1.1 " + std::to_string(status);
    if (!reason.isEmpty())
        line += " " + reason.toStdString();
    return line;
}

} // namespace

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

HttpClient::HttpClient(QObject* parent) : QObject(parent), m_manager(new QNetworkAccessManager(this)) {
    m_manager->setCookieJar(new QNetworkCookieJar(m_manager));
    m_manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

HttpClient::~HttpClient() {
    if (m_reply)
        m_reply->abort();
}

void HttpClient::ClearCookies() {
    m_manager->setCookieJar(new QNetworkCookieJar(m_manager));
}

void HttpClient::Disconnect() {
    if (m_reply) {
        m_disconnected = true;
        m_reply->abort();
    }
}

void HttpClient::Get(const QUrl& url, const Writer& write) {
    transfer(url, write, false);
}

void HttpClient::transfer(const QUrl& url, const Writer& write, bool wholeWithinTimeout) {
    if (m_reply)
        throw HttpError("Another transfer is in progress", 0);

    const QNetworkRequest request = MakeRequest(url);
    m_manager->setProxy(ProxyFor(m_proxy, url));

    m_responseCode = 0;
    m_lengthAnnounced = false;
    m_disconnected = false;
    QNetworkReply* reply = m_manager->get(request);
    reply->setReadBufferSize(ReadBufferSize);
    m_reply = reply;

    QEventLoop loop;
    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(m_readTimeout);
    bool timedOut = false;
    // A server that sends a byte now and then would keep the idle timer from ever
    // firing: a text must arrive whole within the time-out, a download must bring
    // MinimumBytesPerWindow in every time-out window.
    QTimer pace;
    bool tooSlow = false;
    QElapsedTimer clock;
    clock.start();
    std::deque<std::pair<qint64, qint64>> arrivals; // (ms since the start, bytes received by then)
    qint64 windowStart = 0;                         // bytes received before the window
    std::string framing;                            // what is wrong with the answer's length
    QByteArray lengthBeforeRedirect;                // Content-Length values of the redirects
    bool begun = false;
    std::exception_ptr failure;
    qint64 received = 0;
    std::vector<char> buffer(ReadChunk);

    // Handlers that throw (the writer, the progress events) end the transfer; the
    // exception leaves the GET once the event loop is gone.
    auto guarded = [&](auto&& work) {
        if (failure)
            return;
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
            reply->abort();
        }
    };
    auto begin = [&](qint64 total) {
        if (begun)
            return;
        begun = true;
        if (OnWorkBegin)
            OnWorkBegin(total < 0 ? 0 : total);
    };
    // Only a successful answer's body goes to the writer: an error page is no
    // setup and no index.
    auto drain = [&] {
        const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        while (!failure && reply->bytesAvailable() > 0) {
            const qint64 n = reply->read(buffer.data(), ReadChunk);
            if (n <= 0)
                break;
            if (code >= 200 && code < 300) {
                received += n;
                if (!wholeWithinTimeout)
                    arrivals.emplace_back(clock.elapsed(), received);
                guarded([&] { write(std::string_view(buffer.data(), static_cast<std::size_t>(n))); });
            }
        }
    };

    connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        idle.start();
        const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (code >= 300 && code < 400) {
            lengthBeforeRedirect = contentLengths(reply); // a redirect's own
            return;
        }
        framing = conflictingLength(reply, lengthBeforeRedirect);
        if (!framing.empty())
            reply->abort();
    });
    connect(reply, &QNetworkReply::redirected, &loop, [&] {
        idle.start();
        lengthBeforeRedirect = contentLengths(reply);
    });
    connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 count, qint64 total) {
        idle.start();
        guarded([&] {
            begin(total);
            if (OnWork)
                OnWork(count);
        });
    });
    connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        idle.start();
        guarded([&] { begin(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong()); });
        drain();
    });
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    connect(&idle, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    if (wholeWithinTimeout) {
        pace.setSingleShot(true);
        pace.setInterval(m_readTimeout);
        connect(&pace, &QTimer::timeout, &loop, [&] {
            tooSlow = true;
            reply->abort();
        });
    } else {
        pace.setInterval(
            std::max<std::chrono::milliseconds>(m_readTimeout / 10, std::chrono::milliseconds(20)));
        connect(&pace, &QTimer::timeout, &loop, [&] {
            const qint64 now = clock.elapsed();
            const qint64 from = now - m_readTimeout.count();
            if (from < 0)
                return;
            while (!arrivals.empty() && arrivals.front().first <= from) {
                windowStart = arrivals.front().second;
                arrivals.pop_front();
            }
            // Nothing at all in the window is the idle timer's to report.
            if (received > windowStart && received - windowStart < MinimumBytesPerWindow) {
                tooSlow = true;
                reply->abort();
            }
        });
    }
    idle.start();
    pace.start();
    if (!reply->isFinished())
        loop.exec();
    idle.stop();
    pace.stop();
    drain();

    m_responseCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const auto error = reply->error();
    const QString errorText = reply->errorString();
    const std::string status = m_responseCode ? statusLine(reply, m_responseCode) : std::string();
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    m_lengthAnnounced =
        announced.isValid() && !reply->rawHeader("Transfer-Encoding").toLower().contains("chunked");
    m_reply = nullptr;
    reply->deleteLater();
    if (begun && OnWorkEnd)
        guarded([&] { OnWorkEnd(); });

    if (failure)
        std::rethrow_exception(failure);
    if (m_disconnected)
        throw HttpAborted();
    if (!framing.empty())
        throw HttpError(framing, m_responseCode);
    if (timedOut)
        throw HttpError("The server did not answer for " + timeoutText(), m_responseCode);
    if (tooSlow && wholeWithinTimeout)
        throw HttpError("The answer did not arrive within " + timeoutText(), m_responseCode);
    if (tooSlow)
        throw HttpError("The download is too slow: less than 1 KiB arrived in " + timeoutText(),
                        m_responseCode);
    if (m_responseCode >= 400)
        throw HttpError(status, m_responseCode);
    // Qt does not always see a connection that closed early as an error.
    if (m_responseCode >= 200 && m_responseCode < 300 && announced.isValid() &&
        received < announced.toLongLong())
        throw HttpError("Connection closed after " + std::to_string(received) + " of " +
                            std::to_string(announced.toLongLong()) + " bytes",
                        m_responseCode);
    if (error != QNetworkReply::NoError)
        throw HttpError(toAnsi(errorText), m_responseCode);
    if (m_responseCode < 200 || m_responseCode >= 300) {
        qCWarning(lcHttp) << "Unexpected answer" << m_responseCode << "from" << url.toDisplayString();
        throw HttpError(m_responseCode ? status : std::string("No answer from the server"), m_responseCode);
    }
}

std::string HttpClient::timeoutText() const {
    const auto ms = m_readTimeout.count();
    const std::string amount =
        ms % 1000 == 0 ? std::to_string(ms / 1000) : QString::number(ms / 1000.0, 'f', 1).toStdString();
    return amount + (ms == 1000 ? " second" : " seconds");
}

std::string HttpClient::GetText(const QUrl& url, std::size_t maxBytes) {
    std::string body;
    transfer(
        url,
        [&](std::string_view data) {
            if (body.size() + data.size() > maxBytes)
                throw HttpError("The answer from " + toAnsi(url.toDisplayString()) + " is larger than " +
                                    std::to_string(maxBytes / 1024) + " KB",
                                200);
            body.append(data);
        },
        true);
    return body;
}

} // namespace orveld
