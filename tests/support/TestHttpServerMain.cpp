// orveld-testserver: serves a folder over HTTP on 127.0.0.1 until it is stopped.
// Prints the port it listens on as the first line of its output.
//
//   orveld-testserver FOLDER [PORT] [--delay MS] [--rate BYTES_PER_S] [--log] [--fault PATH=KIND]...
//
// --delay MS starts every answer MS milliseconds after its request, as a distant
// server would. --rate sends file bodies at most that fast, as a slower link would
// (each connection on its own). --log writes a line per request and per closed
// connection, with the bytes it sent, on stderr.
// KIND as TestHttpServer::parseFault reads it, for example
// --fault /index.xml=500 or --fault /setup.exe=slow-body:50.

#include "TestHttpServer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    const auto usage = [] {
        std::fprintf(stderr,
                     "usage: orveld-testserver FOLDER [PORT] [--delay MS] [--rate BYTES_PER_S] [--log] "
                     "[--fault PATH=KIND]...\n");
        return 2;
    };
    QString folder;
    quint16 port = 0;
    struct Fault {
        QString path;
        testsupport::HttpFault fault;
        int param;
        QByteArray location;
    };
    QList<Fault> faults;
    int delayMs = 0;
    qint64 rate = 0;
    bool log = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--delay") && i + 1 < args.size()) {
            bool ok = false;
            delayMs = args[++i].toInt(&ok);
            if (!ok || delayMs < 0)
                return usage();
        } else if (args[i] == QLatin1String("--rate") && i + 1 < args.size()) {
            bool ok = false;
            rate = args[++i].toLongLong(&ok);
            if (!ok || rate <= 0)
                return usage();
        } else if (args[i] == QLatin1String("--log")) {
            log = true;
        } else if (args[i] == QLatin1String("--fault") && i + 1 < args.size()) {
            const QString option = args[++i];
            Fault f{option.section(QLatin1Char('='), 0, 0), {}, 0, {}};
            if (!testsupport::TestHttpServer::parseFault(option.section(QLatin1Char('='), 1), f.fault,
                                                         f.param, f.location))
                return usage();
            faults.append(f);
        } else if (folder.isEmpty()) {
            folder = args[i];
        } else {
            bool ok = false;
            port = static_cast<quint16>(args[i].toUInt(&ok));
            if (!ok)
                return usage();
        }
    }
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return usage();

    testsupport::TestHttpServer server(folder);
    server.setDelay(delayMs);
    server.setRate(rate);
    server.setLog(log);
    for (const auto& f : faults) {
        if (f.fault == testsupport::HttpFault::Redirect)
            server.setRedirect(f.path, f.location);
        else
            server.setFault(f.path, f.fault, f.param);
    }
    if (!server.listen(port)) {
        std::fprintf(stderr, "orveld-testserver: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    std::printf("%u\n", server.port());
    std::fflush(stdout);
    return app.exec();
}
