/*
 * Routes dialogs through a replaceable service. DialogService::current() returns a static real
 * implementation unless a ScriptedDialogService is alive; that one registers itself on
 * construction and restores the previous one on destruction. The real service builds QMessageBox
 * and QFileDialog from request structs and runs them modally. The scripted one records each
 * request and answers from queues or fixed rules; it shows no message box or file dialog.
 */
#include "DialogService.h"

#include <QDesktopServices>
#include <QDialog>
// Only the print module's feature list: the print dialog itself is the caller's.
#include <QtPrintSupport/qtprintsupport-config.h>

namespace orveld {

namespace {

class RealDialogService : public DialogService {
public:
    QMessageBox::StandardButton showMessage(const MessageRequest& request) override {
        QMessageBox box(request.icon, request.caption, request.text, request.buttons, request.parent);
        box.setTextFormat(request.textFormat);
        if (!request.informativeText.isEmpty()) {
            box.setInformativeText(request.informativeText);
            // Both texts are HTML-escaped once they become rich text, so characters such as '<'
            // still show literally.
            if (request.textFormat == Qt::PlainText) {
                // The main text stands out above the rest, as a task dialog's main
                // instruction does; both only as written, blanks and line breaks kept.
                box.setTextFormat(Qt::RichText);
                box.setText(QStringLiteral("<b>%1</b>").arg(request.text.toHtmlEscaped()));
                box.setInformativeText(QStringLiteral("<p style=\"white-space:pre-wrap\">%1</p>")
                                           .arg(request.informativeText.toHtmlEscaped()));
            }
        }
        if (request.selectableText)
            box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // An explicit position keeps the box where the caller placed it instead of centred.
        if (request.topLeft)
            box.move(*request.topLeft);
        return static_cast<QMessageBox::StandardButton>(box.exec());
    }

    QString chooseFile(const FileDialogRequest& request) override {
        QFileDialog dialog(request.parent, request.title, request.directory, request.filter);
        dialog.setAcceptMode(request.mode);
        // Folder mode ignores mustExist and offers directories only.
        if (request.folder) {
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly);
        } else {
            dialog.setFileMode(request.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        }
        // The suffix follows the chosen filter: its one extension, none under a
        // filter of every file (a name typed there is taken as typed), else the
        // request's.
        const auto suffixFor = [&request](const QString& filter) {
            // Without '(' the index is -1 and the whole filter is read as patterns. "Images
            // (*.png)" gives "png", "All (*)" gives none, "Text (*.txt *.log)" falls back to the
            // request's suffix.
            const qsizetype open = filter.lastIndexOf(u'(');
            const QStringList patterns =
                filter.mid(open + 1).chopped(filter.endsWith(u')') ? 1 : 0).split(u' ', Qt::SkipEmptyParts);
            if (patterns.contains(QStringLiteral("*")) || patterns.contains(QStringLiteral("*.*")))
                return QString();
            if (patterns.size() == 1 && patterns[0].startsWith(QStringLiteral("*.")))
                return patterns[0].mid(2);
            return request.defaultSuffix;
        };
        // Set for the initial filter, then kept in step with every filter the user picks.
        dialog.setDefaultSuffix(suffixFor(dialog.selectedNameFilter()));
        QObject::connect(
            &dialog, &QFileDialog::filterSelected, &dialog,
            [&dialog, suffixFor](const QString& filter) { dialog.setDefaultSuffix(suffixFor(filter)); });
        // The dialog's option is the inverse of the request's flag.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
        if (!request.fileName.isEmpty())
            dialog.selectFile(request.fileName);
        if (dialog.exec() != QDialog::Accepted)
            return QString();
        // An empty string if the accepted dialog returned no file.
        return dialog.selectedFiles().value(0);
    }

    int execDialog(QDialog& dialog) override { return dialog.exec(); }
    // Decided when Qt was built, from its print-support feature list.
    bool printDialogAvailable() override { return QT_CONFIG(printdialog); }
    bool openUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

// The innermost live scripted service; null means the real one.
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
    // With no queued answer, the lowest standard-button bit set in the request wins: Ok|Cancel
    // gives Ok. The loop stops once the bit shifts out to zero.
    for (unsigned bit = 1; bit != 0; bit <<= 1)
        if (request.buttons & static_cast<QMessageBox::StandardButton>(bit))
            return static_cast<QMessageBox::StandardButton>(bit);
    return QMessageBox::NoButton;
}

QString ScriptedDialogService::chooseFile(const FileDialogRequest& request) {
    m_fileRequests.push_back(request);
    // No queued answer reads as a cancelled dialog.
    if (m_fileAnswers.empty())
        return QString();
    QString answer = m_fileAnswers.front();
    m_fileAnswers.pop_front();
    return answer;
}

int ScriptedDialogService::execDialog(QDialog& dialog) {
    m_dialogs.push_back(dialog.windowTitle());
    // The title is recorded first; without a handler every dialog is rejected unshown.
    if (!onDialog)
        return QDialog::Rejected;
    // Shown so the handler can work with it as the user would, and hidden again before returning
    // its result.
    dialog.show();
    const int result = onDialog(dialog);
    dialog.hide();
    return result;
}

bool ScriptedDialogService::openUrl(const QUrl& url) {
    m_urls.push_back(url);
    return openResult;
}

} // namespace orveld
