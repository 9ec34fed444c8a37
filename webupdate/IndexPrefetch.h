#pragma once

// IndexPrefetch: the index files of a check pass's products, fetched ahead of the
// product being checked. At most six transfers run at once (so at most six per
// host), in the products' order, over the kept-alive connections of one network
// access manager; the requests are those of HttpClient (headers, redirects,
// proxy). A body is kept only when it arrived whole (its length plainly given and
// met, or, without one, ending as a whole index does: MarkupLooksWhole) and with a
// 2xx answer within the index size limit. A 404 and a time-out are the check's
// own outcome: Take reports them as the run's transfer would, so a silent server
// costs one time-out, not two. Anything else (an error, a cookie the server
// wanted back) is left to the run itself, which fetches that index again and
// reports exactly as it always does. Cookies are neither kept nor sent.
//
// GUI thread only. Take waits in a nested event loop, so windows keep working.

#include "ProxyDetection.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

namespace orveld {

class IndexPrefetch : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxTransfers = 6;

    explicit IndexPrefetch(QObject* parent = nullptr);
    ~IndexPrefetch() override;

    struct Index {
        std::string url;
        ProxyParams proxy;
    };
    // Starts fetching these indexes, in this order; what an earlier Start left
    // is dropped.
    void Start(const std::vector<Index>& indexes);
    // The body fetched for `url` (each fetched index is handed out once), after
    // waiting for its transfer. A server without that index (404), or one that
    // did not answer it within the time-out, throws the HttpError a transfer of
    // its own would. Nullopt when it was not asked for, failed otherwise, or was
    // cancelled: the caller fetches it itself.
    std::optional<std::string> Take(const std::string& url);
    // Stops every transfer at once; nothing more is handed out.
    void Cancel();

    // A transfer that has not ended within this long is given up (left to the run).
    void SetReadTimeout(std::chrono::milliseconds timeout) { m_readTimeout = timeout; }

    // Transfers under way (for tests).
    int Running() const { return m_running; }

signals:
    // A transfer ended, or Cancel stopped them all: a waiting Take looks again.
    void Ended();

private:
    enum class State { Queued, Running, Done, NotFound, TimedOut, Failed, Taken };
    struct Item {
        Index index;
        State state = State::Queued;
        std::string body;
        std::string error; // TimedOut: the message
        bool timedOut = false;
        QPointer<QNetworkReply> reply;
    };
    void startQueued();
    void start(Item& item);
    // Judges the ended reply of a running item.
    void finish(Item& item, QNetworkReply* reply);

    QNetworkAccessManager* m_manager = nullptr;
    std::vector<Item> m_items;
    int m_running = 0;
    std::chrono::milliseconds m_readTimeout{60000};
    // Bumped by Start and Cancel: a nested wait of an older round ends.
    int m_round = 0;
};

} // namespace orveld
