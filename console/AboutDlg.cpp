/*
 * Builds the about box in code, with the picture on the left and, on the right, a column holding
 * the bold title, a wrapping link label and the OK button. ShowFor is the entry point. It reads
 * the executable's FileVersion, fills the title, picks the notice with or without the
 * package-manager line, and runs the box through DialogService. Link clicks pass only the URI on
 * to LinkLabel1LinkClick, which opens web and mail addresses. Each show that the program requests
 * moves focus back to OK and plays the warning sound.
 */
#include "AboutDlg.h"

#include "AnsiText.h"
#include "ConsoleImages.h"
#include "DialogService.h"
#include "FileVersionInfo.h"
#include "FormFont.h"
#include "HelpViewer.h"
#include "LinkLabel.h"
#include "MyWebUpdate.h"
#include "Sound.h"
#include "WebAddress.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About"));
    // CustomizeWindowHint drops every hint not listed, so the box keeps a title bar, system menu
    // and close button but no minimise or maximise buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFont(orveld::FormFont());

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(12);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedSize(121, 128);
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setAttribute(Qt::WA_TranslucentBackground);
    // The picture is painted at 112 pixels inside a 121 x 128 label, and the centring leaves a
    // margin around it.
    Image1->setPixmap(productPicture(112));
    layout->addWidget(Image1, 0, Qt::AlignVCenter);

    auto* right = new QVBoxLayout;
    right->setSpacing(8);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    LinkLabel1 = new orveld::TLinkLabel(this);
    LinkLabel1->setObjectName(QStringLiteral("LinkLabel1"));
    LinkLabel1->SetWordWrap(true);
    LinkLabel1->SetLockWidth(true);
    // The fixed width makes the wrapped notice break at 207 pixels.
    LinkLabel1->setFixedWidth(207);
    LinkLabel1->SetLinkColor(orveld::FormLinkColor());
    // Only the URI reaches the handler; the label pointer and the two other strings are dropped.
    LinkLabel1->OnLinkClick = [this](orveld::TLinkLabel*, QString URI, QString, QString) {
        LinkLabel1LinkClick(URI);
    };
    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setFixedSize(75, 25);
    // As the default button, OK takes Enter, and clicked is wired to accept, so either Enter or a
    // click ends the dialog.
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    right->addWidget(Label1);
    right->addWidget(LinkLabel1, 1);
    right->addWidget(Button1, 0, Qt::AlignRight);
    layout->addLayout(right, 1);

    // FormCreate styles Label1 and sets LinkLabel1's caption, so it has to run after both controls
    // exist.
    FormCreate();
    resize(360, 150);
    // Enter closes the box; a link opens by Enter only once the user tabbed to it.
    setTabOrder(Button1, LinkLabel1);
    Button1->setFocus(Qt::OtherFocusReason);
}

void TAboutForm::FormCreate() {
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    LinkLabel1->SetCaption(NoticeText());
}

QString TAboutForm::NoticeText() {
    return QStringLiteral("Checks for and installs the updates of every ORVELD product on this computer. "
                          "Copyright \u00a9 ORVELD.<br><br>"
                          "<a href=\"https://www.orveld.com/\">www.orveld.com</a> - "
                          "<a href=\"mailto:support@orveld.com\">support@orveld.com</a>");
}

// Both branches rebuild the caption from NoticeText, so calling this more than once never stacks
// the extra line.
void TAboutForm::SetPackageManaged(bool Value) {
    LinkLabel1->SetCaption(
        Value ? NoticeText() + QStringLiteral("<br><br>") + QLatin1String(PackageManagedText) : NoticeText());
}

void TAboutForm::SetVersionText(const QString& Version) {
    // An empty version leaves the application name followed by a single space.
    Label1->setText(QCoreApplication::applicationName() + u' ' + Version);
}

void TAboutForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous shows come from the window system, such as restoring a minimised window; only a
    // show the program asks for refocuses OK and plays the sound.
    if (!event->spontaneous()) {
        Button1->setFocus(Qt::OtherFocusReason);
        orveld::playSound(orveld::SoundKind::Warning);
    }
}

void TAboutForm::LinkLabel1LinkClick(const QString& URI) {
    // The notice holds the web site and a mail address; nothing else opens. Without a
    // browser or mail program the address shows in a message, to be copied.
    if (orveld::IsWebAddress(URI) || orveld::IsMailAddress(URI))
        orveld::OpenWebAddress(this, QUrl(URI, QUrl::TolerantMode));
}

void TAboutForm::ShowFor(QWidget* mainWindow) {
    const QString exe = QCoreApplication::applicationFilePath();
    const std::string version = orveld::GetVersionInfoString(exe.toStdString(), "FileVersion");
    // The box lives on the stack and is destroyed when execDialog returns, so each call builds a
    // fresh one.
    TAboutForm about(mainWindow);
    about.SetVersionText(orveld::fromAnsi(version));
    // An empty updates root means the console has no update site of its own, so the
    // package-manager line is appended.
    about.SetPackageManaged(orveld::OwnUpdatesRoot().empty());
    orveld::DialogService::current().execDialog(about);
}
