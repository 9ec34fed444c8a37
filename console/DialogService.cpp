/*
 * Routes message boxes either to a real QMessageBox or to the innermost installed
 * ScriptedDialogService. Each scripted service installs itself when constructed and puts back the
 * one it replaced when destroyed, so nested services must end in reverse order.
 */
#include "DialogService.h"

namespace {

class RealDialogService : public DialogService {
public:
    QMessageBox::StandardButton showMessage(const MessageRequest& request) override {
        QMessageBox box(request.icon, request.caption, request.text, request.buttons, request.parent);
        // An explicit position keeps the box where the caller placed it instead of centred.
        box.move(request.topLeft);
        return static_cast<QMessageBox::StandardButton>(box.exec());
    }
};

DialogService* g_current = nullptr;

} // namespace

DialogService& DialogService::current() {
    static RealDialogService real;
    return g_current ? *g_current : real;
}

ScriptedDialogService::ScriptedDialogService() : m_previous(g_current) {
    g_current = this;
}

ScriptedDialogService::~ScriptedDialogService() {
    g_current = m_previous;
}

QMessageBox::StandardButton ScriptedDialogService::showMessage(const MessageRequest& request) {
    m_requests.push_back(request);
    if (!m_answers.empty()) {
        const auto answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }
    // With no queued answer, the lowest-valued flag among the box's buttons wins: for Ok|Cancel
    // that is Ok. The loop ends once the shifted bit overflows to 0.
    for (unsigned bit = 1; bit != 0; bit <<= 1)
        if (request.buttons & static_cast<QMessageBox::StandardButton>(bit))
            return static_cast<QMessageBox::StandardButton>(bit);
    return QMessageBox::NoButton;
}
