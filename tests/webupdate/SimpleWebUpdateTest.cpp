/*
 * Tests TSimpleWebUpdateForm against a TestHttpServer that serves a site folder with an index
 * built by BuildIndexFile, a setup script and a portable file. The Engine fixture points a
 * TestHost at the server and replaces the error box, the ending of the application and the opening
 * of documents with recorders. Because Run blocks in its own event loop, a Responder answers the
 * confirmation dialog and the "no new version" message from a timer. The setup script writes its
 * arguments to a file, which shows whether and how it was started. The tests go through check
 * modes, dialog texts, the choice of index entry, error reports, where downloads land, cancelling,
 * progress and the window.
 */
#include "SimpleWebUpdate.h"

#include "DialogService.h"
#include "EngineTestHost.h"
#include "HttpClient.h"
#include "IndexFile.h"
#include "InstallWebUpdate.h"
#include "LinkLabel.h"
#include "Sound.h"
#include "TestClock.h"
#include "TestHttpServer.h"
#include "TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>

#include <sys/stat.h>
#include <unistd.h>

using namespace orveld;
using enginetest::TestHost;
using testsupport::HttpFault;
using testsupport::TestHttpServer;

namespace {

// The name ends in .exe, but the content is a shell script; the downloaded file's extension
// follows this name (see the _webuNNN.exe target below).
const char* const SetupName = "MyApp-Setup-2.0.exe";

// A setup for this system: a script that writes each argument on a line of its own
// into the file named by ORVELD_TEST_SETUP_ARGS.
const char* const SetupScript = "#!/bin/sh\n"
                                "out=$ORVELD_TEST_SETUP_ARGS\n"
                                ": > \"$out.tmp\"\n"
                                "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out.tmp\"; done\n"
                                "mv \"$out.tmp\" \"$out\"\n";
// The index advertises exactly this many bytes, and SizeText is how the confirmation text shows
// it, for example "(N bytes)".
const std::int32_t SetupScriptSize = static_cast<std::int32_t>(std::strlen(SetupScript));
const std::string SizeText = "(" + std::to_string(SetupScriptSize) + " bytes)";

// Both entries carry the same version. The portable size of 4 matches the "new!" file written in
// SetUp. setupSize is raised when a test serves a longer body, so that the length check still
// passes.
std::string indexText(const std::string& version, bool setup, bool portable,
                      std::vector<std::string> notes = {}, std::int64_t setupSize = SetupScriptSize) {
    IndexFileRecord r;
    r.Created = 40348.5;
    r.Version = version;
    r.WriteSetup = setup;
    r.SetupName = SetupName;
    r.SetupSize = setupSize;
    r.WritePortable = portable;
    r.PortableName = "MyApp-2.0";
    r.PortableSize = 4;
    r.NotesLines = std::move(notes);
    return BuildIndexFile(r);
}

// Answers whatever the engine waits for, from a timer: the confirmation dialog
// (accept or refuse) and the acknowledgement of "no new version" (OK).
class Responder {
public:
    // The timer fires every 10 ms while Run's own event loop or a modal dialog's loop runs, so
    // poll is how answers get in.
    explicit Responder(TSimpleWebUpdateForm& engine) : m_engine(engine) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start(10);
    }
    // Settings read at each poll: accept or refuse the dialog, and whether to tick the remember
    // box first.
    bool acceptConfirmation = true;
    bool tickRemember = false;

    // What the polls saw; a new Responder starts from zero, which is why tests scope one per run.
    int confirmations = 0;
    QString confirmationCaption;
    QString confirmationText;
    int acknowledgements = 0;
    QString acknowledgedText;

private:
    void poll() {
        // Only a visible confirmation dialog is counted and answered; accept or reject then closes
        // it.
        if (auto* dialog = qobject_cast<TAskConfirmationForm*>(QApplication::activeModalWidget())) {
            if (!dialog->isVisible())
                return;
            ++confirmations;
            confirmationCaption = dialog->windowTitle();
            if (auto* label = dialog->findChild<TLinkLabel*>(QStringLiteral("LinkLabel1")))
                confirmationText = label->text();
            if (tickRemember) {
                // The details are shown before CheckBox1 is looked up and ticked.
                dialog->ShowDetails(true);
                dialog->findChild<QCheckBox*>(QStringLiteral("CheckBox1"))->setChecked(true);
            }
            acceptConfirmation ? dialog->accept() : dialog->reject();
            return;
        }
        // Acknowledged turns true after the click, so one message is counted once.
        if (m_engine.AcknowledgeMode && m_engine.isVisible() && !m_engine.Acknowledged) {
            ++acknowledgements;
            acknowledgedText = m_engine.lblDesc->text();
            m_engine.Button1->click();
        }
    }
    // Held by reference: a Responder must not outlive its engine, and destroying it stops the
    // timer.
    TSimpleWebUpdateForm& m_engine;
    QTimer m_timer;
};

class Engine : public ::testing::Test {
protected:
    void SetUp() override {
        // The display name "My App" is what captions and texts below use as the product's title.
        QGuiApplication::setApplicationDisplayName(QStringLiteral("My App"));
        site = testsupport::testDir() + "/site";
        argsFile = testsupport::testDir() + "/setup-args.txt";
        setenv("ORVELD_TEST_SETUP_ARGS", argsFile.c_str(), 1);
        testsupport::writeFile(site + "/" + SetupName, SetupScript);
        testsupport::writeFile(site + "/MyApp-2.0", "new!");
        publish(indexText("2.0.0.0", true, true, {"<b>New:</b> faster.", "Fixed a crash."}));
        server = std::make_unique<TestHttpServer>(QString::fromStdString(site));
        ASSERT_TRUE(server->listen());

        engine = std::make_unique<TSimpleWebUpdateForm>();
        host = std::make_unique<TestHost>(engine.get());
        host->updatesRoot = server->baseUrl().toStdString();
        host->indexName = "MyApp";
        // The recorded entry is "caption: text", the form the error-box expectations compare
        // against.
        engine->ShowErrorBox = [this](const QString& caption, const QString& text) {
            errorBoxes.push_back(caption + QStringLiteral(": ") + text);
        };
        // A run that restarts the application only increases this count.
        engine->TerminateApplication = [this] { ++terminations; };
        engine->OpenDocument = [this](const QString& file) {
            openedDocuments.push_back(file);
            return true;
        };
        // A generous timeout for normal tests; the error test lowers it to 1 second so that the
        // silent server case ends quickly.
        engine->SetReadTimeout(std::chrono::milliseconds(20000));
    }

