#include "IndexPrefetch.h"

#include "AnsiText.h"
#include "HttpClient.h"
#include "IndexFile.h"

#include <QEventLoop>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QTimer>

namespace orveld {

namespace {

Q_LOGGING_CATEGORY(lcPrefetch, "orveld.prefetch")

// Keeps nothing: one product's server must not hand cookies to another's, and a
// run that needs its cookies fetches its index itself.
class NoCookies : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

} // namespace

IndexPrefetch::IndexPrefetch(QObject* parent) : QObject(parent), m_manager(new QNetworkAccessManager(this)) {
    m_manager->setCookieJar(new NoCookies(m_manager));
    m_manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

IndexPrefetch::~IndexPrefetch() {
    Cancel();
}

void IndexPrefetch::Start(const std::vector<Index>& indexes) {
    Cancel();
    m_items.clear();
    m_items.reserve(indexes.size());
    for (const auto& index : indexes)
        m_items.emplace_back().index = index;
    startQueued();
}

void IndexPrefetch::Cancel() {
    ++m_round;
    // Every item is given up before the first abort, whose end may start the next.
    std::vector<QPointer<QNetworkReply>> replies;
    for (auto& item : m_items) {
        if (item.reply)
            replies.push_back(item.reply);
        item.reply = nullptr;
        if (item.state != State::Taken)
            item.state = State::Failed;
        item.body.clear();
    }
    for (const auto& reply : replies)
        if (reply)
            reply->abort();
    emit Ended();
}

void IndexPrefetch::startQueued() {
    for (auto& item : m_items) {
        if (m_running >= MaxTransfers)
            return;
        if (item.state == State::Queued)
            start(item);
    }
}

void IndexPrefetch::start(Item& item) {
    const std::size_t i = static_cast<std::size_t>(&item - m_items.data());
    const QUrl url(fromAnsi(item.index.url));
    m_manager->setProxy(HttpClient::ProxyFor(item.index.proxy, url));
    QNetworkReply* reply = m_manager->get(HttpClient::MakeRequest(url));
    item.state = State::Running;
    item.reply = reply;
    ++m_running;

    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    deadline->setInterval(m_readTimeout);
    const int round = m_round;
    // A reply of a round that Start or Cancel ended no longer has its item.
    const auto current = [this, i, round, reply]() -> Item* {
        if (round != m_round || i >= m_items.size() || m_items[i].reply != reply)
            return nullptr;
        return &m_items[i];
    };
    // Not restarted as bytes arrive: an index must arrive whole within the
    // time-out, or a server that drips would hold the check for ever. That is the
    // check's own time-out: the run does not wait a second one.
    connect(deadline, &QTimer::timeout, reply, [current, reply] {
        if (Item* it = current(); it && it->state == State::Running)
            it->timedOut = true;
        reply->abort();
    });
    connect(reply, &QNetworkReply::readyRead, this, [current, reply] {
        Item* it = current();
        if (!reply->isOpen())
            return;
        const QByteArray data = reply->readAll();
        if (!it || it->state != State::Running)
            return;
        if (it->body.size() + static_cast<std::size_t>(data.size()) > MaxIndexSize) {
            reply->abort(); // too large: the run says so itself
            return;
        }
        it->body.append(data.constData(), static_cast<std::size_t>(data.size()));
    });
    connect(reply, &QNetworkReply::finished, this, [this, current, reply] {
        --m_running;
        reply->deleteLater();
        if (Item* it = current(); it && it->state == State::Running)
            finish(*it, reply);
        startQueued();
        emit Ended();
    });
    deadline->start();
}

void IndexPrefetch::finish(Item& item, QNetworkReply* reply) {
    // An aborted reply is closed: reading it would only warn.
    if (reply->isOpen()) {
        const QByteArray rest = reply->readAll();
        item.body.append(rest.constData(), static_cast<std::size_t>(rest.size()));
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    const bool chunked = reply->rawHeader("Transfer-Encoding").toLower().contains("chunked");
    // Without a length, only a body that visibly ends counts as whole.
    const bool whole =
        PlainLengths(reply) && (announced.isValid() && !chunked
                                    ? static_cast<std::size_t>(announced.toLongLong()) == item.body.size()
                                    : MarkupLooksWhole(item.body));
    const bool ok = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300 && whole &&
                    item.body.size() <= MaxIndexSize;
    item.reply = nullptr;
    if (ok) {
        item.state = State::Done;
        return;
    }
    item.body.clear();
    if (status == 404) {
        item.state = State::NotFound;
    } else if (item.timedOut) {
        // As the run's own transfer would have said it.
        const std::string timeout = HttpClient::TimeoutText(m_readTimeout);
        item.error = status != 0 ? "The answer did not arrive within " + timeout
                                 : "The server did not answer for " + timeout;
        item.state = State::TimedOut;
    } else {
        qCDebug(lcPrefetch) << "Left to the check itself:" << fromAnsi(item.index.url);
        item.state = State::Failed;
    }
}

std::optional<std::string> IndexPrefetch::Take(const std::string& url) {
    const int round = m_round;
    std::size_t i = 0;
    for (; i < m_items.size(); ++i)
        if (m_items[i].index.url == url && m_items[i].state != State::Taken &&
            m_items[i].state != State::Failed)
            break;
    if (i == m_items.size())
        return std::nullopt;
    while (round == m_round && (m_items[i].state == State::Queued || m_items[i].state == State::Running)) {
        QEventLoop loop;
        // Any transfer that ends (or a Cancel) may be the one waited for.
        connect(this, &IndexPrefetch::Ended, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (round != m_round)
        return std::nullopt;
    if (m_items[i].state == State::NotFound) {
        m_items[i].state = State::Taken;
        throw HttpError("HTTP/1.1 404 Not Found", 404);
    }
    if (m_items[i].state == State::TimedOut) {
        m_items[i].state = State::Taken;
        throw HttpError(m_items[i].error, 0);
    }
    if (m_items[i].state != State::Done)
        return std::nullopt;
    m_items[i].state = State::Taken;
    return std::move(m_items[i].body);
}

} // namespace orveld
