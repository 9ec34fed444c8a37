// The update run without a window: a request in, a result out, and people
// reached only through a scripted prompt that records what it was asked.

#include "UpdateRun.h"

#include "HttpClient.h"
#include "TestHttpServer.h"
#include "TestSupport.h"

#include <QApplication>

#include <string>
#include <vector>

using namespace orveld;
using testsupport::HttpFault;
using testsupport::TestHttpServer;

namespace {

const char* const Index = "<Quorvanes><update version=\"1.0\">"
                          "<setup file=\"Tool-Setup.exe\" version=\"2.0.0.0\" size=\"1500\" />"
                          "<notes>Faster.</notes></update></Quorvanes>";

// Stands in for the user. Each call is logged as a short line in calls, Confirm answers with
// accept, and showing tracks whether progress is up so IsShowing can answer.
class ScriptedPrompt : public UpdatePrompt {
public:
    bool accept = false;
    std::vector<std::string> calls;
    // The last question passed to Confirm, kept so a test can check its caption.
    UpdateQuestion asked;

    void SetProductLine(const QString& text) override { calls.push_back("line " + text.toStdString()); }
    void ShowProgress(const QString& text) override {
        showing = true;
        calls.push_back("show " + text.toStdString());
    }
    bool IsShowing() const override { return showing; }
    void SetStatus(const QString& text) override { calls.push_back("status " + text.toStdString()); }
    void HideProgress() override {
        showing = false;
        calls.push_back("hide");
    }
    // Progress is not recorded, so calls holds no transfer steps.
    void Progress(TransferPhase, std::int64_t, std::int64_t) override {}
    UpdateAnswer Confirm(const UpdateQuestion& question) override {
        asked = question;
        calls.push_back("confirm");
        // The second field is always true, and the first test expects RememberChoice to be set.
        return {accept, true};
    }
    void Acknowledge(const QString& text, bool) override { calls.push_back("ack " + text.toStdString()); }
    void ShowError(const QString&, const QString& text, bool) override {
        calls.push_back("error " + text.toStdString());
    }

private:
    bool showing = false;
};

class UpdateRunTest : public ::testing::Test {
protected:
    // Each test gets a fresh site folder holding Tool.xml and a listening local server for it. The
    // request's updates root is that server's base URL, with no proxy.
    void SetUp() override {
        site = testsupport::testDir() + "/site";
        testsupport::writeFile(site + "/Tool.xml", Index);
        server = std::make_unique<TestHttpServer>(QString::fromStdString(site));
        ASSERT_TRUE(server->listen());
        request.UpdatesRoot = server->baseUrl().toStdString();
        request.IndexName = "Tool";
        request.Title = "Tool";
        request.CurrentVersion = "1.0.0.0";
        request.UseProxy = pmNone;
    }
    std::string site;
    std::unique_ptr<TestHttpServer> server;
    HttpClient http;
    ScriptedPrompt prompt;
    UpdateRequest request;
};

// The prompt declines because accept is false, yet the result still reports the update found.
// Nothing is downloaded, and the start and end events bracket the run.
TEST_F(UpdateRunTest, ANormalRunAsksThePromptAndADeclineDownloadsNothing) {
    std::vector<std::string> events;
    UpdateRunEvents hooks;
    hooks.ExecuteStart = [&] { events.push_back("start"); };
    hooks.ExecuteEnd = [&] { events.push_back("end"); };
    hooks.UpdateNeeded = [&](const std::string& from, const std::string& to, const std::string&, bool&,
                             bool&) { events.push_back("needed " + from + " " + to); };
    UpdateRun run(http, prompt, hooks);
    const UpdateResult result = run.Execute(request);

    EXPECT_EQ(result.Outcome, UpdateOutcome::Update);
    EXPECT_TRUE(result.Completed());
    EXPECT_EQ(result.NewVersion, "2.0.0.0");
    EXPECT_EQ(result.SetupFile, "Tool-Setup.exe");
    EXPECT_EQ(result.SetupSize, 1500);
    EXPECT_EQ(result.ReleaseNotes, "Faster.");
    EXPECT_TRUE(result.DownloadTarget.empty());
    EXPECT_TRUE(result.RememberChoice);
    // Order matters here: the product line is set before progress shows, and progress is hidden
    // only after the question is answered.
    EXPECT_EQ(prompt.calls,
              (std::vector<std::string>{"line Tool 1.0.0.0 (current)", "show Checking for new updates...",
                                        "confirm", "hide"}));
    EXPECT_EQ(prompt.asked.Caption.toStdString(), "Update Found for Tool");
    EXPECT_EQ(events, (std::vector<std::string>{"start", "needed 1.0.0.0 2.0.0.0", "end"}));
    EXPECT_TRUE(server->requestsFor(QStringLiteral("/Tool-Setup.exe")).empty());
}

TEST_F(UpdateRunTest, OutcomesOfACheckOnlyRun) {
    struct Case {
        const char* name;
        std::string current;
        HttpFault fault;
        UpdateOutcome outcome;
        bool completed;
    };
    const Case cases[] = {
        {"newer", "1.0.0.0", HttpFault::None, UpdateOutcome::Update, true},
        {"same", "2.0.0.0", HttpFault::None, UpdateOutcome::None, true},
        {"no index", "1.0.0.0", HttpFault::NotFound, UpdateOutcome::None, false},
        {"server error", "1.0.0.0", HttpFault::ServerError, UpdateOutcome::Failed, false},
        {"uncomparable", "1.0", HttpFault::None, UpdateOutcome::Failed, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The server and request belong to the fixture, so each pass resets the faults and mode
        // before setting its own case.
        server->clearFaults();
        if (c.fault != HttpFault::None)
            server->setFault(QStringLiteral("/Tool.xml"), c.fault);
        request.CheckMode = cmCheckOnly;
        request.CurrentVersion = c.current;
        ScriptedPrompt quiet;
        UpdateRun run(http, quiet);
        const UpdateResult result = run.Execute(request);
        EXPECT_EQ(result.Outcome, c.outcome);
        EXPECT_EQ(result.Completed(), c.completed);
        EXPECT_EQ(result.Error.empty(), c.outcome != UpdateOutcome::Failed) << result.Error;
        // Nothing shown or asked in check-only mode, errors included.
        EXPECT_EQ(quiet.calls.size(), 1u) << quiet.calls.back();
    }
}

TEST_F(UpdateRunTest, AnIndexHandedInIsUsedWithoutATransfer) {
    request.CheckMode = cmCheckOnly;
    std::vector<std::string> asked;
    UpdateRun run(http, prompt);
    // The callback is asked for the index URL, the root plus "Tool.xml", and its text is used as
    // it is, so the server receives no request.
    const UpdateResult result = run.Execute(request, [&](const std::string& url) {
        asked.push_back(url);
        return std::optional<std::string>(Index);
    });
    EXPECT_EQ(result.Outcome, UpdateOutcome::Update);
    EXPECT_EQ(asked, std::vector<std::string>{request.UpdatesRoot + "Tool.xml"});
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(UpdateRunTest, ACancelBeforeTheTransferEndsTheRunAsCancelled) {
    request.CheckMode = cmCheckOnly;
    // The hook needs the run it belongs to, so it captures a pointer filled in after the run is
    // built. Cancel from ExecuteStart ends the run before any request.
    UpdateRun* self = nullptr;
    UpdateRunEvents hooks;
    hooks.ExecuteStart = [&] { self->Cancel(); };
    UpdateRun run(http, prompt, hooks);
    self = &run;
    const UpdateResult result = run.Execute(request);
    EXPECT_EQ(result.Outcome, UpdateOutcome::Cancelled);
    EXPECT_TRUE(result.Cancelled());
    EXPECT_TRUE(server->requests().empty());
}

} // namespace
