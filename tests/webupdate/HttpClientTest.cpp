#include "HttpClient.h"

#include "TestHttpServer.h"
#include "TestSupport.h"

#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <optional>

using namespace orveld;
using testsupport::HttpFault;
using testsupport::TestHttpServer;

namespace {

std::string pattern(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return s;
}

class Http : public ::testing::Test {
protected:
    void SetUp() override {
        folder = testsupport::testDir() + "/site";
        testsupport::writeFile(folder + "/file.bin", body);
        testsupport::writeFile(folder + "/small.txt", "hello");
        server = std::make_unique<TestHttpServer>(QString::fromStdString(folder));
        ASSERT_TRUE(server->listen());
    }

    QUrl url(const char* path) const { return QUrl(server->baseUrl() + QLatin1String(path)); }

    // The GET's body, or the error it ended with.
    struct Outcome {
        std::string body;
        std::optional<std::string> error;
        int status = 0;
        bool aborted = false;
    };
    Outcome get(const QUrl& u) {
        Outcome o;
        try {
            client.Get(u, [&](std::string_view d) { o.body.append(d); });
        } catch (const HttpError& e) {
            o.error = e.what();
            o.status = e.StatusCode();
        } catch (const HttpAborted&) {
            o.aborted = true;
        }
        return o;
    }

    const std::string body = pattern(300 * 1024 + 17);
    std::string folder;
    std::unique_ptr<TestHttpServer> server;
    HttpClient client;
};

TEST_F(Http, ServesTheBodyWithTheUpdateHeadersAndProgress) {
    std::vector<std::int64_t> begins, counts;
    int ends = 0;
    client.OnWorkBegin = [&](std::int64_t total) { begins.push_back(total); };
    client.OnWork = [&](std::int64_t count) { counts.push_back(count); };
    client.OnWorkEnd = [&] { ++ends; };
    const Outcome o = get(url("file.bin"));
    ASSERT_FALSE(o.error) << *o.error;
    EXPECT_TRUE(o.body == body);
    EXPECT_EQ(client.ResponseCode(), 200);
    EXPECT_EQ(begins, std::vector<std::int64_t>{static_cast<std::int64_t>(body.size())});
    ASSERT_FALSE(counts.empty());
    EXPECT_EQ(counts.back(), static_cast<std::int64_t>(body.size()));
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
    EXPECT_EQ(ends, 1);

    const auto& r = server->requests().at(0);
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.header("User-Agent"), "Mozilla/3.0 (compatible)");
    EXPECT_EQ(r.header("Accept"), "text/html, */*");
    EXPECT_EQ(r.header("Cache-Control"), "nocache");
    EXPECT_EQ(r.header("Pragma"), "no-cache");
    EXPECT_EQ(r.header("Accept-Encoding"), "identity");
}

// Every fault of the server ends the GET with a clear message, never a hang.
TEST_F(Http, ServerFaults) {
    client.SetReadTimeout(std::chrono::milliseconds(1500));
    struct Case {
        const char* name;
        HttpFault fault;
        int param;
        bool ok;           // the whole body arrives
        const char* error; // part of the message otherwise
        int status;
    };
    const Case cases[] = {
        {"404", HttpFault::NotFound, 0, false, "HTTP/1.1 404 Not Found", 404},
        {"500", HttpFault::ServerError, 0, false, "HTTP/1.1 500 Internal Server Error", 500},
        {"chain of 10", HttpFault::RedirectChain, 10, true, "", 200},
        {"chain of 11", HttpFault::RedirectChain, 11, false, "Too many redirects", 0},
        {"loop", HttpFault::RedirectLoop, 0, false, "Too many redirects", 0},
        {"no Content-Length", HttpFault::NoContentLength, 0, true, "", 200},
        {"short body", HttpFault::ShortBody, 0, false, "Connection closed", 0},
        {"slow body", HttpFault::SlowBody, 2, true, "", 200},
        {"silent", HttpFault::Silent, 0, false, "The server did not answer for 1.5 seconds", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->clearFaults();
        server->setFault(QStringLiteral("/file.bin"), c.fault, c.param);
        QElapsedTimer clock;
        clock.start();
        const Outcome o = get(url("file.bin"));
        EXPECT_LT(clock.elapsed(), 30000);
        EXPECT_FALSE(o.aborted);
        if (c.ok) {
            EXPECT_FALSE(o.error) << *o.error;
            EXPECT_TRUE(o.body == body);
        } else {
            ASSERT_TRUE(o.error);
            EXPECT_THAT(*o.error, ::testing::HasSubstr(c.error));
            if (c.status) {
                EXPECT_EQ(o.status, c.status);
                EXPECT_EQ(o.body, ""); // an error page is not handed on as the body
            }
        }
    }
}

TEST_F(Http, RefusedConnectionGivesQtsErrorText) {
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    const Outcome o = get(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(port)));
    ASSERT_TRUE(o.error);
    EXPECT_THAT(*o.error, ::testing::HasSubstr("refused"));
    EXPECT_EQ(o.status, 0);
}

