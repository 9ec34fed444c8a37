/*
 * Serves files from a folder over HTTP on the loopback address and can be told, path by path, to
 * misbehave in many ways. TestHttpServer accepts connections and makes one HttpConnection for
 * each. The connection reads one request, appends it to the server's request list, looks up the
 * fault setting for its path, writes an answer and closes. Bodies go out through pump, which runs
 * again on each bytesWritten signal and on the connection's timer, so at most about QueueLimit
 * bytes wait in the socket. Faults, extra headers, delay and rate are read when a request is
 * answered, so changing them affects only later requests.
 */
#include "TestHttpServer.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <cstdio>
#include <memory>

#include <sys/socket.h>

namespace testsupport {

namespace {

// What a connection keeps queued in its socket before it reads more of the file.
constexpr qint64 QueueLimit = 1024 * 1024;
// Bytes read from the file per step of pump's loop when the body is not slow.
constexpr qint64 FileChunk = 256 * 1024;
// Bytes per timer tick for a SlowBody answer; Drip sets its own chunk of 1.
constexpr qint64 SlowChunk = 4096;

// Codes outside this list get the reason "Unknown".
QByteArray reasonFor(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 416:
        return "Range Not Satisfiable";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 500:
        return "Internal Server Error";
    }
    return "Unknown";
}

} // namespace

// The first header whose name matches, ignoring case; a missing header and an empty one both give
// an empty array.
QByteArray HttpRequestRecord::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// One accepted connection: reads one request, answers it, closes.
class HttpConnection : public QObject {
public:
    // The socket is reparented so that deleting the connection deletes it too; m_open counts live
    // connections on the server and the destructor takes this one off again.
    HttpConnection(TestHttpServer* server, QTcpSocket* socket)
        : QObject(server), m_server(server), m_socket(socket) {
        socket->setParent(this);
        ++m_server->m_open;
        connect(socket, &QTcpSocket::readyRead, this, [this] { readRequest(); });
        // Each write the system accepts is added to m_sent and refills the queue, so large bodies
        // go out without blocking.
        connect(socket, &QTcpSocket::bytesWritten, this, [this](qint64 written) {
            m_sent += written;
            pump();
        });
        // A close from either side ends in finish, which deletes the connection later.
        connect(socket, &QTcpSocket::disconnected, this, [this] { finish(); });
        // The timer paces slow bodies and rated bodies; its ticks are the only calls to pump with
        // tick set.
        connect(&m_timer, &QTimer::timeout, this, [this] { pump(true); });
    }
    ~HttpConnection() override { --m_server->m_open; }

private:
    void readRequest() {
        // Once the head is parsed, later input is read and dropped, so a request body never
        // reaches the parser.
        if (m_answered)
            return m_socket->readAll(), void();
        m_input += m_socket->readAll();
        // The head ends at the first blank line; until it arrives, readyRead only accumulates
        // input.
        const auto end = m_input.indexOf("\r\n\r\n");
        if (end < 0) {
            if (m_input.size() > 64 * 1024)
                answerStatus(400);
            return;
        }
        m_answered = true;
        // Split on '\n' and trimmed, so CRLF lines parse. "GET /a/f.bin?hop=2 HTTP/1.1" gives
        // method GET and target /a/f.bin?hop=2; header lines without a colon after their first
        // character are skipped.
        const QList<QByteArray> lines = m_input.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        HttpRequestRecord record;
        record.method = first.value(0);
        record.target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const auto colon = lines[i].indexOf(':');
            if (colon > 0)
                record.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
        }
        // An origin-form target is relative, so a base is put in front to let QUrl split path and
        // query: "/f.bin?hop=2" gives path /f.bin and query hop=2.
        QUrl url = QUrl::fromEncoded(record.target);
        if (url.isRelative())
            url = QUrl::fromEncoded("http://127.0.0.1" + record.target);
        record.path = url.path().toUtf8();
        m_query = QUrlQuery(url);
        m_path = record.path;
        m_range = record.header("Range");
        m_ifRange = record.header("If-Range");
        // Every request is recorded before it is answered, including non-GET and faulted ones.
        m_server->m_requests.push_back(record);
        if (m_server->m_log) {
            // The 1-based position in the request list, repeated by the "#n done" line that finish
            // prints.
            m_id = static_cast<qint64>(m_server->m_requests.size());
            std::fprintf(stderr, "#%lld %s %s\n", static_cast<long long>(m_id), record.method.constData(),
                         record.target.constData());
        }
        // Extra headers are keyed by path without the query.
        if (const auto extra = m_server->m_extraHeaders.find(m_path); extra != m_server->m_extraHeaders.end())
            m_extraHeader = extra->second;

