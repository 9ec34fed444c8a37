/*
 * Builds the main window's widgets, actions and context menu in code and keeps pointers to them in
 * TMainFormControls. The buttons get no handlers of their own: bindButton makes each button mirror
 * an action, so whatever changes an action's text or enabled state changes its button too. Some
 * controls start hidden on purpose. These are the progress bar and the working label and picture,
 * whose visibility the window and the details panel later read as state.
 */
#include "MainFormControls.h"

#include "FormFont.h"
#include "LinkLabel.h"
#include "ProductList.h"
#include "ProductMenu.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Sets the design name by which the control is found as an object, and hands back the same pointer
// so that creating and naming fit in one expression.
template <typename T> T* named(T* control, const char* name) {
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

// The button shows the action's text and state and triggers it; the default
// button is the one whose action is enabled.
void bindButton(QPushButton* button, QAction* action, bool defaultWhenEnabled) {
    // Runs once now and again on every QAction::changed, so the button's text, enabled state and,
    // for the install button, default status follow the action.
    const auto sync = [button, action, defaultWhenEnabled] {
        button->setText(action->text());
        button->setEnabled(action->isEnabled());
        if (defaultWhenEnabled)
            button->setDefault(action->isEnabled());
    };
    sync();
    QObject::connect(action, &QAction::changed, button, sync);
    // A click triggers the action, so the button, the menu item and the shortcut all reach the
    // same handler.
    QObject::connect(button, &QPushButton::clicked, action, [action] { action->trigger(); });
}

} // namespace