TEST_F(Http, ABodyThatStopsComingTimesOut) {
    // Pieces 3 s apart against a 300 ms limit: the first piece resets the clock,
    // then nothing comes.
    server->setFault(QStringLiteral("/file.bin"), HttpFault::SlowBody, 3000);
    client.SetReadTimeout(std::chrono::milliseconds(300));
    QElapsedTimer clock;
    clock.start();
    const Outcome o = get(url("file.bin"));
    ASSERT_TRUE(o.error);
    EXPECT_EQ(*o.error, "The server did not answer for 0.3 seconds");
    EXPECT_LT(clock.elapsed(), 2900);
    EXPECT_EQ(HttpClient().ReadTimeout(), std::chrono::milliseconds(60000));
}

// A byte now and then restarts no clock: a text must arrive whole within the
// time-out, and a download must bring 1 KiB in every time-out window.
TEST_F(Http, AServerThatDripsTimesOut) {
    server->setFault(QStringLiteral("/small.txt"), HttpFault::Drip, 300); // 5 bytes over 1.5 s
    client.SetReadTimeout(std::chrono::milliseconds(1000));
    QElapsedTimer clock;
    clock.start();
    try {
        client.GetText(url("small.txt"), 100);
        FAIL() << "no error";
    } catch (const HttpError& e) {
        EXPECT_STREQ(e.what(), "The answer did not arrive within 1 second");
    }
    EXPECT_LT(clock.elapsed(), 1400);

    clock.restart();
    const Outcome o = get(url("small.txt"));
    ASSERT_TRUE(o.error);
    EXPECT_EQ(*o.error, "The download is too slow: less than 1 KiB arrived in 1 second");
    EXPECT_LT(clock.elapsed(), 1400);

    // Pieces of 4 KiB every 200 ms keep a download going past its window.
    const std::string mid = body.substr(0, 24 * 1024);
    testsupport::writeFile(folder + "/mid.bin", mid);
    server->setFault(QStringLiteral("/mid.bin"), HttpFault::SlowBody, 200);
    client.SetReadTimeout(std::chrono::milliseconds(700));
    const Outcome slow = get(url("mid.bin"));
    EXPECT_FALSE(slow.error) << *slow.error;
    EXPECT_TRUE(slow.body == mid);
}