        // Any method other than GET, HEAD included, gets 405.
        if (record.method != "GET")
            return answerStatus(405);
        if (m_server->m_delayMs > 0) {
            // The latency of a distant server: the answer starts this much later.
            QTimer::singleShot(m_server->m_delayMs, this, [this] { answer(m_server->faultFor(m_path)); });
            return;
        }
        answer(m_server->faultFor(m_path));
    }

    // Faults that serve no file return from the first switch; the rest fall through to the file,
    // whose answer the second switch then shapes.
    void answer(const TestHttpServer::FaultSetting& setting) {
        switch (setting.fault) {
        case HttpFault::Silent:
            return;
        case HttpFault::NotFound:
            return answerStatus(404);
        case HttpFault::ServerError:
            return answerStatus(500);
        case HttpFault::RedirectLoop:
            // Redirects to the same path and query, so a client that follows redirects never
            // reaches a body.
            return redirect(m_query.isEmpty() ? m_path : QByteArray(m_path + "?" + m_query.query().toUtf8()));
        case HttpFault::Redirect:
            return redirect(setting.location);
        case HttpFault::RedirectChain: {
            // A missing hop reads as 0. With param 3: /f goes to /f?hop=1, then hop=2, then hop=3,
            // which is served as the file.
            const int hop = m_query.queryItemValue(QStringLiteral("hop")).toInt();
            if (hop < setting.param)
                return redirect(m_path + "?hop=" + QByteArray::number(hop + 1));
            break;
        }
        // No Content-Length and Connection: close, so the body can only end when the connection
        // does, and pump never closes it.
        case HttpFault::EndlessBody:
            m_endless = true;
            writeHead(200, -1);
            return pump();
        default:
            break;
        }

        const QString local = localPath();
        m_file = std::make_unique<QFile>(local);
        // A path leaving the folder, a directory, a missing file or one that cannot be opened all
        // get 404.
        if (local.isEmpty() || !QFileInfo(local).isFile() || !m_file->open(QIODevice::ReadOnly)) {
            m_file.reset();
            return answerStatus(404);
        }
        m_remaining = m_file->size();
        qint64 announced = m_remaining;
        const QFileInfo info(local);
        // Built from size and modification time in hexadecimal milliseconds, so a 1000-byte file
        // gives "1000-…" and rewriting it changes the tag. ChangedETag puts "new-" after the
        // opening quote, so the tag never matches one sent before.
        QByteArray etag = "\"" + QByteArray::number(info.size()) + "-" +
                          QByteArray::number(info.lastModified().toMSecsSinceEpoch(), 16) + "\"";
        if (setting.fault == HttpFault::ChangedETag)
            etag.insert(1, "new-");
        // The C locale keeps day and month names in English on any test machine.
        const QByteArray lastModified =
            QLocale::c()
                .toString(info.lastModified().toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
                .toLatin1();
        m_validators = "ETag: " + etag + "\r\nLast-Modified: " + lastModified + "\r\nAccept-Ranges: bytes\r\n";
        // A range request is answered before the body faults below, so those apply only to
        // whole-file answers.
        if (answerRange(setting, etag, lastModified))
            return;
        switch (setting.fault) {
        case HttpFault::NoContentLength:
            // Without a length the client can only take the close as the end of the body.
            announced = -1;
            break;
        case HttpFault::BadChunkSize:
            return answerBadChunks();
        case HttpFault::ChunkedCut:
            return answerCutChunks(std::max(setting.param, 2));
        case HttpFault::NegativeLength:
            writeHead(200, -1, "Content-Length: -1\r\n");
            m_socket->write(m_file->read(m_remaining / 2));
            return resetWhenSent();
        case HttpFault::JunkLength:
            writeHead(200, -1, "Content-Length: " + QByteArray::number(m_remaining) + "x\r\n");
            m_socket->write(m_file->readAll());
            m_file.reset();
            m_closeWhenSent = true;
            return pump();
        case HttpFault::ResetNoLength:
            writeHead(200, -1);
            m_socket->write(m_file->read(m_remaining / 2));
            return resetWhenSent();
        case HttpFault::DoubleLength:
            // Two Content-Length headers that disagree: for 1000 bytes, 1000 and then 500; the
            // whole file follows.
            writeHead(200, announced, "Content-Length: " + QByteArray::number(announced / 2) + "\r\n");
            m_socket->write(m_file->readAll());
            m_file.reset();
            m_closeWhenSent = true;
            return pump();
        case HttpFault::Drip:
            // One byte per param milliseconds.
            m_slowMs = setting.param;
            m_slowChunk = 1;
            break;
        case HttpFault::ShortBody:
            // The full length is announced but half is sent before the close: 1000 announced, 500
            // sent.
            m_remaining /= 2;
            break;
        case HttpFault::CutAt:
            // A percentage of the file, clamped to 0–100: 1000 bytes with param 30 sends 300 of
            // the 1000 announced.
            m_remaining = m_remaining * std::clamp(setting.param, 0, 100) / 100;
            break;
        case HttpFault::SlowBody:
            m_slowMs = setting.param;
            break;
        default:
            break;
        }
        writeHead(200, announced);
        // Slow bodies skip startBody, so the rate clock never starts and only the timer's interval
        // paces them.
        if (m_slowMs > 0) {
            m_timer.start(m_slowMs);
            return;
        }
        startBody();
    }

    // A "Range: bytes=N-" the answer honours: true when it was answered here.
    bool answerRange(const TestHttpServer::FaultSetting& setting, const QByteArray& etag,
                     const QByteArray& lastModified) {
        // Only the open form "bytes=N-" is honoured; "bytes=0-99" or a suffix range gets the whole
        // file with 200.
        if (!m_range.startsWith("bytes=") || !m_range.endsWith('-') || setting.fault == HttpFault::RangeIgnored)
            return false;
        bool ok = false;
        // Strips "bytes=" and the closing '-': "bytes=500-" gives 500.
        qint64 from = m_range.mid(6, m_range.size() - 7).toLongLong(&ok);
        if (!ok || from < 0)
            return false;
        // A server that ignores If-Range is what a changed ETag tests.
        if (!m_ifRange.isEmpty() && m_ifRange != etag && m_ifRange != lastModified &&
            setting.fault != HttpFault::ChangedETag)
            return false;
        const qint64 size = m_file->size();
        if (from >= size || setting.fault == HttpFault::RangeRefused) {
            m_file.reset();
            writeHead(416, 0, "Content-Range: bytes */" + QByteArray::number(size) + "\r\n");
            m_closeWhenSent = true;
            pump();
            return true;
        }
        if (setting.fault == HttpFault::RangeLater)
            from = std::min(size - 1, from + setting.param);
        m_file->seek(from);
        m_remaining = size - from;
        writeHead(206, m_remaining,
                  "Content-Range: bytes " + QByteArray::number(from) + "-" + QByteArray::number(size - 1) + "/" +
                      QByteArray::number(size) + "\r\n");
        startBody();
        return true;
    }

    // File bodies at the server's rate: the timer brings the next piece.
    void startBody() {
        // The timer polls every 5 ms, letting pump send what the elapsed time now allows.
        if (m_server->m_rate > 0) {
            m_rateClock.start();
            m_timer.start(5);
        }
        pump();
    }

    // The requested file inside the folder; "" for a path that leaves it.
    QString localPath() const {
        // Empty segments are dropped, so "//a" is "a"; any ".." segment, or a bare "/", gives an
        // empty path and therefore 404.
        const QString relative = QString::fromUtf8(m_path);
        const QStringList parts = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (parts.contains(QStringLiteral("..")) || parts.isEmpty())
            return {};
        return QDir(m_server->folder()).filePath(parts.join(QLatin1Char('/')));
    }

    // A negative length leaves out the header. m_status keeps the code for the log line finish
    // prints.
    void writeHead(int status, qint64 contentLength, const QByteArray& extra = {}) {
        m_status = status;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " " + reasonFor(status) + "\r\n";
        if (contentLength >= 0)
            head += "Content-Length: " + QByteArray::number(contentLength) + "\r\n";
        const bool file = status == 200 || status == 206;
        head += "Content-Type: " + QByteArray(file ? "application/octet-stream" : "text/html") + "\r\n";
        // m_validators stays empty until answer fills it, so 404 and 500 heads carry no ETag.
        if (file || status == 416)
            head += m_validators;
        head += "Connection: close\r\n";
        if (!m_extraHeader.isEmpty())
            head += m_extraHeader + "\r\n";
        head += extra;
        head += "\r\n";
        m_socket->write(head);
    }

    // A valid first chunk, then a chunk size that is no hexadecimal number.
    void answerBadChunks() {
        writeHead(200, -1, "Transfer-Encoding: chunked\r\n");
        const QByteArray first = m_file->read(m_remaining / 2);
        m_file.reset();
        // For 1000 bytes: "1f4", CRLF, the first 500 bytes, CRLF, then "zz" where the next size
        // belongs.
        m_socket->write(QByteArray::number(first.size(), 16) + "\r\n" + first + "\r\nzz\r\n\r\n");
        m_closeWhenSent = true;
        pump();
    }

    // The file cut in `pieces` valid chunks, all but the last sent, then the
    // close: each chunk is well framed, only the end is missing.
    void answerCutChunks(int pieces) {
        writeHead(200, -1, "Transfer-Encoding: chunked\r\n");
        const QByteArray all = m_file->readAll();
        m_file.reset();
        // Step is the size divided by pieces, rounded up. The loop stops before the last piece:
        // 1000 bytes in 4 pieces sends chunks at 0, 250 and 500, leaving out the last 250 bytes
        // and the terminating zero chunk.
        const qsizetype step = std::max<qsizetype>(1, (all.size() + pieces - 1) / pieces);
        for (qsizetype at = 0; at + step < all.size(); at += step) {
            const QByteArray piece = all.mid(at, step);
            m_socket->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
        }
        m_closeWhenSent = true;
        pump();
    }

    // What is queued goes out, then the connection is reset instead of closed.
    void resetWhenSent() {
        m_file.reset();
        m_socket->flush();
        QTimer::singleShot(100, this, [this] {
            // SO_LINGER with a zero timeout makes the close send a reset instead of a normal end;
            // the 100 ms lets the queued half of the file go out first.
            const linger hard{1, 0};
            setsockopt(static_cast<int>(m_socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard,
                       sizeof hard);
            m_socket->abort();
            finish();
        });
    }

    void answerStatus(int status) {
        const QByteArray body = "<html><body><h1>" + QByteArray::number(status) + " " + reasonFor(status) +
                                "</h1></body></html>\n";
        writeHead(status, body.size());
        m_socket->write(body);
        m_closeWhenSent = true;
        pump();
    }

    // 302 with an empty body; the location goes out exactly as given, relative or absolute.
    void redirect(const QByteArray& location) {
        writeHead(302, 0, "Location: " + location + "\r\n");
        m_closeWhenSent = true;
        pump();
    }

    // Writes more of the body while the socket's queue is short; closes at the end.
    // In a slow body only the timer (`tick`) brings the next piece.
    void pump(bool tick = false) {
        // Set once the close has begun, so later signals and timer ticks write nothing more.
        if (m_closed)
            return;
        if (m_endless) {
            // Keeps the queue near QueueLimit with 'x' bytes; each bytesWritten tops it up again.
            static const QByteArray chunk(64 * 1024, 'x');
            while (m_socket->bytesToWrite() < QueueLimit)
                m_socket->write(chunk);
            return;
        }
        if (m_file) {
            // A slow body writes one piece per tick: SlowChunk bytes for SlowBody, one byte for
            // Drip.
            if (m_slowMs > 0 && !tick)
                return;
            const qint64 chunk = m_slowMs > 0 ? m_slowChunk : FileChunk;
            const bool paced = m_server->m_rate > 0 && m_rateClock.isValid();
            while (m_remaining > 0 && m_socket->bytesToWrite() < QueueLimit) {
                qint64 piece = std::min(chunk, m_remaining);
                if (paced) {
                    // Bytes the rate allows so far, less those already sent: at 100000 a second,
                    // 50 ms in and 3000 sent, 2000 more may go.
                    const qint64 allowed = m_server->m_rate * m_rateClock.elapsed() / 1000 - m_paced;
                    if (allowed <= 0)
                        break;
                    piece = std::min(piece, allowed);
                    m_paced += piece;
                }
                const QByteArray data = m_file->read(piece);
                // An empty read before m_remaining reaches 0 ends the body where the file ends.
                if (data.isEmpty()) {
                    m_remaining = 0;
                    break;
                }
                m_remaining -= data.size();
                m_socket->write(data);
                if (m_slowMs > 0)
                    break; // the timer brings the next piece
            }
            // Still more to send: the next bytesWritten or tick calls pump again.
            if (m_remaining > 0)
                return;
            m_timer.stop();
            m_file.reset();
            m_closeWhenSent = true;
        }
        // Closes only once the queue is empty, so the whole answer reaches the system before the
        // end of stream.
        if (m_closeWhenSent && m_socket->bytesToWrite() == 0) {
            m_closed = true;
            m_socket->disconnectFromHost();
        }
    }

    // Called from the socket's signals and from resetWhenSent, hence deleteLater rather than
    // delete.
    void finish() {
        if (m_id > 0) {
            // Once per connection: what went out over it, head included.
            std::fprintf(stderr, "#%lld done %d %lld\n", static_cast<long long>(m_id), m_status,
                         static_cast<long long>(m_sent));
            m_id = 0;
        }
        m_closed = true;
        m_timer.stop();
        deleteLater();
    }

    TestHttpServer* m_server;
    QTcpSocket* m_socket;
    QByteArray m_input;
    QByteArray m_path;
    QByteArray m_extraHeader;
    QByteArray m_range;
    QByteArray m_ifRange;
    QByteArray m_validators; // ETag and Last-Modified of the file answered
    QElapsedTimer m_rateClock;
    qint64 m_paced = 0; // bytes sent under the rate
    qint64 m_sent = 0;  // bytes the socket handed to the system
    qint64 m_id = 0;    // the request's number in the log; 0 when not logged
    int m_status = 0;
    QUrlQuery m_query;
    // Null when no file body is pending; resetting it marks the body as fully queued.
    std::unique_ptr<QFile> m_file;
    qint64 m_remaining = 0;
    int m_slowMs = 0;
    qint64 m_slowChunk = SlowChunk;
    QTimer m_timer;
    bool m_answered = false;
    bool m_endless = false;
    bool m_closeWhenSent = false;
    bool m_closed = false;
};

// Each accepted socket gets an HttpConnection that is a child of this server and deletes itself
// when done.
TestHttpServer::TestHttpServer(const QString& folder, QObject* parent)
    : QObject(parent), m_folder(folder), m_server(new QTcpServer(this)) {
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server->nextPendingConnection())
            new HttpConnection(this, socket);
    });
}

