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
    bool rememberChoice = false;
    bool rememberOffered = false;
    QWidget* owner = nullptr;

    // Handlers; unset means "no handler assigned".
    std::function<void(const std::string& from, const std::string& to, const std::string& notes,
                       bool& allowUpdate, bool& allowConfirm)>
        onUpdateNeeded;
    std::function<void(bool& allowRestart)> onRestartNeeded;
    std::function<void(const std::string& message)> onErrorOccured;
    std::function<void()> onExecuteStart;

    std::vector<std::string> events;
    std::vector<std::string> errors;

    UpdateRequest Request() const override {
        UpdateRequest r;
        r.UpdatesRoot = updatesRoot;
        r.IndexName = indexName;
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
    void SetRememberChoice(bool Value) override { rememberChoice = Value; }
    void SetRememberOffered(bool Value) override { rememberOffered = Value; }
    QString FormatSize(std::int64_t Size) const override {
        return QString::number(Size) + QStringLiteral(" bytes");
    }
    QWidget* OwnerForm() const override { return owner; }
    bool Execute() override { return engine->Run(installed); }

    void DoExecuteStart() override {
        events.push_back("start");
        if (onExecuteStart)
            onExecuteStart();
    }
    void DoExecuteEnd() override { events.push_back("end"); }
    bool DoUpdateNeeded(const std::string& FromVer, const std::string& ToVer, const std::string& Notes,
                        bool& AllowUpdate, bool& AllowConfirm) override {
        events.push_back("update-needed");
        if (!onUpdateNeeded)
            return false;
        onUpdateNeeded(FromVer, ToVer, Notes, AllowUpdate, AllowConfirm);
        return true;
    }
    bool DoRestartNeeded(const std::string&, const std::string&, bool& AllowRestart) override {
        events.push_back("restart-needed");
        if (!onRestartNeeded)
            return false;
        onRestartNeeded(AllowRestart);
        return true;
    }
    bool DoErrorOccured(const std::string& Message) override {
        events.push_back("error");
        if (!onErrorOccured)
            return false;
        errors.push_back(Message);
        onErrorOccured(Message);
        return true;
    }
};

} // namespace enginetest
