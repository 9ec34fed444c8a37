/*
 * Stands in for the component that owns a TSimpleWebUpdateForm. Each setting of an update request
 * is a public field, and Request copies those fields out. Execute hands control to the engine's
 * Run with the installed flag. RunEvents returns the callbacks the engine calls during that run.
 * Each callback first appends a fixed tag to events, so a test can assert the order of start,
 * update-needed, restart-needed, error and end. It then forwards to the matching optional handler,
 * through which a test answers the engine's questions.
 */
#pragma once

// The owner of an engine in tests: settings in plain fields, events recorded and
// optionally answered, as an embedding component would.

#include "SimpleWebUpdate.h"

#include "AnsiText.h"

#include <QGuiApplication>
#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace enginetest {

using namespace orveld;

class TestHost : public TWebUpdateHost {
public:
    // Makes this host the engine's component so the engine can call back into it. A host built
    // without an engine needs engine assigned before Execute, which calls through it unchecked.
    explicit TestHost(TSimpleWebUpdateForm* engine = nullptr) : engine(engine) {
        if (engine)
            engine->Component = this;
    }

    TSimpleWebUpdateForm* engine;
    bool installed = true;

    std::string updatesRoot;
    std::string indexName;
    std::string tempFile;
    std::string currentVersion = "1.0.0.0";
    std::string setupParams;
    std::string homePage;
    std::string publicKey;
    std::string guid = "{1A000000-0000-4000-8000-000000000001}";
    TMyCheckMode checkMode = cmNormal;
    TMyUpdateMode updateMode = umAuto;
    TMyTurnOffMode turnOffMode = tmAuto;
    bool autoContinue = false;
    int autoDelay = 10000;
    bool useDialogSounds = true;
    TMyProxyMode useProxy = pmNone;
    std::string proxyHost;
    int proxyPort = 0;
    bool rememberChoice = false; // ticks the box beforehand
    QWidget* owner = nullptr;

    // Handlers; unset means "no handler assigned".
    std::function<void(const std::string& from, const std::string& to, const std::string& notes,
                       bool& allowUpdate, bool& allowConfirm)>
        onUpdateNeeded;
    std::function<void(bool& allowRestart)> onRestartNeeded;
    std::function<void(const std::string& message)> onErrorOccured;
    std::function<void()> onExecuteStart;

    // Tags appended in call order by the RunEvents callbacks; nothing here clears them, so a test
    // reads the whole history of one host.
    std::vector<std::string> events;
    std::vector<std::string> errors;

    UpdateRequest Request() const override {
        UpdateRequest r;
        r.UpdatesRoot = updatesRoot;
        r.IndexName = indexName;
        // The title is not a field: it comes from the application's display name, converted by
        // toAnsi, so a test changes it through QGuiApplication.
        r.Title = toAnsi(QGuiApplication::applicationDisplayName());
        r.TempFile = tempFile;
        r.CurrentVersion = currentVersion;
        r.SetupParams = setupParams;
        r.HomePage = homePage;
        r.PublicKey = publicKey;
        r.GUID = guid;
        r.CheckMode = checkMode;
        r.UpdateMode = updateMode;
        r.TurnOffMode = turnOffMode;
        r.AutoContinue = autoContinue;
        r.AutoDelay = autoDelay;
        r.UseDialogSounds = useDialogSounds;
        r.RememberChoice = rememberChoice;
        r.UseProxy = useProxy;
        r.ProxyHost = proxyHost;
        r.ProxyPort = proxyPort;
        return r;
    }
    QWidget* OwnerForm() const override { return owner; }
    bool Execute() override { return engine->Run(installed); }

    UpdateRunEvents RunEvents() override {
        UpdateRunEvents e;
        e.ExecuteStart = [this] {
            events.push_back("start");
            if (onExecuteStart)
                onExecuteStart();
        };
        e.ExecuteEnd = [this] { events.push_back("end"); };
        e.UpdateNeeded = [this](const std::string& from, const std::string& to, const std::string& notes,
                                bool& allowUpdate, bool& allowConfirm) {
            events.push_back("update-needed");
            if (onUpdateNeeded)
                onUpdateNeeded(from, to, notes, allowUpdate, allowConfirm);
        };
        // The two strings the engine passes are dropped; the test handler only sees the
        // allowRestart flag it may change.
        e.RestartNeeded = [this](const std::string&, const std::string&, bool& allowRestart) {
            events.push_back("restart-needed");
            if (onRestartNeeded)
                onRestartNeeded(allowRestart);
        };
        // The return value tells the engine whether the error was handled. With no onErrorOccured
        // handler it returns false and the message is not kept, so errors only fills once a test
        // installs a handler, while events records every error either way.
        e.ErrorOccured = [this](const std::string& message) {
            events.push_back("error");
            if (!onErrorOccured)
                return false;
            errors.push_back(message);
            onErrorOccured(message);
            return true;
        };
        // Sizes appear as the plain byte count with a suffix, e.g. 2048 gives "2048 bytes".
        e.FormatSize = [](std::int64_t size) -> QString {
            return QString::number(size) + QStringLiteral(" bytes");
        };
        return e;
    }
};

} // namespace enginetest