TestHttpServer::~TestHttpServer() {
    m_server->close();
    // Connections count themselves off on the server, so they go while it is whole.
    const QObjectList children = this->children();
    // Connections are deleted here because their destructors change m_open, which is gone by the
    // time QObject's own destructor deletes children; m_server is left for that.
    for (QObject* child : children)
        if (child != m_server)
            delete child;
}

// Loopback only; port 0 lets the system choose, which port() then reports.
bool TestHttpServer::listen(quint16 port) {
    return m_server->listen(QHostAddress::LocalHost, port);
}

quint16 TestHttpServer::port() const {
    return m_server->serverPort();
}

// Ends with a slash so tests can append relative paths.
QString TestHttpServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1/").arg(port());
}

// Replaces any earlier setting for the path, a redirect included; the path is matched without the
// query.
void TestHttpServer::setFault(const QString& path, HttpFault fault, int param) {
    m_faults[path.toUtf8()] = FaultSetting{fault, param, {}};
}

void TestHttpServer::setRedirect(const QString& path, const QByteArray& location) {
    m_faults[path.toUtf8()] = FaultSetting{HttpFault::Redirect, 0, location};
}

void TestHttpServer::clearFaults() {
    m_faults.clear();
}

void TestHttpServer::setExtraHeader(const QString& path, const QByteArray& header) {
    m_extraHeaders[path.toUtf8()] = header;
}

