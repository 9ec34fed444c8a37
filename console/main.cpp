// Quorvman, the update manager console.

#include "ConsoleImages.h"
#include "FocusStyle.h"
#include "HyperParse.h"
#include "ManagerDlg.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvanes"));
    QApplication::setWindowIcon(applicationIcon());
    orveld::InstallFocusStyle();
    // Link labels show outside text: a long one keeps the window alive while it is tokenized.
    orveld::THyperParse::SetYieldHook([] { QCoreApplication::processEvents(); });
    QStringList arguments = QApplication::arguments();
    if (!arguments.isEmpty())
        arguments.removeFirst();
    TMainForm form(arguments);
    if (form.ShowAtStart())
        form.show();
    return QApplication::exec();
}
