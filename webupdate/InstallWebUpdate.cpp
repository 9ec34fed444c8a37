/*
 * Builds the dialog that asks whether to install a found update: a white header with the question,
 * a details toggle, and Install and Cancel buttons. When unfolded, it also shows the release notes
 * and a remember box. Heights change only through setClientHeight, which resizes the fixed-size
 * dialog and lets heightChanged move or stretch each child by its recorded anchors, so ShowDetails
 * switches those anchors between its steps. An optional countdown, armed by SetAutoContinue and
 * restarted on showing, rewrites the Install caption each second from a deadline and clicks
 * Install at zero. Key or mouse presses in the dialog, seen through an application-wide filter
 * that lives only while the dialog is shown, stop that countdown.
 */
#include "InstallWebUpdate.h"

#include "Clock.h"
#include "DialogService.h"
#include "FormFont.h"
#include "LinkLabel.h"
#include "Sound.h"
#include "WebAddress.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <functional>

namespace orveld {

namespace {

// The folded height: Unfolded compares against it, and FormCreate brings the constructor's 157
// down to it, a delta of -32 that moves nothing because every child of the dialog is then anchored
// to the top.
constexpr int FoldedHeight = 125;
// Added when unfolding with the remember box offered and taken away again on folding, so folding
// returns exactly to FoldedHeight.
constexpr int RememberHeight = 31;
// %1 is More or Less; LinkLabelLinkClick matches the #details target to toggle the details.
const QString DetailsLink = QStringLiteral("<a href=#details>%1 &Details</a>");

// A round button with a chevron pointing where the details go: down to unfold,
// up to fold.
QIcon toggleIcon(bool up) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x7a, 0x7a, 0x7a), 1.0));
    QLinearGradient fill(0, 0, 0, 16);
    fill.setColorAt(0, Qt::white);
    fill.setColorAt(1, QColor(0xdc, 0xdc, 0xdc));
    p.setBrush(fill);
    p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    QPainterPath chevron;
    // Up puts the tip at y 5.5 above arms at 9.5; down puts it at 10.5 below arms at 6.5, so the
    // same chevron flips vertically.
    const qreal tip = up ? 5.5 : 10.5;
    const qreal arms = up ? 9.5 : 6.5;
    chevron.moveTo(4.5, arms);
    chevron.lineTo(8, tip);
    chevron.lineTo(11.5, arms);
    QPen pen(QColor(0x30, 0x50, 0x90), 1.8);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(chevron);
    return QIcon(pm);
}

// A bevel that draws only its bottom line, as a separator.
class BottomLine : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(QPalette::Dark));
        // A dark line one row above a light one on the bottom two rows makes a groove; in the
        // 4-pixel-high Bevel1 these are rows 2 and 3.
        p.drawLine(0, height() - 2, width(), height() - 2);
        p.setPen(palette().color(QPalette::Light));
        p.drawLine(0, height() - 1, width(), height() - 1);
    }
};

// Watches every event of the application without taking any.
class ActivityFilter : public QObject {
public:
    ActivityFilter(QObject* parent, std::function<void(QObject*, QEvent*)> seen)
        : QObject(parent), m_seen(std::move(seen)) {}

protected:
    // Returning false lets every event go on to its target; the filter only reports what it saw.
    bool eventFilter(QObject* watched, QEvent* event) override {
        m_seen(watched, event);
        return false;
    }

private:
    std::function<void(QObject*, QEvent*)> m_seen;
};

TLinkLabel* makeLinkLabel(QWidget* parent, const char* name) {
    auto* label = new TLinkLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->SetLinkColor(FormLinkColor());
    return label;
}

} // namespace

