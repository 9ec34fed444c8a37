#pragma once

// Every modal dialog and outside call of the report viewer goes through this
// service, so that tests answer the dialogs instead of a person and nothing ever
// blocks or leaves the machine. The default answers with the real Qt dialogs.

#include <QString>

#include <optional>

class QPrinter;
class QUrl;
class QWidget;

namespace orveld::reports {

// The classic message dialog's kinds and buttons, numbered as in the original
// toolkit so that results keep their meaning.
enum class ClassicDialogType { Warning, Error, Information, Confirmation, Custom };
enum ClassicButton : int {
    mbYes = 1 << 0,
    mbNo = 1 << 1,
    mbOK = 1 << 2,
    mbCancel = 1 << 3,
    mbAbort = 1 << 4,
    mbRetry = 1 << 5,
};
// Modal results.
enum ModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrYes = 6, mrNo = 7 };

class ReportDialogs {
public:
    virtual ~ReportDialogs() = default;

    // The folder browser, opened at `preset`; nullopt when cancelled.
    virtual std::optional<QString> chooseFolder(QWidget* parent, const QString& preset) = 0;
    // True when a print dialog can be shown; it also offers printing into a PDF
    // file, so no configured printer is needed.
    virtual bool printDialogAvailable() = 0;
    // The print dialog for `printer`; false when cancelled.
    virtual bool choosePrinter(QWidget* parent, QPrinter& printer) = 0;
    // The application's standard error display.
    virtual void showError(QWidget* parent, const QString& message) = 0;
    // The classic message dialog; returns a ModalResult.
    virtual int showClassic(QWidget* parent, ClassicDialogType type, const QString& caption,
                            const QString& content, int buttons) = 0;
    // The task dialog; returns the pressed button's identifier (IDOK 1, IDCANCEL 2,
    // IDRETRY 4, IDYES 6, IDNO 7, IDCLOSE 8), or nullopt when it could not be shown.
    virtual std::optional<int> showTaskDialog(QWidget* parent, const QString& windowTitle,
                                              const QString& mainInstruction, const QString& content,
                                              int commonButtons, int icon) = 0;
    virtual void openUrl(const QUrl& url) = 0;
};

class QtReportDialogs : public ReportDialogs {
public:
    std::optional<QString> chooseFolder(QWidget* parent, const QString& preset) override;
    bool printDialogAvailable() override;
    bool choosePrinter(QWidget* parent, QPrinter& printer) override;
    void showError(QWidget* parent, const QString& message) override;
    int showClassic(QWidget* parent, ClassicDialogType type, const QString& caption, const QString& content,
                    int buttons) override;
    std::optional<int> showTaskDialog(QWidget* parent, const QString& windowTitle,
                                      const QString& mainInstruction, const QString& content,
                                      int commonButtons, int icon) override;
    void openUrl(const QUrl& url) override;
};

// The service in use: a QtReportDialogs unless one was installed.
ReportDialogs& reportDialogs();
// Installs `dialogs` (not owned) and returns the previous one; nullptr restores the default.
ReportDialogs* setReportDialogs(ReportDialogs* dialogs);

} // namespace orveld::reports
