#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for tests, benchmarks and demonstrations:
// it serves the files of one folder by GET (one request per connection,
// "Connection: close") and, on request, misbehaves the way real servers do.
//
// File answers carry an ETag and a Last-Modified date, and a GET with
// "Range: bytes=N-" gets the rest from N (206 with Content-Range; 416 from the
// end of the file on), unless an If-Range names another validator (then 200 and
// the whole file).
//
// It lives on the thread that creates it and needs that thread's event loop;
// clients in the same thread that wait in nested event loops (the update engine)
// are served from those loops. Large files are streamed with back-pressure, so the
// server's memory does not grow with the file.
//
// The program orveld-testserver offers the same from the command line.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <map>
#include <vector>

class QTcpServer;

namespace testsupport {

enum class HttpFault {
    None,
    NotFound,        // 404 Not Found
    ServerError,     // 500 Internal Server Error
    RedirectChain,   // `param` redirects (302) through path?hop=N, then the file
    RedirectLoop,    // 302 to the same URL, forever
    Redirect,        // 302 to `location`
    NoContentLength, // the file without Content-Length; the close ends it
    ShortBody,       // Content-Length of the file, half the body, then close
    SlowBody,        // the file in 4 KiB pieces, `param` ms apart
    EndlessBody,     // 200 without Content-Length and a body that never ends
    Silent,          // accepts the connection and never answers
    Drip,            // the file with Content-Length, one byte every `param` ms
    BadChunkSize,    // chunked: the first half as one chunk, then a size that is not hexadecimal
    ResetNoLength,   // without Content-Length: half the body, then a reset (RST)
    DoubleLength,    // two different Content-Length headers (the file's and half of it), the file
    NegativeLength,  // "Content-Length: -1", half the body, then a reset (RST)
    JunkLength,      // "Content-Length: <size>x" (no number), the whole body
    ChunkedCut,      // chunked: the file in `param` chunks (at least 2), all but the last, then close
    CutAt,           // Content-Length of the file, the first `param` percent of the body, then close
    RangeLater,      // a 206 that starts `param` bytes later than the Range asked
    RangeIgnored,    // a 200 with the whole file whatever Range asks
    ChangedETag,     // the file has another ETag now, and a Range is answered with a 206 anyway
    RangeRefused,    // every Range is answered with 416
};

struct HttpRequestRecord {
    QByteArray method;
    QByteArray target; // as sent: "/path?query" or "http://host/path" through a proxy
    QByteArray path;   // decoded path without the query
    QList<QPair<QByteArray, QByteArray>> headers;

    // The first header of that name (case ignored), or empty.
    QByteArray header(const QByteArray& name) const;
};

class TestHttpServer : public QObject {
    Q_OBJECT
public:
    explicit TestHttpServer(const QString& folder, QObject* parent = nullptr);
    ~TestHttpServer() override;

    // Listens on 127.0.0.1 (port 0: any free port). False when it cannot.
    bool listen(quint16 port = 0);
    quint16 port() const;
    // "http://127.0.0.1:PORT/"
    QString baseUrl() const;
    const QString& folder() const { return m_folder; }

    // Faults by path ("/index.xml"); the path's query is ignored.
    void setFault(const QString& path, HttpFault fault, int param = 0);
    void setRedirect(const QString& path, const QByteArray& location);
    void clearFaults();
    // Every answer starts `ms` milliseconds after its request (a distant server).
    void setDelay(int ms) { m_delayMs = ms; }
    // File bodies go out at most this many bytes a second (0: as fast as they can).
    void setRate(qint64 bytesPerSecond) { m_rate = bytesPerSecond; }
    // One line on stderr per request ("#N GET /path") and per closed connection
    // ("#N done STATUS BYTES", BYTES all it sent, head included).
    void setLog(bool on) { m_log = on; }
    // An extra response header for every answer to that path (a Set-Cookie, say).
    void setExtraHeader(const QString& path, const QByteArray& header);

    const std::vector<HttpRequestRecord>& requests() const { return m_requests; }
    // Requests for a path, in order.
    std::vector<HttpRequestRecord> requestsFor(const QString& path) const;
    // Connections accepted and not yet closed.
    int openConnections() const { return m_open; }

    // "404", "500", "redirect-chain:N", "redirect-loop", "redirect:URL",
    // "no-content-length", "short-body", "slow-body:MS", "endless-body", "silent",
    // "drip:MS", "bad-chunk-size", "reset-no-length", "double-length",
    // "negative-length", "junk-length", "chunked-cut:N", "cut-at:PERCENT", "range-later:N",
    // "range-ignored", "changed-etag", "range-refused".
    static bool parseFault(const QString& text, HttpFault& fault, int& param, QByteArray& location);

private:
    friend class HttpConnection;
    struct FaultSetting {
        HttpFault fault = HttpFault::None;
        int param = 0;
        QByteArray location;
    };
    FaultSetting faultFor(const QByteArray& path) const;

    QString m_folder;
    QTcpServer* m_server = nullptr;
    std::map<QByteArray, FaultSetting> m_faults;
    std::map<QByteArray, QByteArray> m_extraHeaders;
    std::vector<HttpRequestRecord> m_requests;
    int m_open = 0;
    int m_delayMs = 0;
    qint64 m_rate = 0;
    bool m_log = false;
};

} // namespace testsupport