// Matches the decoded path, not the target, so requests with any query count; they come in order
// of arrival.
std::vector<HttpRequestRecord> TestHttpServer::requestsFor(const QString& path) const {
    std::vector<HttpRequestRecord> out;
    for (const auto& r : m_requests)
        if (r.path == path.toUtf8())
            out.push_back(r);
    return out;
}

// A path with no setting gets a default-constructed FaultSetting.
TestHttpServer::FaultSetting TestHttpServer::faultFor(const QByteArray& path) const {
    const auto it = m_faults.find(path);
    return it == m_faults.end() ? FaultSetting{} : it->second;
}

bool TestHttpServer::parseFault(const QString& text, HttpFault& fault, int& param, QByteArray& location) {
    const QString kind = text.section(QLatin1Char(':'), 0, 0);
    const QString arg = text.section(QLatin1Char(':'), 1);
    bool ok = true;
    param = 0;
    if (kind == QLatin1String("404"))
        fault = HttpFault::NotFound;
    else if (kind == QLatin1String("500"))
        fault = HttpFault::ServerError;
    else if (kind == QLatin1String("redirect-chain"))
        fault = HttpFault::RedirectChain, param = arg.toInt(&ok);
    else if (kind == QLatin1String("redirect-loop"))
        fault = HttpFault::RedirectLoop;
    else if (kind == QLatin1String("redirect"))
        fault = HttpFault::Redirect, location = arg.toUtf8(), ok = !arg.isEmpty();
    else if (kind == QLatin1String("no-content-length"))
        fault = HttpFault::NoContentLength;
    else if (kind == QLatin1String("short-body"))
        fault = HttpFault::ShortBody;
    else if (kind == QLatin1String("slow-body"))
        fault = HttpFault::SlowBody, param = arg.toInt(&ok);
    else if (kind == QLatin1String("endless-body"))
        fault = HttpFault::EndlessBody;
    else if (kind == QLatin1String("silent"))
        fault = HttpFault::Silent;
    else if (kind == QLatin1String("drip"))
        fault = HttpFault::Drip, param = arg.toInt(&ok);
    else if (kind == QLatin1String("bad-chunk-size"))
        fault = HttpFault::BadChunkSize;
    else if (kind == QLatin1String("reset-no-length"))
        fault = HttpFault::ResetNoLength;
    else if (kind == QLatin1String("double-length"))
        fault = HttpFault::DoubleLength;
    else if (kind == QLatin1String("negative-length"))
        fault = HttpFault::NegativeLength;
    else if (kind == QLatin1String("junk-length"))
        fault = HttpFault::JunkLength;
    else if (kind == QLatin1String("chunked-cut"))
        fault = HttpFault::ChunkedCut, param = arg.isEmpty() ? 2 : arg.toInt(&ok);
    else if (kind == QLatin1String("cut-at"))
        fault = HttpFault::CutAt, param = arg.toInt(&ok);
    else if (kind == QLatin1String("range-later"))
        fault = HttpFault::RangeLater, param = arg.toInt(&ok);
    else if (kind == QLatin1String("range-ignored"))
        fault = HttpFault::RangeIgnored;
    else if (kind == QLatin1String("changed-etag"))
        fault = HttpFault::ChangedETag;
    else if (kind == QLatin1String("range-refused"))
        fault = HttpFault::RangeRefused;
    else
        return false;
    return ok;
}

} // namespace testsupport
