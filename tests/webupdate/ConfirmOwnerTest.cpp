// The confirmation of an embedding application belongs to that application's window.

#include "InstallWebUpdate.h"
#include "MyWebUpdate.h"

#include "TestHttpServer.h"
#include "TestSupport.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

using namespace orveld;

namespace {

TEST(ConfirmOwner, TheUpdateFoundDialogIsATransientOfTheApplicationsWindow) {
    testsupport::TestHttpServer server(QString::fromStdString(testsupport::testDir()));
    ASSERT_TRUE(server.listen());
    testsupport::writeFile(testsupport::testDir() + "/Demo.xml",
                           "<?xml version=\"1.0\"?><Quorvanes><update version=\"1.0\">"
                           "<setup file=\"demo-setup.bin\" version=\"2.0.0.0\" size=\"11\" />"
                           "<notes>Faster.</notes></update></Quorvanes>");
    testsupport::writeFile(testsupport::testDir() + "/demo-setup.bin", "setup bytes");

    QWidget window;
    window.setWindowTitle(QStringLiteral("Demo"));
    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The component is created with the shown window as its owner, and the dialog's parent and
    // transient parent must match that window.
    auto* c = new TMyWebUpdate(&window);
    c->SetCheckGUID("{0B6C2E1A-7D44-4F3B-9A51-2C8E6F1D3A78}");
    c->SetIndexName("Demo");
    c->SetCurrentVersion("1.0.0.0");
    c->SetUseProxy(pmNone);
    c->SetUseDialogSounds(false);
    c->SetUpdatesRoot(server.baseUrl().toStdString());
    c->SetCheckMode(cmNormal);
    c->Loaded();

    QWidget* parent = nullptr;
    QWindow* transientParent = nullptr;
    bool asked = false;
    QTimer poll;
    // Execute does not return while the dialog is open, so a timer polls the top-level widgets
    // from within it. The asked flag keeps only the first visible confirmation dialog.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<TAskConfirmationForm*>(w);
            if (!dialog || !dialog->isVisible() || asked)
                continue;
            asked = true;
            parent = dialog->parentWidget();
            transientParent = dialog->windowHandle() ? dialog->windowHandle()->transientParent() : nullptr;
            dialog->findChild<QPushButton*>(QStringLiteral("Button1"))->click(); // not now
            return;
        }
    });
    poll.start(20);
    c->Execute();
    poll.stop();

    ASSERT_TRUE(asked);
    // Both the widget parent and the window system's transient parent must be the application's
    // window.
    EXPECT_EQ(parent, &window);
    EXPECT_EQ(transientParent, window.windowHandle());
    delete c;
}

} // namespace
