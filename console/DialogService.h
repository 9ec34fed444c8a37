#pragma once

// The console's modal message boxes, its other modal dialogs and its shell
// "open" calls go through one service, so tests can answer them from a script
// instead of blocking on a real box or starting a browser.

#include <QMessageBox>
#include <QPoint>
#include <QString>

#include <QUrl>

#include <deque>
#include <functional>
#include <vector>

class QDialog;
class QWidget;

struct MessageRequest {
    QWidget* parent = nullptr;
    QMessageBox::Icon icon = QMessageBox::Information;
    QString caption;
    QString text;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QPoint topLeft; // screen position of the box's top-left corner
};

class DialogService {
public:
    virtual ~DialogService() = default;
    // Shows the box modally and returns the button that closed it.
    virtual QMessageBox::StandardButton showMessage(const MessageRequest& request) = 0;
    // Shows a dialog of the program modally and returns its result.
    virtual int execDialog(QDialog& dialog) = 0;
    // Opens a document or address with the desktop's default handler; false when
    // that could not be started.
    virtual bool openUrl(const QUrl& url) = 0;

    // The service in use: the real boxes unless a test installed another.
    static DialogService& current();
};

// Answers every box from a queue of pre-set answers (the first of the box's
// buttons when the queue is empty) and records what would have been shown.
// Installed for its lifetime.
class ScriptedDialogService : public DialogService {
public:
    ScriptedDialogService();
    ~ScriptedDialogService() override;
    ScriptedDialogService(const ScriptedDialogService&) = delete;
    ScriptedDialogService& operator=(const ScriptedDialogService&) = delete;

    void addAnswer(QMessageBox::StandardButton answer) { m_answers.push_back(answer); }
    const std::vector<MessageRequest>& requests() const { return m_requests; }

    // Called for each dialog instead of running it (the dialog is shown while
    // the handler runs); its return value is the dialog's result. Without a
    // handler the dialog is rejected.
    std::function<int(QDialog&)> onDialog;
    // Window titles of the dialogs that were run.
    const std::vector<QString>& dialogs() const { return m_dialogs; }

    // What openUrl answers, and the addresses it was given.
    bool openResult = true;
    const std::vector<QUrl>& openedUrls() const { return m_urls; }

    QMessageBox::StandardButton showMessage(const MessageRequest& request) override;
    int execDialog(QDialog& dialog) override;
    bool openUrl(const QUrl& url) override;

private:
    std::deque<QMessageBox::StandardButton> m_answers;
    std::vector<MessageRequest> m_requests;
    std::vector<QString> m_dialogs;
    std::vector<QUrl> m_urls;
    DialogService* m_previous = nullptr;
};
