#pragma once

// The console's modal message boxes go through one service, so tests can answer
// them from a script instead of blocking on a real box.

#include <QMessageBox>
#include <QPoint>
#include <QString>

#include <deque>
#include <vector>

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

    QMessageBox::StandardButton showMessage(const MessageRequest& request) override;

private:
    std::deque<QMessageBox::StandardButton> m_answers;
    std::vector<MessageRequest> m_requests;
    DialogService* m_previous = nullptr;
};
