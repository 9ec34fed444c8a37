#pragma once

// Every modal box of the programs (message boxes, file dialogs, the programs'
// own dialogs) and every shell "open" goes through one service, so tests answer
// them from a script instead of blocking on a real box or starting a browser.
// GUI thread only.

#include <QFileDialog>
#include <QMessageBox>
#include <QPoint>
#include <QString>
#include <QUrl>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

class QDialog;
class QWidget;

namespace orveld {

struct MessageRequest {
    QWidget* parent = nullptr;
    QMessageBox::Icon icon = QMessageBox::Information;
    QString caption;
    QString text;
    // Shown below `text`, which then stands out as the main instruction.
    QString informativeText;
    // Qt::PlainText shows the texts as written, never taken for markup.
    Qt::TextFormat textFormat = Qt::AutoText;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    // The texts can be selected and copied (an address to paste elsewhere).
    bool selectableText = false;
    // Screen position of the box's top-left corner; none: centred on its parent.
    std::optional<QPoint> topLeft;
};

// An open or save dialog for one file, or a browser for one existing folder.
struct FileDialogRequest {
    QWidget* parent = nullptr;
    QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
    QString title;
    QString filter;                // Qt form: "Text (*.txt);;All Files (*)"
    QString defaultSuffix;         // added to a typed name without one, unless the
                                   // chosen filter has one extension (then that) or
                                   // takes every file (then none)
    QString directory;             // start folder; empty: the dialog's default
    QString fileName;              // pre-filled name, with or without a folder
    bool mustExist = false;        // open: only an existing file is accepted
    bool confirmOverwrite = false; // save: ask before replacing a file
    bool folder = false;           // choose an existing folder instead of a file
};

class DialogService {
public:
    virtual ~DialogService() = default;
    // Shows the box modally and returns the button that closed it.
    virtual QMessageBox::StandardButton showMessage(const MessageRequest& request) = 0;
    // Shows the file dialog modally; the chosen file's (or folder's) full path,
    // or empty when cancelled.
    virtual QString chooseFile(const FileDialogRequest& request) = 0;
    // Shows a dialog modally and returns its result: the programs' own dialogs
    // and the toolkit's print dialog alike.
    virtual int execDialog(QDialog& dialog) = 0;
    // Whether this build has a print dialog at all. It also prints into a PDF
    // file, so no printer needs to be set up.
    virtual bool printDialogAvailable() = 0;
    // Opens a document or address with the desktop's default handler; false when
    // that could not be started.
    virtual bool openUrl(const QUrl& url) = 0;

    // The service in use: the real boxes unless a test installed another.
    static DialogService& current();
};

// Answers every box from queues of pre-set answers and records what would
// have been shown. Without a queued answer a message box gets its first
// button and a file dialog is cancelled. Installed for its lifetime.
class ScriptedDialogService : public DialogService {
public:
    ScriptedDialogService();
    ~ScriptedDialogService() override;
    ScriptedDialogService(const ScriptedDialogService&) = delete;
    ScriptedDialogService& operator=(const ScriptedDialogService&) = delete;

    void addAnswer(QMessageBox::StandardButton answer) { m_answers.push_back(answer); }
    const std::vector<MessageRequest>& requests() const { return m_requests; }

    // The path the next file or folder dialog returns; empty cancels it.
    void addFileAnswer(const QString& path) { m_fileAnswers.push_back(path); }
    const std::vector<FileDialogRequest>& fileRequests() const { return m_fileRequests; }

    // Called for each dialog instead of running it (the dialog is shown while
    // the handler runs); its return value is the dialog's result. Without a
    // handler the dialog is rejected.
    std::function<int(QDialog&)> onDialog;
    // Window titles of the dialogs that were run.
    const std::vector<QString>& dialogs() const { return m_dialogs; }

    // What printDialogAvailable answers.
    bool hasPrintDialog = true;

    // What openUrl answers, and the addresses it was given.
    bool openResult = true;
    const std::vector<QUrl>& openedUrls() const { return m_urls; }

    QMessageBox::StandardButton showMessage(const MessageRequest& request) override;
    QString chooseFile(const FileDialogRequest& request) override;
    int execDialog(QDialog& dialog) override;
    bool printDialogAvailable() override { return hasPrintDialog; }
    bool openUrl(const QUrl& url) override;

private:
    std::deque<QMessageBox::StandardButton> m_answers;
    std::vector<MessageRequest> m_requests;
    std::deque<QString> m_fileAnswers;
    std::vector<FileDialogRequest> m_fileRequests;
    std::vector<QString> m_dialogs;
    std::vector<QUrl> m_urls;
    DialogService* m_previous = nullptr;
};

} // namespace orveld