TAskConfirmationForm::TAskConfirmationForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AskConfirmationForm"));
    setWindowTitle(QStringLiteral("Update Found"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFont(FormFont());
    setFixedSize(417, 157);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 0, 417, 78);
    setAnchors(Panel1, akTop);

    Image1 = new QLabel(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(12, 11, 32, 32);

    LinkLabel1 = makeLinkLabel(Panel1, "LinkLabel1");
    LinkLabel1->SetWordWrap(true);
    LinkLabel1->SetLockWidth(true);
    LinkLabel1->setGeometry(56, 11, 349, 13);
    // The question carries the product's title and the index's version number.
    LinkLabel1->SetShowAccelChar(false);

    LinkLabel2 = makeLinkLabel(Panel1, "LinkLabel2");
    LinkLabel2->SetWordWrap(true);
    LinkLabel2->SetLockWidth(true);
    LinkLabel2->setGeometry(56, 31, 349, 13);
    // Release notes come from the index: an "&" there is just an ampersand.
    LinkLabel2->SetShowAccelChar(false);
    LinkLabel2->hide();

    Panel2 = new QWidget(Panel1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    // A one-pixel strip on the header's bottom edge, coloured Mid in FormCreate; anchored to the
    // bottom, it follows Panel1 whenever Panel1 is stretched.
    Panel2->setGeometry(0, 77, 417, 1);
    setAnchors(Panel2, akBottom);

    Image2 = new QLabel(this);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setGeometry(12, 93, 16, 16);
    Image2->setCursor(Qt::PointingHandCursor);
    // Clicks on the toggle picture are handled in eventFilter, not by a signal.
    Image2->installEventFilter(this);
    setAnchors(Image2, akTop);

    LinkLabel3 = makeLinkLabel(this, "LinkLabel3");
    LinkLabel3->move(32, 94);
    LinkLabel3->SetUnderlineLinks(false);
    setAnchors(LinkLabel3, akTop);

    Button2 = new QPushButton(QStringLiteral("&Install Update..."), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(188, 89, 133, 25);
    Button2->setDefault(true);
    // The seconds left change the caption, not the name a screen reader repeats.
    Button2->setAccessibleName(QStringLiteral("Install Update"));
    connect(Button2, &QPushButton::clicked, this, &QDialog::accept);
    setAnchors(Button2, akTop);

    Button1 = new QPushButton(QStringLiteral("&Cancel"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(328, 89, 77, 25);
    Button1->setAutoDefault(false);
    connect(Button1, &QPushButton::clicked, this, &QDialog::reject);
    setAnchors(Button1, akTop);

    Bevel1 = new BottomLine(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setGeometry(0, 123, 417, 4);
    Bevel1->hide();
    setAnchors(Bevel1, akTop);

    CheckBox1 = new QCheckBox(QStringLiteral("&Remember my choice and don't ask me again, please."), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setGeometry(12, 132, 393, 17);
    CheckBox1->hide();
    setAnchors(CheckBox1, akTop);

    // A person at work in the dialog is not away: any key or click in it ends
    // the countdown, as the details toggle does.
    m_activity = new ActivityFilter(this, [this](QObject* watched, QEvent* event) {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::MouseButtonPress)
            return;
        // Objects that are not widgets give null here and are ignored; widgets of other windows
        // are ignored too.
        const auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == this)
            stopCountdown();
    });

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Ticks once a second only to redraw the caption; the time left comes from m_deadline.
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TAskConfirmationForm::Timer1Timer);

    // Index 0 points down for folded, index 1 up for unfolded, as showToggleState picks them.
    ImageList1 = {toggleIcon(false), toggleIcon(true)};

    for (TLinkLabel* label : {LinkLabel1, LinkLabel2, LinkLabel3})
        label->OnLinkClick = [this](TLinkLabel* sender, QString uri, QString text, QString target) {
            LinkLabelLinkClick(sender, std::move(uri), std::move(text), std::move(target));
        };

    setWindowModality(Qt::ApplicationModal);
    // Runs last, once every control it touches exists.
    FormCreate();
}

TAskConfirmationForm::~TAskConfirmationForm() = default;

QPixmap ApplicationPicture(const QWidget& widget) {
    QIcon icon = QApplication::windowIcon();
    // Without an application icon, falls back to the theme's update icon, and to the style's
    // information icon when the theme has none.
    if (icon.isNull())
        icon = QIcon::fromTheme(QStringLiteral("system-software-update"),
                                widget.style()->standardIcon(QStyle::SP_MessageBoxInformation));
    return icon.pixmap(32, 32);
}

void TAskConfirmationForm::FormCreate() {
    setWindowTitle(QGuiApplication::applicationDisplayName());
    Image1->setPixmap(ApplicationPicture(*this));
    for (QWidget* panel : {Panel1, Panel2}) {
        panel->setAutoFillBackground(true);
        QPalette pal = panel->palette();
        pal.setColor(QPalette::Window, panel == Panel1 ? QColor(Qt::white) : pal.color(QPalette::Mid));
        // Dark text on the white panel, whatever the desktop's colours.
        pal.setColor(QPalette::WindowText, Qt::black);
        panel->setPalette(pal);
    }
    setClientHeight(FoldedHeight);
    m_installCaption = Button2->text();
    // Keeps the caption without its ellipsis for the countdown: "&Install Update..." becomes
    // "&Install Update", and Timer1Timer shows "&Install Update (5)".
    if (const qsizetype dots = m_installCaption.indexOf(QLatin1String("...")); dots >= 0)
        m_installCaption.remove(dots, 3);
    Image2->setPixmap(ImageList1[0].pixmap(16, 16));
    LinkLabel3->SetCaption(DetailsLink.arg(QStringLiteral("More")));
}

void TAskConfirmationForm::FormShow() {
    // The toggle and its link are shown only when unfolding would reveal something: the remember
    // box or non-empty release notes.
    const bool canUnfold = m_rememberOffered || !LinkLabel2->Caption().isEmpty();
    Image2->setVisible(canUnfold);
    LinkLabel3->setVisible(canUnfold);
}

void TAskConfirmationForm::showEvent(QShowEvent* event) {
    FormShow();
    if (QScreen* s = screen()) {
        const QRect area = s->availableGeometry();
        // Centres on the screen's available area: a 417-wide dialog on a 1920-wide area starts 751
        // pixels from its left.
        move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
    }
    // The countdown is counted from the showing, whenever it was armed.
    if (Timer1->isActive())
        startCountdown();
    Button2->setFocus();
    // Installed on show and removed on hide, so presses are watched only while the dialog is up.
    qApp->installEventFilter(m_activity);
    QDialog::showEvent(event);
}

void TAskConfirmationForm::hideEvent(QHideEvent* event) {
    qApp->removeEventFilter(m_activity);
    QDialog::hideEvent(event);
}

int TAskConfirmationForm::Ask(const QString& Caption, const QString& Text, bool Sounds) {
    if (Sounds)
        playSound(SoundKind::Question);
    setWindowTitle(Caption);
    LinkLabel1->SetCaption(Text);
    // Accepted, by the Install button or the countdown, gives mrOk; a Cancel, close or Escape
    // gives mrCancel.
    return DialogService::current().execDialog(*this) == QDialog::Accepted ? mrOk : mrCancel;
}

bool TAskConfirmationForm::Remember() const {
    // Whether the box itself is shown, not whether the closed dialog is.
    return CheckBox1->isChecked() && CheckBox1->isVisibleTo(this);
}

void TAskConfirmationForm::SetRemember(bool Value) {
    CheckBox1->setChecked(Value);
}

void TAskConfirmationForm::SetAutoContinue(bool Enabled, int DelayMs) {
    // Stopping first lets a second call start over; with Enabled false the timer stays stopped,
    // and showEvent restarts only an active timer.
    Timer1->stop();
    // A delay below a second still shows one tick; a negative one is a second too.
    m_countdown = std::max(1, DelayMs / 1000);
    if (Enabled)
        startCountdown();
}

void TAskConfirmationForm::startCountdown() {
    Timer1->start();
    // The deadline is whole seconds from now; the caption keeps its plain text until the first
    // tick a second later.
    m_deadline = Clock::current().steady() + std::chrono::seconds(m_countdown);
}

void TAskConfirmationForm::SetReleaseNotes(const QString& Notes) {
    // Empty notes stay empty so FormShow and ShowDetails see no notes; otherwise a bold heading
    // goes before them.
    LinkLabel2->SetCaption(Notes.isEmpty() ? QString() : QStringLiteral("<b>Release Notes</b> - ") + Notes);
}

bool TAskConfirmationForm::Unfolded() const {
    // Any height but FoldedHeight counts as unfolded, so folding must restore that height exactly.
    return height() != FoldedHeight;
}

void TAskConfirmationForm::showToggleState(bool unfolded) {
    Image2->setPixmap(ImageList1[unfolded ? 1 : 0].pixmap(16, 16));
    Image2->repaint();
}

void TAskConfirmationForm::ShowDetails(bool Unfold) {
    showToggleState(Unfold);
    const bool notes = !LinkLabel2->Caption().isEmpty();
    // The notes take their label's height plus an 8-pixel gap: a 13-pixel label grows the dialog
    // by 21.
    const int h = LinkLabel2->height() + 8;
    const std::initializer_list<QWidget*> moving = {Bevel1, Image2, CheckBox1, LinkLabel3, Button1, Button2};
    if (Unfold) {
        if (m_rememberOffered) {
            // Grown while everything is still anchored to the top, so the box and bevel appear in
            // the new space below the buttons, which stay put.
            setClientHeight(height() + RememberHeight);
            Bevel1->show();
            CheckBox1->show();
        }
        // From here on the area grows between the text and the buttons.
        for (QWidget* control : moving)
            setAnchors(control, akBottom);
        setAnchors(Panel1, akTop | akBottom);
        if (notes) {
            setClientHeight(height() + h);
            // Placed 8 pixels below the question, inside the header that the growth just
            // stretched.
            LinkLabel2->move(LinkLabel2->x(), LinkLabel1->y() + LinkLabel1->height() + 8);
            LinkLabel2->show();
        }
        LinkLabel3->SetCaption(DetailsLink.arg(QStringLiteral("Less")));
    } else {
        // Folding mirrors unfolding: the notes' space goes while the controls are bottom-anchored,
        // so buttons move back up and the header shrinks. Then, top-anchored again, removing the
        // remember space cuts off only the box and bevel.
        if (notes) {
            LinkLabel2->hide();
            setClientHeight(height() - h);
        }
        for (QWidget* control : moving)
            setAnchors(control, akTop);
        setAnchors(Panel1, akTop);
        if (m_rememberOffered) {
            Bevel1->hide();
            CheckBox1->hide();
            setClientHeight(height() - RememberHeight);
        }
        LinkLabel3->SetCaption(DetailsLink.arg(QStringLiteral("More")));
    }
    // Any toggle, folding included, ends the countdown.
    stopCountdown();
}

void TAskConfirmationForm::stopCountdown() {
    // Without a running countdown the caption is left as it is; otherwise the plain caption and an
    // empty description replace the seconds.
    if (!Timer1->isActive())
        return;
    Timer1->stop();
    Button2->setText(m_installCaption);
    Button2->setAccessibleDescription(QString());
}

void TAskConfirmationForm::heightChanged(QWidget* container, int delta) {
    // Only children of container anchored to the bottom react. Top and bottom: they stretch by
    // delta and pass it to their own children, so Panel1 stretched by 21 moves Panel2 from y 77 to
    // 98. Bottom only: they move by delta.
    for (const auto& [control, anchors] : m_anchors) {
        if (control->parentWidget() != container || !(anchors & akBottom))
            continue;
        if (anchors & akTop) {
            control->resize(control->width(), control->height() + delta);
            heightChanged(control, delta);
        } else {
            control->move(control->x(), control->y() + delta);
        }
    }
}

void TAskConfirmationForm::setClientHeight(int height) {
    // A zero change does nothing; the fixed size keeps the user from resizing the dialog.
    const int delta = height - this->height();
    if (delta == 0)
        return;
    setFixedSize(width(), height);
    heightChanged(this, delta);
}

void TAskConfirmationForm::Image2Click() {
    ShowDetails(!Unfolded());
}

bool TAskConfirmationForm::eventFilter(QObject* watched, QEvent* event) {
    // Acts on a release inside the picture, so a press that slides off does nothing; when it acts,
    // the event is consumed.
    if (watched == Image2 && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (Image2->rect().contains(mouse->position().toPoint())) {
            Image2Click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TAskConfirmationForm::Timer1Timer() {
    // From the clock, not by counting ticks: ticks held up by a busy event loop
    // do not put the install off.
    m_countdown = SecondsUntil(m_deadline);
    Button2->setText(QStringLiteral("%1 (%2)").arg(m_installCaption).arg(m_countdown));
    Button2->setAccessibleDescription((m_countdown == 1 ? QStringLiteral("Installs by itself in %1 second.")
                                                        : QStringLiteral("Installs by itself in %1 seconds."))
                                          .arg(m_countdown));
    // The timer stops before the click so accept runs only once; the click reaches accept through
    // the clicked signal.
    if (m_countdown <= 0) {
        Timer1->stop();
        Button2->click();
    }
}

void TAskConfirmationForm::LinkLabelLinkClick(TLinkLabel*, QString URI, QString, QString) {
    // Web addresses open outside the dialog through DialogService; only #details, in any letter
    // case, toggles the details, and other links do nothing.
    if (IsWebAddress(URI))
        DialogService::current().openUrl(QUrl(URI, QUrl::TolerantMode));
    else if (URI.compare(QLatin1String("#details"), Qt::CaseInsensitive) == 0)
        Image2Click();
}

} // namespace orveld
