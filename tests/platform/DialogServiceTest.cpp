#include "DialogService.h"

#include "TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <functional>

using namespace orveld;
using testsupport::testDir;

namespace {

// Runs `answer` on the next modal dialog of type T as soon as it is up; a dialog
// that the answer left open is cancelled, so a fault fails instead of hanging.
template <typename T> void whenShown(std::function<void(T&)> answer) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        answer(*dialog);
        if (dialog->isVisible())
            static_cast<QDialog*>(dialog)->reject();
    });
    poll->start(10);
}

TEST(RealDialogService, FolderBrowserOpensAtThePresetAndReturnsTheChosenFolder) {
    const QString root = QString::fromStdString(testDir());
    std::filesystem::create_directories(testDir() + "/reports/2024");
    FileDialogRequest request;
    request.folder = true;
    request.title = QStringLiteral("Current folder:");
    request.directory = root + QStringLiteral("/reports");

    QString shownTitle, shownAt;
    bool dirsOnly = false;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    whenShown<QFileDialog>([&](QFileDialog& dialog) {
        shownTitle = dialog.windowTitle();
        shownAt = dialog.directory().absolutePath();
        mode = dialog.fileMode();
        dirsOnly = dialog.testOption(QFileDialog::ShowDirsOnly);
        dialog.selectFile(root + QStringLiteral("/reports/2024"));
        static_cast<QDialog&>(dialog).accept(); // as the Choose button does
    });
    EXPECT_EQ(DialogService::current().chooseFile(request), root + QStringLiteral("/reports/2024"));
    EXPECT_EQ(shownTitle, QStringLiteral("Current folder:"));
    EXPECT_EQ(shownAt, root + QStringLiteral("/reports"));
    EXPECT_EQ(mode, QFileDialog::Directory);
    EXPECT_TRUE(dirsOnly);

    whenShown<QFileDialog>([](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_TRUE(DialogService::current().chooseFile(request).isEmpty());
}

// The suffix follows the chosen filter: a name typed under "All Files (*)" is
// taken as typed, one under a single-extension filter gets that extension.
TEST(RealDialogService, TypedNameGetsTheSuffixOfTheChosenFilter) {
    const QString root = QString::fromStdString(testDir());
    testsupport::writeFile(testDir() + "/myapp", "#!/bin/sh\n");
    testsupport::writeFile(testDir() + "/setup.exe", "MZ");
    const struct {
        QFileDialog::AcceptMode mode;
        const char* filter;
        const char* chosen; // the filter picked in the dialog; null: the first
        const char* typed;
        const char* result;
    } cases[] = {
        {QFileDialog::AcceptOpen, "Setup Files (*.exe *.msi);;All Files (*)", "All Files (*)", "myapp",
         "myapp"},
        {QFileDialog::AcceptOpen, "Setup Files (*.exe *.msi);;All Files (*)", nullptr, "setup", "setup.exe"},
        {QFileDialog::AcceptSave, "PDF Document (*.pdf);;PNG Picture (*.png)", "PNG Picture (*.png)", "chart",
         "chart.png"},
        {QFileDialog::AcceptSave, "PDF Document (*.pdf);;PNG Picture (*.png)", nullptr, "chart", "chart.pdf"},
        {QFileDialog::AcceptSave, "Index Xml Files (*.xml);;All Files (*)", "All Files (*)", "notes",
         "notes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.filter) + " / " + c.typed);
        FileDialogRequest request;
        request.mode = c.mode;
        request.filter = QString::fromLatin1(c.filter);
        request.defaultSuffix = QStringLiteral("exe");
        request.directory = root;
        request.mustExist = c.mode == QFileDialog::AcceptOpen;
        whenShown<QFileDialog>([&](QFileDialog& dialog) {
            if (c.chosen) {
                // As the user picks it from the list.
                auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
                ASSERT_TRUE(types);
                const int index = types->findText(QString::fromLatin1(c.chosen));
                ASSERT_GE(index, 0);
                while (types->currentIndex() < index)
                    QTest::keyClick(types, Qt::Key_Down);
            }
            // Typed into the name box: selectFile() leaves the box alone once it has
            // the focus, which the dialog gives it at a moment of its own.
            auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_TRUE(name);
            name->setText(QString::fromLatin1(c.typed));
            // A name that is not found brings up a box: a fault fails, it does not hang.
            QTimer::singleShot(2000, [] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                    box->reject();
            });
            static_cast<QDialog&>(dialog).accept();
        });
        EXPECT_EQ(DialogService::current().chooseFile(request).toStdString(),
                  QString(root + u'/' + QString::fromLatin1(c.result)).toStdString());
    }
}

TEST(RealDialogService, BoxStandsWhereAskedOrCentredOnItsParent) {
    QWidget parent;
    parent.setGeometry(QRect(200, 150, 600, 400));
    parent.show();
    MessageRequest request;
    request.parent = &parent;
    request.caption = QStringLiteral("Information");
    request.text = QStringLiteral("Done.");

    QPoint at;
    QPoint centre;
    const auto answer = [&](QMessageBox& box) {
        at = box.frameGeometry().topLeft();
        centre = box.frameGeometry().center();
        box.button(QMessageBox::Ok)->click();
    };
    request.topLeft = QPoint(40, 30);
    whenShown<QMessageBox>(answer);
    EXPECT_EQ(DialogService::current().showMessage(request), QMessageBox::Ok);
    EXPECT_EQ(at, QPoint(40, 30));

    request.topLeft.reset();
    whenShown<QMessageBox>(answer);
    EXPECT_EQ(DialogService::current().showMessage(request), QMessageBox::Ok);
    EXPECT_LE((centre - parent.frameGeometry().center()).manhattanLength(), 4);
}

} // namespace
