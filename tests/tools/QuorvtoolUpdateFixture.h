#pragma once

// The fixture of the tests that run quorvtool's check and upgrade: a real HTTP
// server in this process (serving while quorvtool runs as a real process), a
// real store, and products published on the server.

#include "EventLoopWait.h"
#include "GlobalCatalog.h"
#include "TestHttpServer.h"
#include "TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

inline std::string guidN(int n) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "{%d0000000-0000-4000-8000-00000000000%d}", n, n);
    return buf;
}

class QuorvtoolUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        www = testsupport::testDir() + "/www";
        QDir().mkpath(QString::fromStdString(www));
        server = std::make_unique<testsupport::TestHttpServer>(QString::fromStdString(www));
        ASSERT_TRUE(server->listen());
        base = server->baseUrl().toStdString();
    }

    void publish(const std::string& title, const std::string& version, const std::string& setup) {
        const std::string dir = www + "/" + title;
        QDir().mkpath(QString::fromStdString(dir));
        testsupport::writeFile(dir + "/" + title + "-setup.sh", setup);
        testsupport::writeFile(dir + "/" + title + ".xml",
                               "<Quorvanes><update version=\"1.0\"><setup file=\"" + title +
                                   "-setup.sh\" version=\"" + version + "\" size=\"" +
                                   std::to_string(setup.size()) +
                                   "\" /><notes>New.</notes></update></Quorvanes>");
    }

    // An index with one entry line of the caller's making, beside a file of the product.
    void publishEntry(const std::string& title, const std::string& entry, const std::string& fileName = {},
                      const std::string& file = {}) {
        const std::string dir = www + "/" + title;
        QDir().mkpath(QString::fromStdString(dir));
        if (!fileName.empty())
            testsupport::writeFile(dir + "/" + fileName, file);
        testsupport::writeFile(dir + "/" + title + ".xml",
                               "<Quorvanes><update version=\"1.0\">" + entry + "</update></Quorvanes>");
    }

    // Every file below `folder` (the downloads a run left behind); the products'
    // lock files do not count.
    static std::vector<std::string> filesBelow(const std::string& folder) {
        std::vector<std::string> files;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (!it->is_directory() && it->path().extension() != ".lock")
                files.push_back(it->path().string());
        return files;
    }

    void addProduct(const std::string& guid, const std::string& title, const std::string& version,
                    const std::string& url = {}) {
        orveld::UserRegistry reg;
        const std::string key = orveld::CatalogEntryKey(guid);
        reg.writeString(key, "Title", title);
        reg.writeString(key, "Version", version);
        reg.writeString(key, "UpdateURL", url.empty() ? base + title + "/" : url);
        reg.writeString(key, "WebIndex", title);
    }

    // A setup that registers `version` as the product's installed version.
    static std::string versionWriter(const std::string& guid, const std::string& version) {
        return testsupport::versionWriterScript(QUORVTOOL_PATH, orveld::CatalogEntryKey(guid), version);
    }
    static std::string marker(const std::string& path) { return "#!/bin/sh\necho ran > '" + path + "'\n"; }

    // Runs quorvtool while this process's event loop serves its requests.
    testsupport::ProcessResult
    quorvtool(const QStringList& args,
              const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(QUORVTOOL_PATH), args);
        EXPECT_TRUE(p.waitForStarted(10000));
        if (!testsupport::waitUntil([&] { return p.state() == QProcess::NotRunning; }, 120000)) {
            p.kill();
            p.waitForFinished(5000);
        }
        testsupport::ProcessResult r;
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput().toStdString();
        r.err = p.readAllStandardError().toStdString();
        return r;
    }

    std::string catalogVersion(const std::string& guid) {
        return orveld::UserRegistry().readString(orveld::CatalogEntryKey(guid), "Version");
    }

    std::unique_ptr<testsupport::TestHttpServer> server;
    std::string www, base;
};