// Two different lengths are an error. A body that a reset or a broken chunk size
// cut short ends as quietly in Qt as a whole one: the answer then says it
// announced no length, so that its reader does not take it as whole.
TEST_F(Http, AnAnswerWhoseEndIsInDoubt) {
    server->setFault(QStringLiteral("/file.bin"), HttpFault::DoubleLength);
    const Outcome o = get(url("file.bin"));
    ASSERT_TRUE(o.error);
    EXPECT_EQ(*o.error, "The server sent two different lengths (Content-Length " +
                            std::to_string(body.size()) + " and " + std::to_string(body.size() / 2) + ")");
    EXPECT_EQ(o.body, "");
    // Also behind a redirect, whose own length (0) does not count against the file's.
    server->setRedirect(QStringLiteral("/moved"), "/file.bin");
    const Outcome moved = get(url("moved"));
    ASSERT_TRUE(moved.error);
    EXPECT_THAT(*moved.error, ::testing::HasSubstr("two different lengths"));
    server->setFault(QStringLiteral("/file.bin"), HttpFault::None);
    EXPECT_EQ(get(url("moved")).body, body);

    for (const HttpFault fault :
         {HttpFault::BadChunkSize, HttpFault::ResetNoLength, HttpFault::NoContentLength}) {
        server->setFault(QStringLiteral("/file.bin"), fault);
        get(url("file.bin"));
        EXPECT_FALSE(client.LengthAnnounced()) << static_cast<int>(fault);
    }
    server->clearFaults();
    EXPECT_EQ(get(url("file.bin")).body.size(), body.size());
    EXPECT_TRUE(client.LengthAnnounced());
}

// A length that is no plain number leaves the end of the body to a guess: an
// error before any byte is handed on, for a download and for a text alike.
TEST_F(Http, ALengthThatIsNoNumberIsAnError) {
    const struct {
        HttpFault fault;
        std::string error;
    } cases[] = {
        {HttpFault::NegativeLength, "The server sent an invalid length (Content-Length -1)"},
        {HttpFault::JunkLength,
         "The server sent an invalid length (Content-Length " + std::to_string(body.size()) + "x)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        server->setFault(QStringLiteral("/file.bin"), c.fault);
        const Outcome o = get(url("file.bin"));
        ASSERT_TRUE(o.error);
        EXPECT_EQ(*o.error, c.error);
        EXPECT_EQ(o.body, "");
        try {
            client.GetText(url("file.bin"), 1024 * 1024);
            ADD_FAILURE() << "no error";
        } catch (const HttpError& e) {
            EXPECT_EQ(e.what(), c.error);
        }
    }
    for (const char* value : {"0", "17", "007", "123456789012345678"})
        EXPECT_TRUE(PlainLength(value)) << value;
    for (const char* value : {"", "-1", "+5", "1e3", "0x10", "12abc", "1 2", "1234567890123456789"})
        EXPECT_FALSE(PlainLength(value)) << value;
}

// A text whose answer gave no length is taken only when it visibly ends: a cut
// that Qt ends as quietly as a whole body (a close, a lost last chunk) is an error.
TEST_F(Http, ATextWithoutALengthMustEndWhole) {
    const std::string index = "<?xml version=\"1.0\"?>\r\n<Quorvanes>\r\n  <update version=\"1.0\">\r\n"
                              "    <setup file=\"s.sh\" version=\"2.0.0.0\" />\r\n  </update>\r\n"
                              "</Quorvanes>\r\n";
    const std::string signature = "<!-- signature ed25519 MyApp AAAA -->\r\n";
    testsupport::writeFile(folder + "/whole.xml", index);
    testsupport::writeFile(folder + "/signed.xml", index + signature);
    testsupport::writeFile(folder + "/cut.xml", index.substr(0, index.size() - 14));
    testsupport::writeFile(folder + "/cut-signature.xml", index + signature.substr(0, 20));
    const struct {
        const char* path;
        HttpFault fault;
        bool whole;
    } cases[] = {
        {"/whole.xml", HttpFault::NoContentLength, true},
        {"/signed.xml", HttpFault::NoContentLength, true},
        {"/cut.xml", HttpFault::NoContentLength, false},
        {"/cut-signature.xml", HttpFault::NoContentLength, false},
        {"/whole.xml", HttpFault::ChunkedCut, false},
        // With its length given, the length tells: a file that really ends there is whole.
        {"/cut.xml", HttpFault::None, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(static_cast<int>(c.fault)));
        server->setFault(QString::fromLatin1(c.path), c.fault, 3);
        try {
            const std::string text =
                client.GetText(QUrl(server->baseUrl() + QLatin1String(c.path + 1)), 4096);
            EXPECT_TRUE(c.whole) << "taken: " << text;
        } catch (const HttpError& e) {
            EXPECT_FALSE(c.whole) << e.what();
        }
    }
    const struct {
        const char* text;
        bool whole;
    } texts[] = {
        {"<update version=\"1.0\"><setup file=\"a\" version=\"2.0.0.0\"></update>", true}, // any root
        {"<update version=\"1.0\"><setup file=\"a\" version=\"2.0.0.0\">", false},
        {"<Quorvanes><update></update></QUORVANES>  \n\n", true},
        {"<Quorvanes><update></update></Quorvanes", false},
        {"<Quorvanes><update></update>", false},
        {"no markup at all", true}, // its reader says what it is
        {"", true},
    };
    for (const auto& t : texts)
        EXPECT_EQ(MarkupLooksWhole(t.text), t.whole) << t.text;
}

TEST_F(Http, TextIsBoundWhileItIsReceived) {
    server->setFault(QStringLiteral("/endless"), HttpFault::EndlessBody);
    try {
        client.GetText(url("endless"), 1024 * 1024);
        FAIL() << "no error";
    } catch (const HttpError& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("is larger than 1024 KB"));
    }
    EXPECT_EQ(client.GetText(url("small.txt"), 5), "hello");
    EXPECT_THROW(client.GetText(url("small.txt"), 4), HttpError);
}

