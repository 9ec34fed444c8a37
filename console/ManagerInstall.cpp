// Quorvman's installs: one product, Install all (the console itself last), the
// wait for a setup and the download's progress.

#include "ManagerDlg.h"

#include "AnsiText.h"
#include "EventWait.h"
#include "InstallWebUpdate.h"
#include "MyWebUpdate.h"
#include "PostedMessage.h"
#include "ProductPass.h"
#include "Sound.h"

#include <QCoreApplication>
#include <QLoggingCategory>

using orveld::fromAnsi;
using orveld::TAppData;

void TMainForm::SetupInstallActionExecute() {
    auto* row = ListView1->SelectedRow();
    if (!row || IsWorking())
        return;
    SetWorking(QStringLiteral("Installing..."));
    SetMainButton(QStringLiteral("&Cancel"), mmInstalling);
    PostMessage(this, WM_INSTALLPRODUCT, ListView1->indexOfTopLevelItem(row), pkSingle);
}

void TMainForm::InstallAll() {
    if (IsWorking())
        return;
    const auto startPass = [this](TPassKind kind) {
        SetWorking(QStringLiteral("Installing..."));
        SetMainButton(QStringLiteral("&Cancel"), mmInstalling);
        if (RowCount() > 0)
            PostMessage(this, WM_INSTALLPRODUCT, 0, kind);
        else
            SetWorking(QString());
    };
    // Every product first, the console itself last: its setup ends the console.
    startPass(pkFirst);
    while (IsWorking() && !m_terminating)
        orveld::SleepProcessingEvents(25);
    if (!m_terminating)
        startPass(pkSelf);
}

void TMainForm::SayKeptOut() {
    QStringList titles;
    for (int i = 0; i < RowCount(); ++i)
        if (const TAppData* record = Row(i)->Data();
            record && record->Pinned && Row(i)->ImageIndex() == ciUpdate)
            titles << fromAnsi(record->Title);
    m_details->ShowKeptOut(titles);
}

void TMainForm::installProduct(int I, TPassKind K) {
    if (m_terminating || I >= RowCount() || MainButtonMode() != mmInstalling) {
        SetWorking(QString());
        if (K == pkSelf && I >= RowCount() && !m_terminating)
            SayKeptOut(); // Install all went through
        return;
    }
    TProductRow* row = Row(I);
    TAppData* record = row->Data();
    // Install all passes a product kept out of it by; installed alone, it is installed.
    const bool keptOut = K != pkSingle && record && record->Pinned;
    if (record && row->ImageIndex() == ciUpdate && !keptOut) {
        row->SetImageIndex(ciWorking);
        ListView1->scrollToItem(row);
        Installing = record;
        QCoreApplication::processEvents();
        const bool isSelf = m_pass->IsSelf(*record);
        // As in a check: a Cancel that came while the row was painted stops the
        // install before its download; the update stays available.
        bool install = MainButtonMode() == mmInstalling;
        if (K == pkFirst)
            install = install && !isSelf;
        else if (K == pkSelf) {
            install = install && isSelf;
            if (isSelf)
                K = pkSingle; // the second pass ends with the console
        }
        bool ownSetupStarted = false;
        if (!install) {
            row->SetImageIndex(ciUpdate);
        } else {
            orveld::InstallWait wait;
            wait.Store = store();
            wait.Stop = [this] { return m_terminating; };
            wait.Waiting = [this, record] {
                SetMainButton(QStringLiteral("&Abort"), mmWaiting);
                m_details->ShowWaitingForSetup(fromAnsi(record->Title));
            };
            // The user installs what the checks found, a staged release shown to them included.
            MyWebUpdate1->SetAutomatic(false);
            const orveld::InstallOutcome outcome = m_pass->Install(*record, wait);
            if (MainButtonMode() == mmWaiting) {
                m_details->EndOwnership();
                SetMainButton(QStringLiteral("&Cancel"), mmInstalling);
            }
            ownSetupStarted = outcome.Result == orveld::InstallOutcome::SetupStarted && isSelf;
            ShowInstallOutcome(*row, outcome);
        }
        if (ownSetupStarted)
            SetWorking(QString());
        Installing = nullptr;
        QCoreApplication::processEvents();
        if (ownSetupStarted)
            return;
    }
    if (K == pkSingle)
        SetWorking(QString());
    else
        PostMessage(this, WM_INSTALLPRODUCT, I + 1, K);
}

void TMainForm::ShowInstallOutcome(TProductRow& row, const orveld::InstallOutcome& outcome) {
    using orveld::InstallOutcome;
    switch (outcome.Result) {
    case InstallOutcome::Installed:
    case InstallOutcome::Replaced:
    case InstallOutcome::UpToDate:
        ListView1->ReadAgain(*row.Data());
        row.ShowInstalled();
        --UpdateCount;
        return;
    case InstallOutcome::SetupStarted:
        return;
    case InstallOutcome::Cancelled:
    case InstallOutcome::NotRegistered:
        // Aborted, or the setup still runs: the update stays available.
        row.SetImageIndex(ciUpdate);
        return;
    default:
        break;
    }
    const QString text = fromAnsi(orveld::InstallOutcomeText(outcome, row.Data()->Title));
    qCWarning(lcConsole).noquote() << text;
    // Another run's install is no error of this product: the column says so.
    row.ShowFailed(text, outcome.Result == InstallOutcome::Busy ? text : QStringLiteral("Error"));
    orveld::playSound(orveld::SoundKind::Error);
    ++ErrorCount;
}

void TMainForm::StopWaitingForSetup() {
    if (Installing)
        Installing->StopWaiting = true;
}

void TMainForm::MyWebUpdate1ExecuteWork(bool SetupDownload, std::int64_t Min, std::int64_t Max) {
    if (!SetupDownload || !Installing)
        return;
    m_details->ShowDownload(fromAnsi(Installing->Title), fromAnsi(Installing->NewVersion), Min, Max);
    QCoreApplication::processEvents();
}
