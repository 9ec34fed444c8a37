/*
 * Tests the update confirmation dialog TAskConfirmationForm: the countdown on its install button,
 * the details toggle that unfolds the release notes and a remember box, the window's layout, and
 * where its links lead. Each test works on the fixture's form, often replacing it in a loop over
 * cases, and finds the dialog's widgets by object name through child. Tests that run the nested
 * loop of Ask act from single-shot timers parented to the form, with closeAfter as a guard against
 * a box left open. Timing tests drive a ManualClock installed with ScopedClock and fire the
 * running timers by hand, so the captions follow that clock rather than wall time. UrlRecorder
 * catches the addresses the dialog passes to QDesktopServices.
 */
#include "InstallWebUpdate.h"

#include "FocusStyle.h"
#include "HyperParse.h"
#include "LinkLabel.h"
#include "Sound.h"
#include "TestClock.h"
#include "TestSupport.h"
#include "TimerTicks.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using orveld::mrCancel;
using orveld::mrOk;
using orveld::TAskConfirmationForm;
using orveld::TLinkLabel;

namespace {

// The question several tests hand to Ask; it carries markup, so the question label gets formatted
// text rather than plain words.
const QString Question = QStringLiteral("A new version 2.0.0.0 of <b>Demo</b> (5 MB) is available. "
                                        "Would you like to download and install this update now?");

// Records the addresses the dialog hands to the desktop instead of opening them.
class UrlRecorder : public QObject {
    Q_OBJECT

public:
    // Registering this object for each scheme makes QDesktopServices::openUrl call the open slot
    // instead of starting a program; the schemes beyond http and https are covered so that a link
    // the dialog should not follow would still show up in opened.
    UrlRecorder() {
        for (const char* scheme : {"http", "https", "httpx", "file", "mailto"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "open");
    }
    // Removes the handlers again so that later tests and the desktop get the default behaviour
    // back.
    ~UrlRecorder() override {
        for (const char* scheme : {"http", "https", "httpx", "file", "mailto"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }
    // Addresses in the order they were handed over, as QUrl::toString gives them, so a scheme
    // written "HTTP" comes back lowercase.
    std::vector<std::string> opened;

public slots:
    // Reached by name through the slot string given to setUrlHandler, so it must stay a slot
    // taking a const QUrl reference.
    void open(const QUrl& url) { opened.push_back(url.toString().toStdString()); }
};

// SetUp builds a fresh form; tests that loop over cases assign a new one each round, which
// destroys the previous dialog with its timers.
class AskConfirmationTest : public ::testing::Test {
protected:
    void SetUp() override { form = std::make_unique<TAskConfirmationForm>(); }

    // EXPECT rather than ASSERT, so the helper can return a value; a missing child is reported
    // with its name and null is returned.
    template <class T> T* child(const char* name) {
        T* c = form->findChild<T*>(QLatin1String(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    // Button2 is the install button whose caption carries the count, and Timer1 is the countdown
    // timer, as the tests below rely on.
    QPushButton* installButton() { return child<QPushButton>("Button2"); }
    QTimer* timer() { return child<QTimer>("Timer1"); }

    // Shown as Ask shows it, without the nested loop, so the test can act on it.
    void showForm() {
        // show does not block, unlike Ask; waiting for exposure makes the visibility and geometry
        // checks meaningful. A failed ASSERT here only leaves this helper, not the calling test.
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    // Moves onto the run's first piece and clicks it, as a user would.
    static void clickRun(TLinkLabel* label, std::size_t run) {
        // Each entry of Links() is a run of the label's text with the rectangles it was laid out
        // in; the click goes to the middle of the run's first rectangle.
        ASSERT_LT(run, label->Links().size());
        const orveld::TRect& r = label->Links()[run].Rects[0];
        // For a rectangle with Left 10, Right 50, Top 2 and Bottom 16 the click lands at (30, 9)
        // in label coordinates.
        const QPoint at((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
        QTest::mouseMove(label, at);
        QTest::mouseClick(label, Qt::LeftButton, {}, at);
    }

    // A dialog that somehow stays open must not hold up the test run.
    void closeAfter(int ms) {
        // Rejecting ends the nested loop of Ask. With the form as context the timer goes away with
        // the form, so it never fires on a dialog that has already been destroyed.
        QTimer::singleShot(ms, form.get(), [f = form.get()] { f->reject(); });
    }

    // Owned here; assigning a new form deletes the old one.
    std::unique_ptr<TAskConfirmationForm> form;
};

// The form takes its picture when it is built, so the icon is cleared only around construction and
// restored straight after.
TEST_F(AskConfirmationTest, AnApplicationWithoutIconLeavesNoBlankSquare) {
    const QIcon before = QApplication::windowIcon();
    QApplication::setWindowIcon(QIcon());
    form = std::make_unique<TAskConfirmationForm>();
    QApplication::setWindowIcon(before);
    const QImage shown = child<QLabel>("Image1")->pixmap().toImage();
    // Counts pixels that are not fully transparent; a blank pixmap of the same size would count 0
    // and fail.
    int painted = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            painted += shown.pixelColor(x, y).alpha() > 0;
    EXPECT_GT(painted, 0) << "an empty picture";
    showForm();
    // A picture is saved only when the variable is set and not empty.
    if (const char* dir = std::getenv("ORVELD_SCREENSHOTS"); dir && *dir)
        form->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/confirmation-without-icon.png"));
}

// Runs the real Ask loop with real timers, so the captions are collected from the timer's own
// ticks.
TEST_F(AskConfirmationTest, CountdownTicksOnTheInstallButtonAndAccepts) {
    struct Case {
        int delayMs;
        bool sounds;
        std::vector<std::string> captions;
    };
    // With 500 ms the first tick already shows 0 and accepts; with 2000 ms the button shows 1,
    // then 0. The second case also asks for the question sound.
    const Case cases[] = {
        {500, false, {"&Install Update (0)"}},
        {2000, true, {"&Install Update (1)", "&Install Update (0)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delayMs);
        form = std::make_unique<TAskConfirmationForm>();
        form->SetAutoContinue(true, c.delayMs);
        std::vector<std::string> captions;
        // Connected after the form's own handler, so it sees each new caption.
        QObject::connect(timer(), &QTimer::timeout, form.get(),
                         [&] { captions.push_back(installButton()->text().toStdString()); });
        closeAfter(60000);
        // Catches the sounds played while it exists, so only the sound of this round's Ask is
        // seen.
        orveld::SoundRecorder sounds;
        QElapsedTimer clock;
        clock.start();
        // Returns only when the dialog closes: through the countdown's accept, or through
        // closeAfter's reject, which would fail the mrOk check.
        const int result = form->Ask(QStringLiteral("Update Found for Demo"), Question, c.sounds);
        EXPECT_EQ(result, mrOk);
        EXPECT_EQ(captions, c.captions);
        // 900 ms per collected caption rather than 1000 leaves room for timer ticks that fire
        // slightly early; for two captions the round must take at least 1800 ms.
        EXPECT_GE(clock.elapsed(), static_cast<qint64>(c.captions.size()) * 900);
        EXPECT_EQ(form->windowTitle().toStdString(), "Update Found for Demo");
        EXPECT_EQ(sounds.sounds(),
                  c.sounds ? std::vector{orveld::SoundKind::Question} : std::vector<orveld::SoundKind>{});
    }
}

// Switching auto-continue off after arming it must leave no countdown behind.
TEST_F(AskConfirmationTest, WithoutAutoContinueNothingCounts) {
    form->SetAutoContinue(true, 3000);
    // The caption without a count keeps its ellipsis, unlike the caption after a stopped
    // countdown.
    form->SetAutoContinue(false, 3000);
    showForm();
    EXPECT_FALSE(timer()->isActive());
    EXPECT_EQ(installButton()->text().toStdString(), "&Install Update...");
}

// The 30 s countdown cannot accept before the zero-delay action runs inside Ask's loop; every way
// of dismissing must give mrCancel.
TEST_F(AskConfirmationTest, CancelAndClosingRefuse) {
    for (const char* how : {"button", "escape", "close"}) {
        SCOPED_TRACE(how);
        form = std::make_unique<TAskConfirmationForm>();
        form->SetAutoContinue(true, 30000);
        // how is captured by reference; the loop variable outlives the lambda because Ask returns
        // before the round ends.
        QTimer::singleShot(0, form.get(), [&] {
            if (std::string(how) == "button")
                child<QPushButton>("Button1")->click();
            else if (std::string(how) == "escape")
                QTest::keyClick(form.get(), Qt::Key_Escape);
            else
                form->close();
        });
        closeAfter(60000);
        EXPECT_EQ(form->Ask(QStringLiteral("Update Found"), Question, false), mrCancel);
    }
}

// The three ways to unfold the details (the icon, the toggle link's first run and the Alt+D
// accelerator) must each stop the countdown.
TEST_F(AskConfirmationTest, UsingTheDetailsToggleStopsTheCountdown) {
    for (const char* how : {"icon", "link", "key"}) {
        SCOPED_TRACE(how);
        form = std::make_unique<TAskConfirmationForm>();
        form->SetReleaseNotes(QStringLiteral("Faster start."));
        form->SetAutoContinue(true, 3000);
        showForm();
        // A count in parentheses means the first tick has passed; with 3000 ms that leaves 2.
        ASSERT_TRUE(QTest::qWaitFor([&] { return installButton()->text().contains(u'('); }, 30000));
        EXPECT_EQ(form->Countdown(), 2);
        if (std::string(how) == "icon") {
            QTest::mouseClick(child<QLabel>("Image2"), Qt::LeftButton);
        } else if (std::string(how) == "link") {
            clickRun(child<TLinkLabel>("LinkLabel3"), 0);
        } else {
            // Alt+D is sent to the install button, which has focus, and must still reach the
            // toggle link's accelerator.
            QTest::keyClick(installButton(), Qt::Key_D, Qt::AltModifier);
        }
        EXPECT_TRUE(form->Unfolded());
        EXPECT_FALSE(timer()->isActive());
        // Once stopped, the caption drops both the count and the ellipsis.
        EXPECT_EQ(installButton()->text().toStdString(), "&Install Update");
        // With what is pending handled and no timer of the form running, nothing
        // is left that could count on or close the box.
        QCoreApplication::processEvents();
        for (const QTimer* t : form->findChildren<QTimer*>())
            EXPECT_FALSE(t->isActive()) << t->objectName().toStdString();
        EXPECT_TRUE(form->isVisible());
        // The count is frozen where it stood, even after pending events have run.
        EXPECT_EQ(form->Countdown(), 2);
    }
}

// The remember choice counts only if the box was both offered and visible when Install was
// pressed; ticking it beforehand, or folding it away again, gives false.
TEST_F(AskConfirmationTest, RememberAnswerOnlyWhenTheBoxIsShown) {
    struct Case {
        const char* name;
        bool offered;
        bool unfold;
        bool foldAgain;
        bool expected;
    };
    // The fourth case unfolds only for the notes; the box stays hidden and Remember stays false
    // although it was set true.
    const Case cases[] = {
        {"offered, unfolded, ticked", true, true, false, true},
        {"ticked, then folded again", true, true, true, false},
        {"ticked beforehand, never unfolded", true, false, false, false},
        {"not offered, unfolded for the notes", false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form = std::make_unique<TAskConfirmationForm>();
        form->SetReleaseNotes(QStringLiteral("Notes."));
        form->SetRememberOffered(c.offered);
        form->SetRemember(true);
        showForm();
        if (c.unfold)
            form->ShowDetails(true);
        // The box shows only while it is offered and the details are unfolded.
        EXPECT_EQ(child<QCheckBox>("CheckBox1")->isVisible(), c.offered && c.unfold);
        if (c.foldAgain)
            form->ShowDetails(false);
        installButton()->click();
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(form->result(), QDialog::Accepted);
        EXPECT_EQ(form->Remember(), c.expected);
        EXPECT_EQ(form->RememberOffered(), c.offered);
    }
}

// The toggle icon and link appear whenever there are notes or a remember box; the folded window
// keeps one size either way.
TEST_F(AskConfirmationTest, DetailsToggleOnlyWithNotesOrTheBox) {
    struct Case {
        bool notes;
        bool offered;
    };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        SCOPED_TRACE(std::to_string(c.notes) + " " + std::to_string(c.offered));
        form = std::make_unique<TAskConfirmationForm>();
        form->SetReleaseNotes(c.notes ? QStringLiteral("Notes.") : QString());
        form->SetRememberOffered(c.offered);
        showForm();
        const bool toggle = c.notes || c.offered;
        EXPECT_EQ(child<QLabel>("Image2")->isVisible(), toggle);
        EXPECT_EQ(child<TLinkLabel>("LinkLabel3")->isVisible(), toggle);
        // The folded size is fixed at 417 by 125 whatever is offered.
        EXPECT_EQ(form->height(), 125);
        EXPECT_EQ(form->width(), 417);
        EXPECT_FALSE(form->Unfolded());
    }
}

// Unfolding must open a gap of the notes' height plus 8 between the question and the lower
// controls, move everything below it down by that gap, and folding must put every widget back
// exactly.
TEST_F(AskConfirmationTest, UnfoldingGrowsBetweenTextAndButtonsAndFoldingRestores) {
    form->SetRememberOffered(true);
    form->SetReleaseNotes(QStringLiteral("Many fixes, a new report layout and faster start-up on large "
                                         "folders; see the home page for the whole list of changes."));
    showForm();
    const char* names[] = {"Panel1",  "Panel2",  "Image2", "LinkLabel3",
                           "Button1", "Button2", "Bevel1", "CheckBox1"};
    // Positions only: the toggle link's width follows its "More" or "Less".
    const auto place = [&](const char* n) {
        const QWidget* w = child<QWidget>(n);
        // The toggle link is compared with width 0 because its caption switches between "More" and
        // "Less"; the other widgets keep their width.
        return QRect(w->pos(), QSize(w == child<TLinkLabel>("LinkLabel3") ? 0 : w->width(), w->height()));
    };
    std::vector<QRect> folded;
    for (const char* n : names)
        folded.push_back(place(n));
    auto* notes = child<TLinkLabel>("LinkLabel2");
    auto* question = child<TLinkLabel>("LinkLabel1");
    // The gap opened for the notes. The ASSERT below makes sure the text wraps, so the gap depends
    // on real layout rather than on a single line.
    const int h = notes->height() + 8;
    ASSERT_GT(notes->height(), 13) << "the notes should wrap onto two lines";

    form->ShowDetails(true);
    // The window grows by a fixed 31 on top of the gap; for a gap of 40 the height goes from 125
    // to 196.
    EXPECT_EQ(form->height(), 125 + 31 + h);
    EXPECT_TRUE(notes->isVisible());
    EXPECT_EQ(notes->y(), question->y() + question->height() + 8);
    EXPECT_EQ(place("Panel1"), folded[0].adjusted(0, 0, 0, h));
    EXPECT_EQ(place("Panel2"), folded[1].translated(0, h)); // the rule under the panel
    for (std::size_t i = 2; i < std::size(names); ++i)
        EXPECT_EQ(place(names[i]), folded[i].translated(0, h)) << names[i];
    EXPECT_TRUE(child<QWidget>("CheckBox1")->isVisible());
    // Everything still lies inside the window.
    EXPECT_LE(child<QWidget>("CheckBox1")->geometry().bottom(), form->height());
    EXPECT_TRUE(child<TLinkLabel>("LinkLabel3")->Caption().contains(QLatin1String("Less")));

    form->ShowDetails(false);
    EXPECT_EQ(form->height(), 125);
    EXPECT_FALSE(notes->isVisible());
    for (std::size_t i = 0; i < std::size(names); ++i)
        EXPECT_EQ(place(names[i]), folded[i]) << names[i];
    EXPECT_FALSE(child<QWidget>("CheckBox1")->isVisible());
    EXPECT_TRUE(child<TLinkLabel>("LinkLabel3")->Caption().contains(QLatin1String("More")));
}

// Only the http and https addresses may reach the recorder; the other schemes, which the recorder
// would also catch, must be left alone. The "#Details" link folds and unfolds instead of opening
// anything.
TEST_F(AskConfirmationTest, WebLinksOpenInTheBrowserAndDetailsLinksToggle) {
    UrlRecorder urls;
    form->SetReleaseNotes(
        QStringLiteral("<a href=\"https://example.org/notes\">read</a> or "
                       "<a href=\"HTTP://example.org/x\">this</a> or "
                       "<a href=\"httpx://evil\">that</a> or <a href=\"file:///etc/passwd\">f</a> "
                       "or <a href=\"mailto:a@example.org\">m</a> or <a href=#Details>fold</a>"));
    // Runs inside Ask's loop, so the clicks happen in the modal dialog that a user would see.
    QTimer::singleShot(0, form.get(), [&] {
        auto* notes = child<TLinkLabel>("LinkLabel2");
        form->ShowDetails(true);
        // Runs alternate: link, " or ", link, ...
        for (std::size_t run = 2; run <= 10; run += 2)
            clickRun(notes, run);
        // The upper-case "HTTP" address is opened too, recorded in its lowercase form.
        EXPECT_EQ(urls.opened,
                  (std::vector<std::string>{"https://example.org/notes", "http://example.org/x"}));
        EXPECT_TRUE(form->Unfolded());
        // Run 12 is the "#Details" link; clicking it folds the unfolded details.
        clickRun(notes, 12); // "#Details", any case
        EXPECT_FALSE(form->Unfolded());
        EXPECT_TRUE(form->isVisible()); // links never close the dialog
        // Accepting here is the only way Ask returns mrOk in this test; a hang would end through
        // closeAfter with mrCancel.
        form->accept();
    });
    closeAfter(60000);
    EXPECT_EQ(
        form->Ask(QStringLiteral("Update Found"),
                  QStringLiteral("A new version has been <a href=\"http://example.org/\">announced</a>."),
                  false),
        mrOk);
}

// An ampersand in release notes is shown as text: "&zap" must not give the notes label the key z,
// and the question label shows no accelerators.
TEST_F(AskConfirmationTest, AmpersandsInOutsideTextAreNoAccelerators) {
    UrlRecorder urls;
    form->SetReleaseNotes(QStringLiteral("<a href=\"http://example.org/z\">&zap</a>"));
    showForm();
    form->ShowDetails(true);
    auto* notes = child<TLinkLabel>("LinkLabel2");
    // A false DialogChar also means the key did not open the link, as the empty recorder confirms.
    EXPECT_FALSE(notes->DialogChar(u'z'));
    EXPECT_FALSE(child<TLinkLabel>("LinkLabel1")->ShowAccelChar());
    EXPECT_TRUE(urls.opened.empty());
    // The details link keeps its key.
    EXPECT_TRUE(child<TLinkLabel>("LinkLabel3")->DialogChar(u'd'));
    EXPECT_FALSE(form->Unfolded());
}

TEST_F(AskConfirmationTest, LongNotesTokenizedWhileEventsRunStayWhole) {
    // The GUI programs let the tokenizer process events between slices.
    const auto previous = orveld::THyperParse::SetYieldHook([] { QCoreApplication::processEvents(); });
    // The countdown runs while the notes are tokenized, so its timer can fire between the
    // tokenizer's slices.
    form->SetAutoContinue(true, 30000);
    showForm();
    QString notes;
    // Each repetition is 22 characters, so 228 of them give 5016 characters; with at least two
    // runs per repetition that is more than 400 runs, which the check at the end expects.
    while (notes.size() < 5000)
        notes += QStringLiteral("<b>Fixed</b> a crash. ");
    form->SetReleaseNotes(notes);
    form->ShowDetails(true);
    form->grab();
    orveld::THyperParse::SetYieldHook(previous);
    EXPECT_GT(child<TLinkLabel>("LinkLabel2")->Links().size(), 400u);
    EXPECT_TRUE(form->Unfolded());
}

// A person at work in the dialog is not away: any key or click in it stops the
// countdown; a key in another window does not. The button's accessible name
// stays while the seconds go to its description.
TEST_F(AskConfirmationTest, AnyKeyOrClickInTheDialogStopsTheCountdown) {
    // Accessibility is switched on so the install button's name and description can be read
    // through its interface.
    QAccessible::setActive(true);
    QWidget elsewhere;
    elsewhere.show();
    // The form reads time through this clock, so advancing it by 1 s and ticking by hand shows the
    // count 2 without waiting.
    testsupport::ManualClock clock(std::chrono::system_clock::now());
    orveld::ScopedClock useClock(clock);
    for (const char* how : {"tab", "click", "letter"}) {
        SCOPED_TRACE(how);
        form = std::make_unique<TAskConfirmationForm>();
        form->SetReleaseNotes(QStringLiteral("Faster start."));
        form->SetAutoContinue(true, 3000);
        showForm();
        // Kept across the round; the same interface must report the name without the count and the
        // seconds in the description.
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(installButton());
        ASSERT_TRUE(button);
        EXPECT_EQ(button->text(QAccessible::Name).toStdString(), "Install Update");
        clock.advance(std::chrono::seconds(1));
        testsupport::tickRunningTimers(*form);
        EXPECT_EQ(installButton()->text().toStdString(), "&Install Update (2)");
        EXPECT_EQ(button->text(QAccessible::Name).toStdString(), "Install Update");
        EXPECT_EQ(button->text(QAccessible::Description).toStdString(), "Installs by itself in 2 seconds.");

        // A key in another window must leave the countdown running.
        QTest::keyClick(&elsewhere, Qt::Key_Tab); // not in the dialog
        EXPECT_TRUE(timer()->isActive());
        if (std::string(how) == "tab")
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : form.get(),
                            Qt::Key_Tab);
        else if (std::string(how) == "click")
            QTest::mouseClick(child<QWidget>("Panel1"), Qt::LeftButton, {}, QPoint(300, 60));
        else
            QTest::keyClick(installButton(), Qt::Key_X);
        // Every one of the three actions stops the countdown without unfolding the details.
        EXPECT_FALSE(timer()->isActive());
        EXPECT_EQ(installButton()->text().toStdString(), "&Install Update");
        EXPECT_EQ(button->text(QAccessible::Name).toStdString(), "Install Update");
        EXPECT_TRUE(button->text(QAccessible::Description).isEmpty());
        EXPECT_FALSE(form->Unfolded());
        // Long past the deadline, with whatever still runs ticked: the box stays.
        clock.advance(std::chrono::seconds(5));
        // Five seconds past the 3 s deadline, a tick of any timer still running must neither
        // accept nor restore the count.
        testsupport::tickRunningTimers(*form);
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(installButton()->text().toStdString(), "&Install Update");
        form->reject();
    }
    QAccessible::setActive(false);
}

// The countdown keeps to its deadline, counted from the showing: a tick a little
// early or late shows the count of one on time, and ticks held up by a busy
// event loop do not put the install off.
TEST_F(AskConfirmationTest, TheCountdownKeepsToItsDeadlineWhateverTheTicks) {
    // Ticks are given in ms after the showing; the expected captions show the count relative to
    // the 3000 ms deadline. A tick at 2970, 30 ms early, already shows 0 and accepts, while one at
    // 2400 still shows 1 and leaves the box open.
    struct Case {
        const char* name;
        std::vector<int> ticksAtMs; // after the showing
        std::vector<std::string> captions;
        bool accepted;
    };
    // "held up" skips the tick at 2000: the tick at 3600 is past the deadline, shows 0 and
    // accepts, rather than showing 1 and putting the install off.
    const Case cases[] = {
        {"on time",
         {1000, 2000, 3000},
         {"&Install Update (2)", "&Install Update (1)", "&Install Update (0)"},
         true},
        {"early and late",
         {960, 2040, 2970},
         {"&Install Update (2)", "&Install Update (1)", "&Install Update (0)"},
         true},
        {"held up", {1000, 3600}, {"&Install Update (2)", "&Install Update (0)"}, true},
        {"not yet due", {1000, 2400}, {"&Install Update (2)", "&Install Update (1)"}, false},
    };
    testsupport::ManualClock clock(std::chrono::system_clock::now());
    orveld::ScopedClock useClock(clock);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form = std::make_unique<TAskConfirmationForm>();
        form->SetAutoContinue(true, 3000);
        // Had the deadline counted from SetAutoContinue, the first tick 10 s later would already
        // be past it and accept.
        clock.advance(std::chrono::seconds(10)); // armed long before it shows
        showForm();
        std::vector<std::string> captions;
        int now = 0;
        for (const int at : c.ticksAtMs) {
            // Advances by the gap since the previous tick, so the list holds absolute offsets:
            // 960, 2040 and 2970 advance by 960, 1080 and 930.
            clock.advance(std::chrono::milliseconds(at - now));
            now = at;
            testsupport::tickRunningTimers(*form);
            captions.push_back(installButton()->text().toStdString());
        }
        EXPECT_EQ(captions, c.captions);
        EXPECT_EQ(form->result() == QDialog::Accepted, c.accepted);
        EXPECT_EQ(form->isVisible(), !c.accepted);
        EXPECT_EQ(timer()->isActive(), !c.accepted);
        // Ends the rounds still open; an accepted form is already hidden.
        form->reject();
    }
}

// Saves pictures of the dialog in its main states to SCREENSHOT_DIR, with a standard icon in place
// of the application's own.
TEST_F(AskConfirmationTest, Screenshots) {
    const QString dir = QStringLiteral(SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(dir));
    const QIcon previousIcon = QApplication::windowIcon();
    // The previous icon is kept and restored at the end, so later tests see the application's own
    // icon again.
    QApplication::setWindowIcon(QApplication::style()->standardIcon(QStyle::SP_ComputerIcon));
    const QString question = QStringLiteral(
        "A new version 2.1.0.7 of <b>Qiv Reports</b> (5 MB) has been "
        "<a href=\"https://example.org/\">announced</a>. If you proceed, the application will be restarted "
        "automatically.<br><br>Would you like to download and install this update now?");
    struct Shot {
        const char* file;
        bool unfold;
        bool countdown;
        const char* focus = nullptr; // a link label, or a button, in focus
    };
    // The programs' own style, which marks the focus on every button.
    QApplication::setStyle(new orveld::TFocusStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
    // Each shot gets a new form and its own Ask; the picture is taken from inside the loop, then
    // the form is rejected.
    for (const Shot s : {Shot{"dialog-folded.png", false, false}, Shot{"dialog-unfolded.png", true, false},
                         Shot{"dialog-countdown.png", false, true},
                         Shot{"dialog-focus-link.png", false, false, "LinkLabel1"},
                         Shot{"dialog-focus-button.png", false, false, "Button1"}}) {
        form = std::make_unique<TAskConfirmationForm>();
        form->SetRememberOffered(true);
        form->SetReleaseNotes(
            QStringLiteral("Faster start-up, a <a href=\"https://example.org/n\">new report</a> "
                           "layout & fixes for large folders."));
        form->SetAutoContinue(s.countdown, 30000);
        QTimer::singleShot(0, form.get(), [&] {
            if (s.unfold) {
                form->ShowDetails(true);
                child<QCheckBox>("CheckBox1")->setChecked(true);
            }
            if (s.countdown) {
                // A 30 s countdown shows 28 or less only after at least two ticks, so the picture
                // shows a running count.
                EXPECT_TRUE(QTest::qWaitFor([&] { return form->Countdown() <= 28; }, 30000));
            }
            if (s.focus) {
                QApplication::setActiveWindow(form.get());
                // Only link labels are found by this lookup; a button name falls through to
                // setFocus.
                if (auto* label = form->findChild<TLinkLabel*>(QLatin1String(s.focus))) {
                    label->FocusLink(0);
                    EXPECT_EQ(label->FocusedLink(), 0);
                } else {
                    child<QPushButton>(s.focus)->setFocus();
                }
            }
            // grab renders the widget itself, so the picture does not depend on other windows
            // covering the screen.
            EXPECT_TRUE(form->grab().save(dir + u'/' + QLatin1String(s.file)));
            form->reject();
        });
        closeAfter(60000);
        form->Ask(QStringLiteral("Update Found for Qiv Reports"), question, false);
    }
    // Replacing the style makes QApplication delete the focus style set above; plain Fusion and
    // the previous icon are restored for later tests.
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setWindowIcon(previousIcon);
}

} // namespace

#include "InstallWebUpdateTest.moc"