TEST_F(Http, DisconnectEndsTheTransfer) {
    server->setFault(QStringLiteral("/file.bin"), HttpFault::SlowBody, 20);
    client.OnWork = [&](std::int64_t count) {
        if (count > 0)
            client.Disconnect();
    };
    const Outcome o = get(url("file.bin"));
    EXPECT_TRUE(o.aborted);
    EXPECT_LT(o.body.size(), body.size());
    EXPECT_FALSE(client.Connected());
    // The client is usable afterwards.
    client.OnWork = nullptr;
    EXPECT_EQ(get(url("small.txt")).body, "hello");
}

TEST_F(Http, AWriterThatFailsEndsTheTransferWithItsError) {
    EXPECT_THROW(client.Get(url("file.bin"), [](std::string_view) { throw std::runtime_error("disk full"); }),
                 std::runtime_error);
    EXPECT_FALSE(client.Connected());
}

TEST_F(Http, CookiesAreKeptBetweenRequests) {
    server->setExtraHeader(QStringLiteral("/small.txt"), "Set-Cookie: session=abc123; Path=/");
    get(url("small.txt"));
    get(url("file.bin"));
    EXPECT_EQ(server->requestsFor(QStringLiteral("/file.bin")).at(0).header("Cookie"), "session=abc123");
}

TEST_F(Http, EnvironmentProxyHonoursNoProxy) {
    // The server doubles as the proxy: it answers absolute-form requests from its folder.
    const QUrl far(QStringLiteral("http://updates.invalid/small.txt"));
    setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(server->port())).c_str(), 1);
    client.SetProxy(ApplyProxy(pmAuto, "", 0));
    Outcome o = get(far);
    ASSERT_FALSE(o.error) << *o.error;
    EXPECT_EQ(o.body, "hello");
    EXPECT_EQ(server->requests().back().target, "http://updates.invalid/small.txt");

    setenv("no_proxy", "localhost,.invalid", 1);
    const auto before = server->requests().size();
    o = get(far);
    EXPECT_TRUE(o.error); // direct: the name does not resolve
    EXPECT_EQ(server->requests().size(), before);

    // A proxy from the component's own settings is used whatever no_proxy says.
    client.SetProxy(ApplyProxy(pmManual, "127.0.0.1", server->port()));
    o = get(far);
    EXPECT_EQ(o.body, "hello");
    unsetenv("no_proxy");
    unsetenv("http_proxy");
}

} // namespace