    // The default name matches indexName "MyApp", which makes the engine ask for /MyApp.xml.
    void publish(const std::string& index, const std::string& name = "MyApp.xml") {
        testsupport::writeFile(site + "/" + name, index);
    }

    // The server's count grows over the whole test, so tests compare differences or expect zero.
    int setupRequests() const {
        return static_cast<int>(server->requestsFor(QStringLiteral("/MyApp-Setup-2.0.exe")).size());
    }

    // The setup's arguments once it has run, or nothing when it did not run in time.
    std::optional<std::vector<std::string>> setupArguments(int waitMs = 20000) {
        // qWaitFor keeps events flowing while it waits. The script writes to a .tmp file and then
        // renames it, so a file that exists is already complete.
        if (!QTest::qWaitFor([&] { return std::filesystem::exists(argsFile); }, waitMs))
            return std::nullopt;
        std::vector<std::string> lines;
        std::ifstream in(argsFile);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    std::string site;
    std::string argsFile;
    std::unique_ptr<TestHttpServer> server;
    std::unique_ptr<TSimpleWebUpdateForm> engine;
    std::unique_ptr<TestHost> host;
    std::vector<QString> errorBoxes;
    std::vector<QString> openedDocuments;
    // Reset by hand where a test checks it once per loop pass.
    int terminations = 0;
    SoundRecorder sounds;
};

// What one run showed, asked, downloaded and reported.
struct Seen {
    bool result = false;
    bool windowWhileChecking = false;
    bool windowWhileDownloading = false;
    bool windowAfter = false;
    int confirmations = 0;
    int acknowledgements = 0;
    bool downloaded = false;
};

// One row per check mode. cmNormal shows everything; cmSilent shows no window while checking but
// asks and shows the download; cmVerySilent shows nothing but still downloads; cmCheckOnly only
// fills the result.
TEST_F(Engine, WhatEachCheckModeShows) {
    struct Row {
        TMyCheckMode mode;
        bool windowChecking;
        bool confirmation;
        bool windowDownloading;
        bool downloads;
        bool noNewVersionMessage;
        bool errorBox;
    };
    const Row rows[] = {
        {cmNormal, true, true, true, true, true, true},
        {cmSilent, false, true, true, true, false, false},
        {cmVerySilent, false, false, false, true, false, false},
        {cmCheckOnly, false, false, false, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("mode " + std::to_string(row.mode));
        host->checkMode = row.mode;

        // A newer version: window, question, download, setup.
        std::filesystem::remove(argsFile);
        const int before = setupRequests();
        Seen seen;
        // OnWork's flag tells the setup download from the index check, and visibility is OR-ed
        // into the matching field.
        engine->OnWork = [&](QObject*, bool setupDownload, std::int64_t, std::int64_t) {
            (setupDownload ? seen.windowWhileDownloading : seen.windowWhileChecking) |= engine->isVisible();
        };
        {
            // Scoped so its timer stops before the next phase of the row.
            Responder responder(*engine);
            seen.result = engine->Run(true);
            seen.confirmations = responder.confirmations;
        }
        seen.windowAfter = engine->isVisible();
        EXPECT_TRUE(seen.result);
        EXPECT_EQ(seen.windowWhileChecking, row.windowChecking);
        EXPECT_EQ(seen.confirmations, row.confirmation ? 1 : 0);
        EXPECT_EQ(seen.windowWhileDownloading, row.windowDownloading);
        EXPECT_FALSE(seen.windowAfter);
        EXPECT_EQ(setupRequests() - before, row.downloads ? 1 : 0);
        EXPECT_EQ(engine->Result().NewVersion, "2.0.0.0");
        EXPECT_EQ(engine->Result().SetupFile, SetupName);
        if (row.downloads) {
            EXPECT_TRUE(setupArguments().has_value()) << "the setup did not run";
            // The setup ran and AutoRestart is on by default, so the application is ended once.
            EXPECT_EQ(terminations, 1); // AutoRestart
        } else {
            EXPECT_EQ(terminations, 0);
            EXPECT_TRUE(engine->Result().DownloadTarget.empty());
        }
        terminations = 0;

        // Nothing newer.
        host->currentVersion = "2.0.0.0";
        {
            Responder responder(*engine);
            EXPECT_TRUE(engine->Run(true));
            EXPECT_EQ(responder.acknowledgements, row.noNewVersionMessage ? 1 : 0);
            if (row.noNewVersionMessage) {
                EXPECT_EQ(responder.acknowledgedText.toStdString(),
                          "There is no new version available right now.");
            }
            EXPECT_EQ(responder.confirmations, 0);
        }
        host->currentVersion = "1.0.0.0";

        // An error, without an OnErrorOccured handler.
        errorBoxes.clear();
        // With no OnErrorOccured handler, only normal mode shows the error in a box; the other
        // modes stay silent.
        server->setFault(QStringLiteral("/MyApp.xml"), HttpFault::ServerError);
        EXPECT_FALSE(engine->Run(true));
        EXPECT_FALSE(engine->Result().Cancelled());
        ASSERT_EQ(errorBoxes.size(), row.errorBox ? 1u : 0u);
        if (row.errorBox) {
            EXPECT_EQ(errorBoxes[0].toStdString(),
                      "My App: Downloading new version failed: HTTP/1.1 500 Internal Server Error.");
        }
        server->clearFaults();
    }
    // After every run has returned, none is left running.
    EXPECT_FALSE(TSimpleWebUpdateForm::IsRunning());
}

TEST_F(Engine, VerySilentAsksOnlyWhenTheHandlerWantsConfirmation) {
    host->checkMode = cmVerySilent;
    host->onUpdateNeeded = [](const std::string& from, const std::string& to, const std::string& notes,
                              bool& allow, bool& confirm) {
        EXPECT_EQ(from, "1.0.0.0");
        EXPECT_EQ(to, "2.0.0.0");
        // The two notes lines reach the handler joined by six spaces.
        EXPECT_EQ(notes, "<b>New:</b> faster.      Fixed a crash.");
        EXPECT_TRUE(allow);
        // Very silent mode starts with confirm false; the handler turning it on makes the dialog
        // appear.
        EXPECT_FALSE(confirm);
        confirm = true;
    };
    Responder responder(*engine);
    responder.acceptConfirmation = false;
    // Declining the offer is not an error, and no setup is requested.
    EXPECT_TRUE(engine->Run(true)); // declined: the run still succeeds
    EXPECT_EQ(responder.confirmations, 1);
    EXPECT_EQ(setupRequests(), 0);
    // tmAuto offers the remember box because the mode is not cmNormal.
    EXPECT_TRUE(engine->Result().RememberOffered); // tmAuto offers the box outside normal mode
}

TEST_F(Engine, TheConfirmationText) {
    struct Case {
        std::string homePage;
        bool autoRestart;
        TMyCheckMode mode;
        TMyTurnOffMode turnOff;
        std::string text;
        bool offered;
    };
    const std::string tail = "Would you like to download and install this update now?";
    // head carries the version, the title in bold and the advertised size.
    const std::string head = "A new version 2.0.0.0 of <b>My App</b> " + SizeText + " ";
    // A home page changes "is available" into a link "announced"; AutoRestart adds the restart
    // sentence and a blank line; the box is offered for tmAuto outside normal mode and for
    // tmVisible, never for tmHidden.
    const Case cases[] = {
        {"", true, cmNormal, tmAuto,
         head + "is available. If you proceed, the application will be restarted automatically.<br><br>",
         false},
        {"http://example.org/news", false, cmSilent, tmAuto,
         head + "has been <a href=\"http://example.org/news\">announced</a>. ", true},
        {"", false, cmNormal, tmVisible, head + "is available. ", true},
        {"", false, cmSilent, tmHidden, head + "is available. ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        host->homePage = c.homePage;
        engine->AutoRestart = c.autoRestart;
        host->checkMode = c.mode;
        host->turnOffMode = c.turnOff;
        Responder responder(*engine);
        responder.acceptConfirmation = false;
        sounds.clear();
        EXPECT_TRUE(engine->Run(true));
        EXPECT_EQ(responder.confirmationCaption.toStdString(), "Update Found for My App");
        EXPECT_EQ(responder.confirmationText.toStdString(), c.text + tail);
        EXPECT_EQ(engine->Result().RememberOffered, c.offered);
        // Each confirmation plays the question sound and no other.
        EXPECT_EQ(sounds.sounds(), std::vector<SoundKind>{SoundKind::Question});
    }
}

TEST_F(Engine, TheRememberAnswerIsInTheResult) {
    host->turnOffMode = tmVisible;
    Responder responder(*engine);
    responder.acceptConfirmation = false;
    responder.tickRemember = true;
    EXPECT_TRUE(engine->Run(true));
    // Confirmed records that the question was put, even though it was refused.
    EXPECT_TRUE(engine->Result().Confirmed);
    EXPECT_TRUE(engine->Result().RememberChoice);
    EXPECT_TRUE(engine->Result().RememberOffered);

    // With the box hidden, the remember answer is false whatever was ticked before.
    host->turnOffMode = tmHidden; // not offered: the answer is "no"
    EXPECT_TRUE(engine->Run(true));
    EXPECT_TRUE(engine->Result().Confirmed);
    EXPECT_FALSE(engine->Result().RememberChoice);
    EXPECT_FALSE(engine->Result().RememberOffered);
}

TEST_F(Engine, IndexNameFromTheSettingOrTheTitle) {
    host->checkMode = cmCheckOnly;
    QGuiApplication::setApplicationDisplayName(QStringLiteral("My Tool_2"));
    // "My Tool_2" as an index name becomes /My-Tool-2.xml: space and underscore turn into hyphens.
    publish(indexText("2.0.0.0", true, false), "My-Tool-2.xml");
    // An empty setting falls back to the display name, which is converted the same way.
    for (const char* name : {"", "My Tool_2"}) {
        SCOPED_TRACE(name);
        host->indexName = name;
        const auto before = server->requestsFor(QStringLiteral("/My-Tool-2.xml")).size();
        EXPECT_TRUE(engine->Run(true));
        EXPECT_EQ(server->requestsFor(QStringLiteral("/My-Tool-2.xml")).size(), before + 1);
        EXPECT_EQ(engine->Result().NewVersion, "2.0.0.0");
    }
}

TEST_F(Engine, WhichEntryARunTakes) {
    host->checkMode = cmCheckOnly;
    struct Case {
        const char* name;
        std::string index;
        TMyUpdateMode mode;
        bool installed;
        const char* file; // "" = nothing usable
        bool portable;
        std::int32_t size;
    };
    const std::string both = indexText("2.0.0.0", true, true);
    // Two setup tags: the second one wins.
    const std::string twoSetups =
        "<update version=\"1.0\"><setup file=\"first.exe\" version=\"1.5.0.0\" size=\"5\">"
        "<setup file=\"second.exe\" version=\"2.0.0.0\" size=\"7\"></update>";
    // The setup has no version, so umAuto takes the portable entry; the expected size of 9 still
    // comes from the setup tag, the portable tag having none.
    const std::string setupWithoutVersion = "<update version=\"1.0\"><setup file=\"s.exe\" "
                                            "size=\"9\"><portable file=\"p\" version=\"3.0.0.0\"></update>";
    const Case cases[] = {
        {"installed takes the setup", both, umAuto, true, SetupName, false, SetupScriptSize},
        {"portable copy takes the portable", both, umAuto, false, "MyApp-2.0", true, 4},
        {"setup-only on a portable copy falls to nothing", both, umSetup, false, "", false, 0},
        {"portable-only on an installed copy finds nothing", both, umPortable, true, "", false, 0},
        {"two setup tags: the second", twoSetups, umAuto, true, "second.exe", false, 7},
        {"umAuto falls back to the portable entry", setupWithoutVersion, umAuto, true, "p", true, 9},
    };
    // Run gets the installed flag too, so installed and portable copies are told apart by both.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        publish(c.index);
        host->updateMode = c.mode;
        host->installed = c.installed;
        EXPECT_TRUE(engine->Run(c.installed));
        // A file name without a version counts as nothing usable.
        EXPECT_EQ(engine->Result().SetupFile.empty() || engine->Result().NewVersion.empty()
                      ? ""
                      : engine->Result().SetupFile,
                  c.file);
        if (*c.file) {
            EXPECT_EQ(engine->Result().IsPortable, c.portable);
            EXPECT_EQ(engine->Result().SetupSize, c.size);
        }
    }
    // Check-only runs never fetch a setup.
    EXPECT_EQ(setupRequests(), 0);
}

TEST_F(Engine, CheckOnlyFillsTheResultsAndTouchesNothing) {
    host->checkMode = cmCheckOnly;
    bool asked = false;
    host->onUpdateNeeded = [&](auto&&...) { asked = true; };
    Responder responder(*engine);
    EXPECT_TRUE(engine->Run(true));
    EXPECT_EQ(engine->Result().NewVersion, "2.0.0.0");
    EXPECT_EQ(engine->Result().SetupFile, SetupName);
    EXPECT_EQ(engine->Result().SetupSize, SetupScriptSize);
    EXPECT_EQ(engine->Result().ReleaseNotes, "<b>New:</b> faster.      Fixed a crash.");
    EXPECT_FALSE(asked);
    EXPECT_EQ(responder.confirmations, 0);
    EXPECT_EQ(setupRequests(), 0);
    // The component sees only the run's start and end: no confirmation, error or restart events.
    EXPECT_EQ(host->events, (std::vector<std::string>{"start", "end"}));
}

TEST_F(Engine, TheHandlerCanVetoTheUpdate) {
    host->checkMode = cmSilent;
    // allow = false ends the run before the dialog and the download, yet the run succeeds.
    host->onUpdateNeeded = [](auto&, auto&, auto&, bool& allow, bool&) { allow = false; };
    Responder responder(*engine);
    EXPECT_TRUE(engine->Run(true));
    EXPECT_EQ(responder.confirmations, 0);
    EXPECT_EQ(setupRequests(), 0);
}

TEST_F(Engine, NoNewVersionWhenVersionsAreEqualOrTheIndexHasNoEntry) {
    // An equal version and a page that is not an index both end as "no new version", with one
    // information sound.
    for (const std::string& index :
         {indexText("1.0.0.0", true, true), std::string("<html>Not an index</html>")}) {
        publish(index);
        Responder responder(*engine);
        sounds.clear();
        EXPECT_TRUE(engine->Run(true));
        EXPECT_EQ(responder.acknowledgements, 1);
        EXPECT_EQ(responder.acknowledgedText.toStdString(), "There is no new version available right now.");
        EXPECT_EQ(sounds.sounds(), std::vector<SoundKind>{SoundKind::Information});
        EXPECT_EQ(setupRequests(), 0);
    }
}

TEST_F(Engine, AMissingIndexIsNoNewVersionWithoutAReport) {
    // A 404 on the index is a failed run without an error report, even with a handler set.
    server->setFault(QStringLiteral("/MyApp.xml"), HttpFault::NotFound);
    host->onErrorOccured = [](const std::string&) {};
    for (TMyCheckMode mode : {cmNormal, cmSilent, cmCheckOnly}) {
        SCOPED_TRACE(mode);
        host->checkMode = mode;
        Responder responder(*engine);
        EXPECT_FALSE(engine->Run(true));
        EXPECT_FALSE(engine->Result().Cancelled());
        // Normal mode shows the message on the visible window and waits for OK.
        EXPECT_EQ(responder.acknowledgements, mode == cmNormal ? 1 : 0);
        EXPECT_FALSE(engine->isVisible());
    }
    EXPECT_TRUE(host->errors.empty());
    EXPECT_TRUE(errorBoxes.empty());
}

TEST_F(Engine, ErrorsOfARunAreReported) {
    host->checkMode = cmVerySilent;
    std::vector<std::string> order;
    host->onErrorOccured = [&](const std::string& m) { order.push_back("error: " + m); };
    // One second keeps the silent server case short; the run must still end within 30 seconds.
    engine->SetReadTimeout(std::chrono::milliseconds(1000));
    struct Case {
        const char* name;
        std::string index;
        const char* path;
        HttpFault fault;
        std::string message;
    };
    const std::string good = indexText("2.0.0.0", true, false);
    const Case cases[] = {
        {"index format", "<update version=\"1.00\"><setup file=\"a\" version=\"2.0.0.0\">", "",
         HttpFault::None, "Invalid or unsupported Index version specified"},
        {"version that does not read", "<update version=\"1.0\"><setup file=\"a\" version=\"2.0\">", "",
         HttpFault::None,
         "The update index offers a version that cannot be compared: \"2.0\" (a version is four numbers"},
        {"version with a tail", "<update version=\"1.0\"><setup file=\"a\" version=\"2.0.0.0b\">", "",
         HttpFault::None, "The update index offers a version that cannot be compared: \"2.0.0.0b\" ("},
        {"version with markup", "<update version=\"1.0\"><setup file=\"a\" version=\"2.0.0.0<img src=x>\">",
         "", HttpFault::None, "The update index offers a version that cannot be compared: \"2.0.0.0"},
        {"endless version",
         "<update version=\"1.0\"><setup file=\"a\" version=\"2.0.0.0" + std::string(10000, '0') + "\">", "",
         HttpFault::None, "cannot be compared: \"2.0.0.0" + std::string(33, '0') + "...\" (a version"},
        {"index without its end", "<Quorvanes><update version=\"1.0\"><setup file=\"a\" version=\"2.0.0.0\">",
         "/MyApp.xml", HttpFault::NoContentLength, "was cut off"},
        {"index with a length that is no number", good, "/MyApp.xml", HttpFault::NegativeLength,
         "The server sent an invalid length (Content-Length -1)"},
        {"500 on the index", good, "/MyApp.xml", HttpFault::ServerError,
         "HTTP/1.1 500 Internal Server Error"},
        {"redirect loop", good, "/MyApp.xml", HttpFault::RedirectLoop, "Too many redirects"},
        {"index that never ends", good, "/MyApp.xml", HttpFault::EndlessBody, "is larger than 1024 KB"},
        {"silent server", good, "/MyApp.xml", HttpFault::Silent, "The server did not answer for 1 second"},
        {"404 on the download", good, "/MyApp-Setup-2.0.exe", HttpFault::NotFound, "HTTP/1.1 404 Not Found"},
        {"short download", good, "/MyApp-Setup-2.0.exe", HttpFault::ShortBody, "Connection closed"},
        {"download that stops", good, "/MyApp-Setup-2.0.exe", HttpFault::SlowBody, "did not answer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        publish(c.index);
        // Each case starts without the previous case's fault.
        server->clearFaults();
        if (*c.path)
            server->setFault(QString::fromLatin1(c.path), c.fault, c.fault == HttpFault::SlowBody ? 5000 : 0);
        host->events.clear();
        order.clear();
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(engine->Run(true));
        EXPECT_LT(clock.elapsed(), 30000);
        EXPECT_FALSE(engine->Result().Cancelled());
        ASSERT_EQ(order.size(), 1u);
        EXPECT_THAT(order[0], ::testing::HasSubstr(c.message));
        // The report comes after the run's end.
        ASSERT_GE(host->events.size(), 3u);
        EXPECT_EQ(host->events.front(), "start");
        EXPECT_EQ(host->events[host->events.size() - 2], "end");
        EXPECT_EQ(host->events.back(), "error");
        // No failing case may run the setup.
        EXPECT_FALSE(std::filesystem::exists(argsFile));
    }
    EXPECT_TRUE(errorBoxes.empty());
}

TEST_F(Engine, AnEmptyUpdatesRootFailsAtOnceWithoutContactingAnything) {
    host->updatesRoot.clear();
    // With a handler it gets the message; in normal mode without one, the box shows it.
    std::vector<std::string> reported;
    host->onErrorOccured = [&](const std::string& m) { reported.push_back(m); };
    for (TMyCheckMode mode : {cmNormal, cmSilent, cmVerySilent, cmCheckOnly}) {
        host->checkMode = mode;
        Responder responder(*engine);
        EXPECT_FALSE(engine->Run(true));
        EXPECT_FALSE(engine->Result().Cancelled());
        EXPECT_EQ(responder.acknowledgements, 0);
    }
    // The same message reaches the handler in all four modes, and no acknowledgement is shown.
    EXPECT_EQ(reported, std::vector<std::string>(4, "No update site is set (UpdatesRoot)."));

    host->onErrorOccured = nullptr;
    host->checkMode = cmNormal;
    EXPECT_FALSE(engine->Run(true));
    ASSERT_EQ(errorBoxes.size(), 1u);
    // Without a handler, normal mode shows the message in the error box.
    EXPECT_EQ(errorBoxes[0].toStdString(),
              "My App: Downloading new version failed: No update site is set (UpdatesRoot).");
    // The empty root is caught before any request is made.
    EXPECT_TRUE(server->requests().empty());
    EXPECT_FALSE(engine->isVisible());
}

TEST_F(Engine, ADocumentNothingOpensIsShownWhereItLies) {
    publish("<update version=\"1.0\"><setup file=\"orveld_2.0_amd64.deb\" version=\"2.0.0.0\"></update>");
    testsupport::writeFile(site + "/orveld_2.0_amd64.deb", "!<arch>\ndebian-binary");
    // The desktop finds nothing to open the file with, so the run ends as cancelled.
    engine->OpenDocument = [this](const QString& file) {
        openedDocuments.push_back(file);
        return false;
    };
    const std::string folder = testsupport::testDir() + "/cache/orveld/downloads";
    for (TMyCheckMode mode : {cmNormal, cmSilent, cmVerySilent}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        host->checkMode = mode;
        errorBoxes.clear();
        openedDocuments.clear();
        {
            Responder responder(*engine);
            EXPECT_FALSE(engine->Run(true));
        }
        EXPECT_TRUE(engine->Result().Cancelled());
        EXPECT_EQ(terminations, 0);
        ASSERT_EQ(openedDocuments.size(), 1u) << "handed to the desktop first";
        const std::filesystem::path target(engine->Result().DownloadTarget);
        const std::string name = target.filename().string();
        EXPECT_TRUE(std::filesystem::exists(target)) << "left for the user";
        // In the run's own folder inside the downloads folder.
        const std::string runFolder = target.parent_path().string();
        // The grandparent is the downloads folder, so the file lies in a run folder inside it.
        EXPECT_EQ(target.parent_path().parent_path().string(), folder);
        // Only normal mode names the file and its folder in a box.
        if (mode == cmNormal) {
            ASSERT_EQ(errorBoxes.size(), 1u);
            EXPECT_EQ(errorBoxes[0].toStdString(),
                      "My App: No program is set to open '" + name + "'. The file is in " + runFolder + ".");
        } else {
            EXPECT_TRUE(errorBoxes.empty()) << errorBoxes[0].toStdString();
        }
    }
}

TEST_F(Engine, ABodyWithoutLengthOrAfterRedirectsStillInstalls) {
    host->checkMode = cmVerySilent;
    for (HttpFault fault : {HttpFault::NoContentLength, HttpFault::RedirectChain}) {
        std::filesystem::remove(argsFile);
        // Either fault, with argument 3, still delivers the whole body, and the setup runs.
        server->setFault(QStringLiteral("/MyApp-Setup-2.0.exe"), fault, 3);
        EXPECT_TRUE(engine->Run(true));
        EXPECT_TRUE(setupArguments().has_value());
    }
}

TEST_F(Engine, CancelDuringTheDownloadIsASilentAbort) {
    host->checkMode = cmSilent;
    server->setFault(QStringLiteral("/MyApp-Setup-2.0.exe"), HttpFault::SlowBody, 300);
    // 64 KiB of padding stretches the slow download over many OnWork calls, so Cancel can be
    // pressed while it is under way. The index advertises the padded size.
    const std::string big = std::string(SetupScript) + std::string(64 * 1024, '#');
    testsupport::writeFile(site + "/" + SetupName, big);
    publish(indexText("2.0.0.0", true, true, {}, static_cast<std::int64_t>(big.size())));
    bool pressed = false;
    engine->OnWork = [&](QObject*, bool setupDownload, std::int64_t count, std::int64_t) {
        // Only the first report with bytes received presses the button.
        if (setupDownload && count > 0 && !pressed) {
            pressed = true;
            EXPECT_TRUE(engine->isVisible());
            EXPECT_EQ(engine->Button1->text().toStdString(), "&Cancel");
            // A transfer in progress keeps the window open.
            EXPECT_FALSE(engine->close());
            engine->Button1->click();
        }
    };
    host->onErrorOccured = [](const std::string&) {};
    Responder responder(*engine);
    EXPECT_FALSE(engine->Run(true));
    EXPECT_TRUE(pressed);
    // Cancelling is no error: nothing reaches the handler, the window closes, and the partial file
    // is deleted.
    EXPECT_TRUE(engine->Result().Cancelled());
    EXPECT_TRUE(host->errors.empty());
    EXPECT_FALSE(engine->isVisible());
    EXPECT_EQ(terminations, 0);
    EXPECT_FALSE(std::filesystem::exists(argsFile));
    ASSERT_FALSE(engine->Result().DownloadTarget.empty());
    EXPECT_FALSE(std::filesystem::exists(engine->Result().DownloadTarget))
        << "the cut-off download is deleted";
}

TEST_F(Engine, OneRunAtATime) {
    host->checkMode = cmCheckOnly;
    std::optional<bool> nested;
    TSimpleWebUpdateForm other;
    TestHost otherHost(&other);
    host->onExecuteStart = [&] {}; // the flag is set after OnExecuteStart
    // A second engine's Run, called while the first one is running, is refused at once.
    engine->OnWork = [&](QObject*, bool, std::int64_t, std::int64_t) {
        if (!nested)
            nested = other.Run(true);
    };
    EXPECT_TRUE(engine->Run(true));
    ASSERT_TRUE(nested.has_value());
    EXPECT_FALSE(*nested);
    // The refusal produces no event at all on the second host.
    EXPECT_TRUE(otherHost.events.empty()); // refused without any event

    // An engine without a host cannot run.
    TSimpleWebUpdateForm orphan;
    EXPECT_FALSE(orphan.Run(true));
}

TEST_F(Engine, RestartRefusedOrAutoRestartOff) {
    host->checkMode = cmVerySilent;
    // Refused by the handler: a silent abort, and the download is deleted.
    host->onRestartNeeded = [](bool& allow) { allow = false; };
    EXPECT_FALSE(engine->Run(true));
    EXPECT_TRUE(engine->Result().Cancelled());
    EXPECT_FALSE(engine->Result().DownloadTarget.empty());
    EXPECT_FALSE(std::filesystem::exists(engine->Result().DownloadTarget));
    EXPECT_FALSE(
        std::filesystem::exists(std::filesystem::path(engine->Result().DownloadTarget).parent_path()));
    // A short wait is enough to show the setup did not run.
    EXPECT_FALSE(setupArguments(500).has_value());

    // AutoRestart off: the setup starts and the application keeps running.
    host->onRestartNeeded = nullptr;
    engine->AutoRestart = false;
    EXPECT_TRUE(engine->Run(true));
    EXPECT_TRUE(setupArguments().has_value());
    EXPECT_EQ(terminations, 0);
}

TEST_F(Engine, TheSetupGetsItsParametersAsSeparateArguments) {
    host->checkMode = cmVerySilent;
    // The string is split at spaces, and double quotes group a part and are dropped; the shell
    // syntax in it stays literal words.
    host->setupParams = "/SP- /SILENT \"/DIR=/opt/My Folder\" $(touch pwned) ;rm -rf x";
    EXPECT_TRUE(engine->Run(true));
    const auto args = setupArguments();
    ASSERT_TRUE(args.has_value());
    EXPECT_EQ(*args, (std::vector<std::string>{"/SP-", "/SILENT", "/DIR=/opt/My Folder", "$(touch", "pwned)",
                                               ";rm", "-rf", "x"}));
    // In a fresh folder of its own in the per-user download folder, both private
    // to the user; executable for the user.
    const std::string folder = testsupport::testDir() + "/cache/orveld/downloads/";
    // The default temporary name is _webu, three digits and the extension taken from the index's
    // file name.
    EXPECT_TRUE(std::regex_match(engine->Result().DownloadTarget,
                                 std::regex(folder + "run-\\w{6}/_webu[0-9]{3}\\.exe")))
        << engine->Result().DownloadTarget;
    struct stat st {};
    // Both the downloads folder and the run folder must be private to the user.
    for (const std::string& f :
         {folder, std::filesystem::path(engine->Result().DownloadTarget).parent_path().string()}) {
        ASSERT_EQ(stat(f.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << f;
    }
    ASSERT_EQ(stat(engine->Result().DownloadTarget.c_str(), &st), 0);
    // The downloaded setup is executable by the user alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(testsupport::readFile(engine->Result().DownloadTarget), SetupScript);
}

TEST_F(Engine, TemporaryNamesAndDocuments) {
    host->checkMode = cmVerySilent;
    host->tempFile = "Setup";
    // The setup lies in a subfolder on the site; the temporary name takes only its extension,
    // .msi.
    publish("<update version=\"1.0\"><setup file=\"pkg/MyApp.msi\" version=\"2.0.0.0\" size=\"0\"></update>");
    testsupport::writeFile(site + "/pkg/MyApp.msi", "not a program");
    EXPECT_TRUE(engine->Run(true));
    const std::string folder = testsupport::testDir() + "/cache/orveld/downloads/";
    EXPECT_TRUE(std::regex_match(engine->Result().DownloadTarget,
                                 std::regex(folder + "run-\\w{6}/Setup[0-9]{3}\\.msi")))
        << engine->Result().DownloadTarget;
    // No program for this system: the desktop's handler opens it.
    ASSERT_EQ(openedDocuments.size(), 1u);
    EXPECT_EQ(openedDocuments[0].toStdString(), engine->Result().DownloadTarget);
    // Even handed to the desktop, the restart ends the application.
    EXPECT_EQ(terminations, 1);

    // Without a name of its own: the first five characters of the default, "_webu".
    host->tempFile = "";
    EXPECT_TRUE(engine->Run(true));
    EXPECT_TRUE(std::regex_match(engine->Result().DownloadTarget,
                                 std::regex(folder + "run-\\w{6}/_webu[0-9]{3}\\.msi")))
        << engine->Result().DownloadTarget;

    // A folder in the file name does not reach the temporary name.
    host->tempFile = "../../x";
    publish("<update version=\"1.0\"><setup file=\"v2.1/setup\" version=\"2.0.0.0\"></update>");
    testsupport::writeFile(site + "/v2.1/setup", SetupScript);
    EXPECT_TRUE(engine->Run(true));
    EXPECT_TRUE(std::regex_match(engine->Result().DownloadTarget,
                                 std::regex(folder + "run-\\w{6}/\\.\\._\\.\\.[0-9]{3}")))
        << engine->Result().DownloadTarget;
}

TEST_F(Engine, PlantedFilesAndLinksAreNeitherFollowedNorOverwritten) {
    host->checkMode = cmVerySilent;
    host->tempFile = "Setup";
    const std::string folder = testsupport::testDir() + "/cache/orveld/downloads/";
    std::filesystem::create_directories(folder);
    chmod(folder.c_str(), 0700);
    const std::string victim = testsupport::testDir() + "/victim.txt";
    testsupport::writeFile(victim, "keep me");
    // Every name the counter can start at is taken: a file or a link (to the victim,
    // or dangling).
    char name[64];
    // Names 001 to 500 cycle through three kinds by i % 3: 0 a file, 1 a link to the victim, 2 a
    // dangling link.
    for (int i = 1; i <= 500; ++i) {
        std::snprintf(name, sizeof name, "Setup%03d.exe", i);
        const std::string path = folder + name;
        if (i % 3 == 0)
            testsupport::writeFile(path, "planted");
        else if (i % 3 == 1)
            ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
        else
            ASSERT_EQ(symlink((folder + "nowhere").c_str(), path.c_str()), 0);
    }
    EXPECT_TRUE(engine->Run(true));
    // Each run downloads into a fresh folder of its own: what was planted is not in the way.
    EXPECT_TRUE(std::regex_match(engine->Result().DownloadTarget,
                                 std::regex(folder + "run-\\w{6}/Setup[0-9]{3}\\.exe")))
        << engine->Result().DownloadTarget;
    // None of the planted names was followed or written: the victim, the dangling target and the
    // planted file are unchanged.
    EXPECT_EQ(testsupport::readFile(victim), "keep me");
    EXPECT_FALSE(std::filesystem::exists(folder + "nowhere"));
    EXPECT_EQ(testsupport::readFile(folder + "Setup003.exe"), "planted");

    // Never the executable's folder: with the downloads folder a link and $TMPDIR
    // open to everybody, nothing is downloaded, and the error says why.
    std::filesystem::remove_all(folder);
    // The downloads folder becomes a link without its trailing slash, and $TMPDIR is opened to
    // all, so both places are refused.
    ASSERT_EQ(symlink(testsupport::testDir().c_str(), folder.substr(0, folder.size() - 1).c_str()), 0);
    const std::string tmp = testsupport::testDir() + "/tmp";
    chmod(tmp.c_str(), 0777);
    std::vector<std::string> errors;
    host->onErrorOccured = [&](const std::string& m) { errors.push_back(m); };
    const auto requests = server->requests().size();
    EXPECT_FALSE(engine->Run(true));
    ASSERT_EQ(errors.size(), 1u);
    const std::string downloads = folder.substr(0, folder.size() - 1);
    EXPECT_EQ(errors[0], "The downloads folder " + downloads + " cannot be used: the folder " + downloads +
                             " is a symbolic link. The folder " + tmp +
                             " is writable by other users (mode 0777): nothing is downloaded");
    // The index is still fetched; only the download is refused.
    EXPECT_EQ(server->requests().size(), requests + 1) << "the index only";
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
}

TEST_F(Engine, TheWindowWhileItWorks) {
    // Screenshots are saved only when the variable is set.
    const char* shots = std::getenv("ORVELD_SCREENSHOT_DIR");
    auto grab = [&](const char* name) {
        if (shots)
            engine->grab().save(QString::fromLocal8Bit(shots) + QLatin1Char('/') + QLatin1String(name));
    };
    QApplication::setWindowIcon(QApplication::style()->standardIcon(QStyle::SP_ComputerIcon));
    engine = std::make_unique<TSimpleWebUpdateForm>();
    // The new engine replaces the fixture's one, so host and hooks are wired to it again.
    host->engine = engine.get();
    engine->Component = host.get();
    engine->TerminateApplication = [] {};
    host->autoContinue = true;
    host->autoDelay = 100;
    // A slow body of about 40 KiB gives reports past the halfway point.
    server->setFault(QStringLiteral("/MyApp-Setup-2.0.exe"), HttpFault::SlowBody, 20);
    const std::string big = std::string(SetupScript) + std::string(40 * 1024, '#');
    testsupport::writeFile(site + "/" + SetupName, big);
    publish(indexText("2.0.0.0", true, true, {"<b>New:</b> faster.", "Fixed a crash."},
                      static_cast<std::int64_t>(big.size())));

    EXPECT_EQ(engine->windowTitle().toStdString(), "Web Update");
    EXPECT_EQ(engine->size(), QSize(294, 155));
    QString checking, downloading, info;
    int progressMax = 0;
    engine->OnWork = [&](QObject*, bool setupDownload, std::int64_t count, std::int64_t total) {
        if (!setupDownload && checking.isEmpty()) {
            checking = engine->lblDesc->text();
            grab("engine-checking.png");
        }
        // Past half the total, the label, percentage and bar maximum are sampled once.
        if (setupDownload && count > total / 2 && downloading.isEmpty()) {
            downloading = engine->lblDesc->text();
            info = engine->lblInfo->text();
            progressMax = engine->ProgressBar1->maximum();
            EXPECT_TRUE(engine->Image2->isVisible());
            // lblInfo starts 16 pixels of icon plus 6 pixels of gap to the right of Image2.
            EXPECT_EQ(engine->lblInfo->x(), engine->Image2->x() + 16 + 6);
            grab("engine-downloading.png");
        }
    };
    EXPECT_TRUE(engine->Run(true));
    EXPECT_EQ(engine->lblName->text().toStdString(), "My App 1.0.0.0 (current)");
    EXPECT_EQ(checking.toStdString(), "Checking for new updates...");
    EXPECT_EQ(downloading.toStdString(), "Downloading update 2.0.0.0 from Internet...");
    EXPECT_THAT(info.toStdString(), ::testing::MatchesRegex("[0-9]+% completed"));
    // The bar's maximum is the advertised byte count.
    EXPECT_EQ(progressMax, SetupScriptSize + 40 * 1024);
    EXPECT_FALSE(engine->Image2->isVisible());

    // No new version: the message, OK, and Escape acknowledges.
    host->currentVersion = "2.0.0.0";
    QString message, button;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!engine->AcknowledgeMode || !engine->isVisible() || engine->Acknowledged)
            return;
        message = engine->lblDesc->text();
        button = engine->Button1->text();
        grab("engine-no-new-version.png");
        // Escape acknowledges as the OK button would.
        QTest::keyClick(engine.get(), Qt::Key_Escape);
    });
    poll.start(10);
    EXPECT_TRUE(engine->Run(true));
    EXPECT_EQ(message.toStdString(), "There is no new version available right now.");
    EXPECT_EQ(button.toStdString(), "&OK");
    EXPECT_TRUE(engine->Acknowledged);
    EXPECT_FALSE(engine->isVisible());
}

// Progress reaches people at most 20 times a second, always with its first and
// its last position: with the clock standing still, a download that arrives in
// many pieces shows just those two, whether the file came whole or the
// connection broke off.
TEST_F(Engine, ProgressShowsTheFirstAndLastPositionOfADownload) {
    host->checkMode = cmVerySilent;
    host->onErrorOccured = [](const std::string&) {};
    const std::string body = std::string(SetupScript) + std::string(200 * 1024, '#');
    testsupport::writeFile(site + "/" + SetupName, body);
    IndexFileRecord r;
    r.Version = "2.0.0.0";
    r.SetupName = SetupName;
    r.SetupSize = static_cast<std::int64_t>(body.size());
    publish(BuildIndexFile(r));
    const auto total = static_cast<std::int64_t>(body.size());
    // The frozen clock means no 50 ms interval ever passes, so the throttle lets through only the
    // first and the last position.
    testsupport::ManualClock still(std::chrono::system_clock::now());
    orveld::ScopedClock stillInPlace(still);

    for (const bool broken : {false, true}) {
        SCOPED_TRACE(broken ? "connection broken off" : "whole file");
        server->clearFaults();
        // 4 KiB every 20 ms: the HTTP client reports many positions.
        server->setFault(QStringLiteral("/MyApp-Setup-2.0.exe"),
                         broken ? HttpFault::ShortBody : HttpFault::SlowBody, broken ? 0 : 20);
        std::vector<std::pair<std::int64_t, std::int64_t>> shown;
        std::vector<int> bar;
        engine->OnWork = [&](QObject*, bool setupDownload, std::int64_t min, std::int64_t max) {
            if (setupDownload) {
                shown.emplace_back(min, max);
                bar.push_back(engine->ProgressBar1->value());
            }
        };
        engine->Run(true);

        std::string positions;
        for (const auto& [min, max] : shown)
            positions += std::to_string(min) + "/" + std::to_string(max) + " ";
        // Begin (0, total), an optional first position, the stopping position, then the end (0,
        // 0): three or four reports.
        ASSERT_GE(shown.size(), 3u) << positions;
        ASSERT_LE(shown.size(), 4u) << positions;
        EXPECT_EQ(shown.front(), std::make_pair(std::int64_t{0}, total)); // begin
        const auto stopped = shown[shown.size() - 2];                     // where it stopped
        if (shown.size() == 4) {                                          // the first position
            EXPECT_GT(shown[1].first, 0);
            EXPECT_LT(shown[1].first, stopped.first);
        }
        EXPECT_EQ(stopped.second, total);
        // At this size the bar's value equals the bytes received.
        EXPECT_EQ(bar[shown.size() - 2], stopped.first); // the bar counts bytes at this size
        EXPECT_EQ(shown.back(), std::make_pair(std::int64_t{0}, std::int64_t{0})); // end
        if (broken) {
            EXPECT_GT(stopped.first, 0);
            EXPECT_LT(stopped.first, total);
        } else {
            EXPECT_EQ(stopped.first, total);
        }
    }
}

TEST_F(Engine, TheOwnerIsDisabledWhileTheWindowShows) {
    QWidget owner;
    owner.resize(400, 300);
    owner.show();
    host->owner = &owner;
    host->currentVersion = "2.0.0.0";
    bool disabledDuringRun = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The owner's state is sampled while the message waits for OK, then the button ends the
        // run.
        if (engine->AcknowledgeMode && !engine->Acknowledged) {
            disabledDuringRun = !owner.isEnabled();
            engine->Button1->click();
        }
    });
    poll.start(10);
    EXPECT_TRUE(engine->Run(true));
    EXPECT_TRUE(disabledDuringRun);
    // The owner is enabled again once the run is over.
    EXPECT_TRUE(owner.isEnabled());
}

