// A real portable program replaces itself: version 1 finds version 2 in the index,
// downloads it beside itself, starts the replacement script and quits; the script
// waits for it to end, moves the new file over it and starts it again.

#include "FileVersionInfo.h"
#include "IndexFile.h"
#include "TestHttpServer.h"
#include "TestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <filesystem>

namespace {

TEST(PortableReplacement, TheProgramComesBackAsTheNewVersion) {
    namespace fs = std::filesystem;
    const std::string dir = testsupport::testDir();
    const std::string site = dir + "/site";
    const std::string appDir = dir + "/My Apps/portable"; // a folder of its own, with a blank
    const std::string app = appDir + "/PortableApp";
    const std::string marker = dir + "/marker.txt";
    fs::create_directories(site);
    fs::create_directories(appDir);
    fs::copy_file(PORTABLE_APP_V1, app);
    fs::copy_file(PORTABLE_APP_V2, site + "/PortableApp-2.0");
    fs::permissions(app, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    ASSERT_EQ(orveld::GetVersionInfoString(app, "FileVersion"), "1.0.0.0");

    orveld::IndexFileRecord index;
    index.Version = "2.0.0.0";
    index.WriteSetup = false;
    index.WritePortable = true;
    index.PortableName = "PortableApp-2.0";
    index.PortableSize = static_cast<std::int64_t>(fs::file_size(site + "/PortableApp-2.0"));
    testsupport::writeFile(site + "/PortableApp.xml", orveld::BuildIndexFile(index));

    testsupport::TestHttpServer server(QString::fromStdString(site));
    ASSERT_TRUE(server.listen());

    QProcess first;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORVELD_TEST_UPDATES_ROOT"), server.baseUrl());
    env.insert(QStringLiteral("ORVELD_TEST_MARKER"), QString::fromStdString(marker));
    first.setProcessEnvironment(env);
    first.start(QString::fromStdString(app), {});
    // The server lives in this thread: wait in the event loop, never in a blocking call.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);

    const std::string expected = "started 1.0.0.0\nresult true\nexit 1.0.0.0\n"
                                 "started 2.0.0.0\nresult true\nexit 2.0.0.0\n";
    const bool done = QTest::qWaitFor([&] { return testsupport::readFile(marker) == expected; }, 60000);
    EXPECT_TRUE(done) << testsupport::readFile(marker);

    EXPECT_EQ(orveld::GetVersionInfoString(app, "FileVersion"), "2.0.0.0");
    EXPECT_NE(fs::status(app).permissions() & fs::perms::owner_exec, fs::perms::none);
    // The download was moved, not copied: only the program is left in its folder.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(appDir))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"PortableApp"});
    // The script stays in its run's own folder in the download folder.
    std::vector<std::string> scripts;
    for (const auto& entry : fs::recursive_directory_iterator(dir + "/cache/orveld/downloads"))
        if (entry.is_regular_file())
            scripts.push_back(testsupport::readFile(entry.path().string()).substr(0, 60));
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0].substr(0, 59), "#!/bin/sh\n# WebUpdate script -- this file is safe to delete");
    EXPECT_EQ(server.requestsFor(QStringLiteral("/PortableApp-2.0")).size(), 1u);
}

} // namespace
