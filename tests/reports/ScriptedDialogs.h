/*
 * Stands in for the report viewer's dialogs during a test. The constructor installs the object
 * through setReportDialogs and keeps what that call returns, and the destructor puts it back, so
 * instances nest when destroyed in reverse order. Each override first records its arguments into a
 * public field and then answers from the matching answer field, which a test sets before acting.
 */
#pragma once

// Answers the report viewer's dialogs from the test and records what was asked.

#include "ReportDialogs.h"

#include <QPrinter>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace orveld::reports {

class ScriptedDialogs : public ReportDialogs {
public:
    // The previous dialogs must be taken in the initializer, before anything can call through the
    // newly installed object.
    ScriptedDialogs() : m_previous(setReportDialogs(this)) {}
    ~ScriptedDialogs() override { setReportDialogs(m_previous); }

    // Answers.
    std::optional<QString> folderAnswer;
    std::optional<bool> printDialogPresent; // unset: as the real service answers
    std::optional<QString> printToPdf;      // accept the print dialog, printing into this file
    std::function<void()> whilePrintDialog;
    int classicAnswer = mrOk;
    // Returned unchanged by every task dialog, so an empty optional reaches the caller as given.
    std::optional<int> taskAnswer = 1;

    // Records.
    QStringList folderPresets;
    QStringList errors;
    struct Classic {
        ClassicDialogType type;
        QString caption, content;
        int buttons;
    };
    std::vector<Classic> classics;
    struct Task {
        QString title, instruction, content;
        int buttons, icon;
    };
    std::vector<Task> tasks;
    std::vector<QUrl> urls;
    int printDialogs = 0;

    std::optional<QString> chooseFolder(QWidget*, const QString& preset) override {
        folderPresets << preset;
        return folderAnswer;
    }
    bool printDialogAvailable() override {
        // When unset, a freshly built QtReportDialogs decides, so the test sees whatever the real
        // platform reports.
        return printDialogPresent ? *printDialogPresent : QtReportDialogs().printDialogAvailable();
    }
    bool choosePrinter(QWidget*, QPrinter& printer) override {
        ++printDialogs;
        // Runs before the answer is decided, letting a test act while the dialog counts as open;
        // printDialogs is already incremented by then.
        if (whilePrintDialog)
            whilePrintDialog();
        // Without a target file the dialog counts as cancelled and the printer is left untouched.
        if (!printToPdf)
            return false;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(*printToPdf);
        return true;
    }
    void showError(QWidget*, const QString& message) override { errors << message; }
    int showClassic(QWidget*, ClassicDialogType type, const QString& caption, const QString& content,
                    int buttons) override {
        classics.push_back({type, caption, content, buttons});
        return classicAnswer;
    }
    std::optional<int> showTaskDialog(QWidget*, const QString& title, const QString& instruction,
                                      const QString& content, int buttons, int icon) override {
        tasks.push_back({title, instruction, content, buttons, icon});
        return taskAnswer;
    }
    void openUrl(const QUrl& url) override { urls.push_back(url); }

private:
    ReportDialogs* m_previous;
};

} // namespace orveld::reports