void TMainFormControls::setupControls(QMainWindow* window) {
    window->setObjectName(QStringLiteral("MainForm"));
    window->setFont(orveld::FormFont());
    // A dialog-like frame: system menu, minimise and help, no maximise.
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint);
    // The minimum height is below the start height. The list takes the layout's stretch, so it is
    // the part that shrinks.
    window->resize(433, 329);
    window->setMinimumSize(433, 256);

    auto* central = new QWidget(window);
    window->setCentralWidget(central);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);

    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    Image1 = named(new QLabel(central), "Image1");
    Image1->setFixedSize(32, 32);
    Image1->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    Label1 = named(new QLabel(QStringLiteral("This management console allows you to check for and install "
                                             "application updates for many software products at once, "
                                             "automatically."),
                              central),
                   "Label1");
    Label1->setWordWrap(true);
    top->addWidget(Image1, 0, Qt::AlignTop);
    top->addWidget(Label1, 1);
    layout->addLayout(top);

    // The list receives the whole image list, and the other controls take their pictures back from
    // it through Image(), so one set of images serves the window.
    ListView1 = named(new TProductList(makeImageList(), central), "ListView1");
    layout->addWidget(ListView1, 1);

    auto* groupBox1 = named(new QGroupBox(QStringLiteral("Details"), central), "GroupBox1");
    auto* details = new QVBoxLayout(groupBox1);
    details->setContentsMargins(8, 4, 8, 6);
    lblDetails = named(new orveld::TLinkLabel(groupBox1), "lblDetails");
    lblDetails->SetAutoSize(false);
    lblDetails->SetWordWrap(true);
    lblDetails->SetLockWidth(true);
    lblDetails->SetLinkColor(orveld::FormLinkColor());
    lblDetails->setMinimumHeight(56); // four lines: the setup wait's text
    ProgressBar1 = named(new QProgressBar(groupBox1), "ProgressBar1");
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setFixedHeight(14);
    // Starts hidden: the details panel takes a hidden bar to mean that no download is shown, and
    // claims the panel only then.
    ProgressBar1->hide();
    details->addWidget(lblDetails, 1);
    details->addWidget(ProgressBar1);
    layout->addWidget(groupBox1);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(6);
    imgWorking = named(new QLabel(central), "imgWorking");
    imgWorking->setFixedSize(16, 16);
    imgWorking->setPixmap(ListView1->Image(ciWorking).pixmap(16, 16));
    imgWorking->hide();
    lblWorking = named(new QLabel(central), "lblWorking");
    lblWorking->hide();
    lblCopyright = named(new QLabel(QStringLiteral("Copyright \u00a9 ORVELD"), central), "lblCopyright");
    lblCopyright->setEnabled(false);
    RefreshButton = named(new QPushButton(central), "RefreshButton");
    // Both buttons have a fixed size, so a long caption does not resize them.
    RefreshButton->setFixedSize(130, 25);
    InstallButton = named(new QPushButton(central), "InstallButton");
    InstallButton->setFixedSize(130, 25);
    bottom->addWidget(imgWorking);
    bottom->addWidget(lblWorking);
    bottom->addWidget(lblCopyright);
    bottom->addStretch(1);
    bottom->addWidget(RefreshButton);
    bottom->addWidget(InstallButton);
    layout->addLayout(bottom);

    // Each action takes its picture from the list's images and is added to the window. That makes
    // its shortcut work anywhere in the window, even though no menu bar or toolbar holds it.
    const auto action = [&](const char* name, const QString& text, TConsoleImage image,
                            const QKeySequence& shortcut) {
        auto* made = named(new QAction(ListView1->Image(image), text, window), name);
        made->setShortcut(shortcut);
        made->setShortcutContext(Qt::WindowShortcut);
        window->addAction(made);
        return made;
    };
    InstallUpdatesAction = action("InstallUpdatesAction", QStringLiteral("Install all &Updates"), ciGlobe,
                                  QKeySequence(Qt::Key_F4));
    SetupInstallAction = action("SetupInstallAction", QStringLiteral("&Install..."), ciUpdate,
                                QKeySequence(Qt::CTRL | Qt::Key_I));
    SetupCheckAction = action("SetupCheckAction", QStringLiteral("&Check..."), ciCheckDocument,
                              QKeySequence(Qt::CTRL | Qt::Key_K));
    RefreshUpdatesAction = action("RefreshUpdatesAction", QStringLiteral("Check all &Products"), ciWindowTick,
                                  QKeySequence(Qt::Key_F5));
    ViewHelpAction =
        action("ViewHelpAction", QStringLiteral("&Help..."), ciHelpBook, QKeySequence(Qt::Key_F1));
    // An empty key sequence leaves About and Exit without a shortcut.
    AboutAction = action("AboutAction", QStringLiteral("&About"), ciSpeechBubble, QKeySequence());
    ExitAction = action("ExitAction", QStringLiteral("&Exit"), ciCross, QKeySequence());
    CreateXmlAction = action("CreateXmlAction", QStringLiteral("Create Index &Xml..."), ciDocument,
                             QKeySequence(Qt::Key_F2));
    SkipVersionAction =
        action("SkipVersionAction", QStringLiteral("S&kip This Version"), ciSkipped, QKeySequence());
    KeepOutAction =
        action("KeepOutAction", QStringLiteral("Keep &Out of Install All"), ciPinned, QKeySequence());
    KeepOutAction->setCheckable(true);
    // Unlike the others, this action is made without a picture and is not added to the window; it
    // has no shortcut that would need that.
    AutoUpdateAction =
        named(new QAction(QStringLiteral("Update &Automatically"), window), "AutoUpdateAction");
    AutoUpdateAction->setCheckable(true);
    BetaChannelAction =
        action("BetaChannelAction", QStringLiteral("Follow the &Beta Channel"), ciCheckDocument, QKeySequence());
    BetaChannelAction->setCheckable(true);
    // The Refresh button never becomes the default button, while the Install button is the default
    // whenever its action is enabled.
    bindButton(RefreshButton, RefreshUpdatesAction, false);
    bindButton(InstallButton, InstallUpdatesAction, true);

    // The menu takes its items from these same actions, so their enabled, checked and visible
    // states show there as well.
    PopupMenu1 = new TProductMenu({SetupCheckAction, SetupInstallAction, SkipVersionAction, KeepOutAction,
                                   AutoUpdateAction, RefreshUpdatesAction, InstallUpdatesAction,
                                   CreateXmlAction, ViewHelpAction, AboutAction, ExitAction, BetaChannelAction},
                                  window);
}