// Left as they are, the error box and the opening of a document go through the
// programs' dialog service, so a test answers them like every other box.
TEST(EngineDefaults, ErrorBoxAndDocumentGoThroughTheDialogService) {
    // The engine's default hooks are routed to this service while it exists.
    ScriptedDialogService dialogs;
    TSimpleWebUpdateForm engine;
    engine.ShowErrorBox(QStringLiteral("My App"), QStringLiteral("No connection."));
    ASSERT_EQ(dialogs.requests().size(), 1u);
    EXPECT_EQ(dialogs.requests()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(dialogs.requests()[0].caption, QStringLiteral("My App"));
    EXPECT_EQ(dialogs.requests()[0].text, QStringLiteral("No connection."));
    EXPECT_EQ(dialogs.requests()[0].buttons, QMessageBox::Ok);

    // OpenDocument returns what the service reports and asks for the file as a local URL.
    dialogs.openResult = false;
    EXPECT_FALSE(engine.OpenDocument(QStringLiteral("/tmp/MyApp-2.0.pdf")));
    ASSERT_EQ(dialogs.openedUrls().size(), 1u);
    EXPECT_EQ(dialogs.openedUrls()[0], QUrl::fromLocalFile(QStringLiteral("/tmp/MyApp-2.0.pdf")));
}

} // namespace

// An application without a window icon leaves no blank square in the progress
// window either.
TEST(EngineWindow, AnApplicationWithoutIconLeavesNoBlankSquare) {
    const QIcon before = QApplication::windowIcon();
    // The empty icon is in place only while the engine is built; the old icon is restored before
    // the picture is checked.
    QApplication::setWindowIcon(QIcon());
    TSimpleWebUpdateForm engine;
    QApplication::setWindowIcon(before);
    const QImage shown = engine.findChild<QLabel*>(QStringLiteral("Image1"))->pixmap().toImage();
    int painted = 0;
    // A picture with no pixel above zero alpha would be the blank square.
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            painted += shown.pixelColor(x, y).alpha() > 0;
    EXPECT_GT(painted, 0) << "an empty picture";
}
