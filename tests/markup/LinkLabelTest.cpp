#include "LinkLabel.h"

#include "HyperParse.h"
#include "TestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

using orveld::TLinkClick;
using orveld::TLinkLabel;
using orveld::TRect;

namespace {

// A monospaced font, so every expected position is a count of characters and lines.
QFont fixedFont() {
    QFont f(QStringLiteral("DejaVu Sans Mono"));
    f.setPixelSize(12);
    f.setStyleHint(QFont::Monospace);
    // Hinted advances are whole pixels, so n characters are n times as wide as one.
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

QFont boldFixedFont() {
    QFont f = fixedFont();
    f.setBold(true);
    return f;
}

std::string str(const QString& s) {
    return s.toStdString();
}

class LinkLabelTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<QWidget>();
        window->resize(700, 500);
        label = new TLinkLabel(window.get());
        label->setFont(fixedFont());
        label->move(20, 20);
        const QFontMetrics fm(fixedFont());
        cw = fm.horizontalAdvance(QLatin1Char('x'));
        lh = fm.height();
        ASSERT_EQ(fm.horizontalAdvance(QString(100, u'x')), 100 * cw) << "font is not monospaced";
        ASSERT_EQ(QFontMetrics(boldFixedFont()).horizontalAdvance(QString(100, u'x')), 100 * cw);
        label->OnLinkClick = [this](TLinkLabel* sender, QString uri, QString text, QString target) {
            EXPECT_EQ(sender, label);
            clicks.push_back(str(uri) + "|" + str(text) + "|" + str(target));
        };
        label->OnLinkHover = [this](TLinkLabel*, QString uri, QString text, QString target) {
            hovers.push_back(str(uri) + "|" + str(text) + "|" + str(target));
        };
    }

    // Wrapped, auto-sized to the height, width kept at `chars` characters.
    void wrapped(int chars, const QString& caption) {
        label->SetWordWrap(true);
        label->SetLockWidth(true);
        label->resize(chars * cw, lh);
        label->SetCaption(caption);
    }

    void show() {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    TRect rect(int left, int top, int right, int bottom) const {
        return {left * cw, top * lh, right * cw, bottom * lh};
    }

    // "text@line" for every run, lines counted from the run's first rectangle.
    std::string lines() const {
        std::string out;
        for (const TLinkClick& run : label->Links()) {
            if (!out.empty())
                out += ' ';
            out += str(run.Text) + '@' + (run.RectCount ? std::to_string(run.Rects[0].Top / lh) : "-") + ':' +
                   (run.RectCount ? std::to_string(run.Rects[0].Left / cw) : "-");
        }
        return out;
    }

    // The centre of character column `col` on line `line`, in label coordinates.
    QPoint at(int col, int line) const { return {col * cw + cw / 2, line * lh + lh / 2}; }

    std::unique_ptr<QWidget> window;
    TLinkLabel* label = nullptr;
    int cw = 0;
    int lh = 0;
    std::vector<std::string> clicks;
    std::vector<std::string> hovers;
};

TEST_F(LinkLabelTest, RunRectanglesAtTwoWidths) {
    const QString caption =
        QStringLiteral("Read the <a href=\"notes.htm\" target=_blank>release notes</a> first.");
    wrapped(40, caption);
    ASSERT_EQ(label->Links().size(), 3u);
    const auto& wide = label->Links();
    EXPECT_EQ(str(wide[0].Text), "Read the ");
    EXPECT_EQ(wide[0].RectCount, 1);
    EXPECT_EQ(wide[0].Rects[0], rect(0, 0, 9, 1));
    EXPECT_EQ(str(wide[1].URI), "notes.htm");
    EXPECT_EQ(str(wide[1].Target), "_blank");
    EXPECT_EQ(wide[1].RectCount, 1);
    EXPECT_EQ(wide[1].Rects[0], rect(9, 0, 22, 1));
    EXPECT_EQ(wide[2].Rects[0], rect(22, 0, 29, 1));
    EXPECT_EQ(label->height(), lh);
    EXPECT_EQ(label->width(), 40 * cw);

    // At twelve characters the link moves to the next line and wraps there.
    wrapped(12, caption);
    const auto& narrow = label->Links();
    ASSERT_EQ(narrow.size(), 3u);
    EXPECT_EQ(narrow[0].Rects[0], rect(0, 0, 9, 1));
    ASSERT_EQ(narrow[1].RectCount, 2);
    EXPECT_EQ(narrow[1].Rects[0], rect(0, 1, 7, 2));
    EXPECT_EQ(narrow[1].Rects[1], rect(0, 2, 5, 3));
    EXPECT_EQ(narrow[2].Rects[0], rect(5, 2, 12, 3));
    EXPECT_EQ(label->height(), 3 * lh);
    EXPECT_EQ(label->width(), 12 * cw);
}

TEST_F(LinkLabelTest, LaysOutBreaksParagraphsAndRawTags) {
    struct Case {
        const char* caption;
        bool wrap;
        const char* lines; // text@line:column of each run
        int height;        // in lines
    };
    const Case cases[] = {
        {"one<br>two", true, "one@0:0 two@1:0", 2},
        {"one<br>two", false, "one@0:0 two@0:4", 1},
        {"one<br>", true, "one@0:0", 1},
        {"<p>one", true, "one@0:0", 1},
        {"one<p>two", true, "one@0:0 two@1:0", 2},
        {"one<br>x<p>two", true, "one@0:0 x@1:0 two@3:0", 4},
        {"one</p>two", true, "one@0:0 two@1:0", 2},
        {"one\r\ntwo", true, "one two@0:0", 1},
        {"\r\n  one\r\n\r\ntwo  \r\n", true, "one two@0:0", 1},
        {"one\ntwo", true, "one two@0:0", 1},
        {"\n one\n\ntwo\n", true, "one two@0:0", 1},
        {"a<font color=red>b", true, "a@0:0 font color=red@0:1 b@0:15", 1},
        {"a<!-- note -->b", true, "a@0:0 !-- note --@0:1 b@0:12", 1},
        {"one  two", true, "one  two@0:0", 1},
        {"<b></b>x", true, "x@0:0", 1},
        {"", true, "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        label->SetWordWrap(c.wrap);
        label->SetLockWidth(true);
        label->resize(30 * cw, lh);
        label->SetCaption(QString::fromUtf8(c.caption));
        EXPECT_EQ(lines(), c.lines);
        EXPECT_EQ(label->height(), c.height * lh);
    }
    // Repeated spaces are drawn as one.
    label->SetCaption(QStringLiteral("one  two"));
    EXPECT_EQ(label->Links()[0].Rects[0].Right, 7 * cw);
}

TEST_F(LinkLabelTest, StylesAccumulateWithoutNesting) {
    wrapped(40, QStringLiteral("<b>bold</b> plain <i><u>both</i> under"));
    const auto& runs = label->Links();
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].StylesOn, unsigned{orveld::fsBold});
    EXPECT_EQ(runs[1].StylesOff, unsigned{orveld::fsBold});
    EXPECT_EQ(runs[2].StylesOn, unsigned{orveld::fsItalic | orveld::fsUnderline});
    EXPECT_EQ(runs[3].StylesOff, unsigned{orveld::fsItalic});
    EXPECT_EQ(runs[3].StylesOn, 0u);
}

TEST_F(LinkLabelTest, LinkOverTwoAndFiveLinesIsClickableOnEveryPiece) {
    show();
    struct Case {
        int lines;
        const char* words;
    };
    const Case cases[] = {{2, "aaaa bbbb"}, {5, "aaaa bbbb cccc dddd eeee"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        wrapped(5, QStringLiteral("<a href=u>") + QString::fromUtf8(c.words) + QStringLiteral("</a>"));
        ASSERT_EQ(label->Links().size(), 1u);
        const TLinkClick& run = label->Links()[0];
        if (c.lines == 5) {
            ASSERT_EQ(run.RectCount, 3);
            EXPECT_EQ(run.Rects[0], rect(0, 0, 4, 1));
            EXPECT_EQ(run.Rects[1], rect(0, 1, 4, 4)); // lines two to four
            EXPECT_EQ(run.Rects[2], rect(0, 4, 4, 5));
        }
        for (int line = 0; line < c.lines; ++line) {
            SCOPED_TRACE(line);
            clicks.clear();
            QTest::mouseMove(label, at(1, line));
            QTest::mouseClick(label, Qt::LeftButton, {}, at(1, line));
            EXPECT_THAT(clicks, testing::ElementsAre(std::string("u|") + c.words + "|"));
        }
        // Right of the last word on a line is not the link.
        clicks.clear();
        QTest::mouseMove(label, at(4, 0) + QPoint(2, 0));
        QTest::mouseClick(label, Qt::LeftButton, {}, at(4, 0) + QPoint(2, 0));
        EXPECT_TRUE(clicks.empty());
    }
}

TEST_F(LinkLabelTest, HoverAndClickFollowTheMouse) {
    wrapped(40, QStringLiteral(
                    "<a href=one>first</a><a href=two t=x target=T>second</a> and <a href=one>third</a>"));
    show();
    // first: columns 0-4, second: 5-10, " and ": 11-15, third: 16-20.
    QTest::mouseMove(label, at(1, 0));
    QTest::mouseMove(label, at(3, 0)); // same link: no new call
    EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(label, at(7, 0)); // straight onto the next link: one call
    QTest::mouseMove(label, at(13, 0));
    EXPECT_FALSE(label->testAttribute(Qt::WA_SetCursor));
    QTest::mouseMove(label, at(17, 0));
    EXPECT_THAT(hovers, testing::ElementsAre("one|first|", "two|second|T", "||", "one|third|"));
    EXPECT_EQ(label->HoverIndex(), 3);

    // Leaving the label resets the hover.
    hovers.clear();
    QTest::mouseMove(window.get(), QPoint(5, 300));
    EXPECT_THAT(hovers, testing::ElementsAre("||"));
    EXPECT_EQ(label->HoverIndex(), -1);
    EXPECT_FALSE(label->testAttribute(Qt::WA_SetCursor));

    struct Case {
        const char* what;
        QPoint press;
        QPoint release;
        Qt::MouseButton button;
        std::vector<std::string> clicks;
    };
    const Case cases[] = {
        {"left click", at(1, 0), at(1, 0), Qt::LeftButton, {"one|first|"}},
        {"right click clicks too", at(7, 0), at(7, 0), Qt::RightButton, {"two|second|T"}},
        {"press on one link, release on another", at(1, 0), at(7, 0), Qt::LeftButton, {}},
        {"press off the links, release on one", at(13, 0), at(17, 0), Qt::LeftButton, {}},
        {"press on a link, release off it", at(17, 0), at(13, 0), Qt::LeftButton, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clicks.clear();
        QTest::mouseMove(label, c.press);
        QTest::mousePress(label, c.button, {}, c.press);
        QTest::mouseMove(label, c.release);
        QTest::mouseRelease(label, c.button, {}, c.release);
        EXPECT_EQ(clicks, c.clicks);
    }
}

TEST_F(LinkLabelTest, ClickReportsTheWholeLinkAcrossStyleChanges) {
    wrapped(40, QStringLiteral("<a href=x>one <b>two</b></a><a href=y>three</a>"));
    show();
    ASSERT_EQ(label->Links().size(), 3u);
    EXPECT_EQ(str(label->LinkText(1)), "one two");
    EXPECT_EQ(str(label->LinkText(2)), "three");
    QTest::mouseMove(label, at(5, 0));
    QTest::mouseClick(label, Qt::LeftButton, {}, at(5, 0));
    EXPECT_THAT(clicks, testing::ElementsAre("x|one two|"));
}

TEST_F(LinkLabelTest, AcceleratorKeyClicksTheLinkOrFocusesTheControl) {
    auto* edit = new QLineEdit(window.get());
    auto* button = new QPushButton(QStringLiteral("OK"), window.get());
    edit->move(20, 200);
    button->move(20, 250);
    auto* nameLabel = new TLinkLabel(window.get());
    nameLabel->move(20, 150);
    nameLabel->SetCaption(QStringLiteral("&Name:"));
    nameLabel->SetFocusControl(edit);

    label->SetCaption(QStringLiteral("<a href=#import>&Import</a> notes from a previous Index file."));
    show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    // "&Import" draws "Import": the marker takes no room.
    EXPECT_EQ(label->Links()[0].Rects[0], rect(0, 0, 6, 1));

    button->setFocus();
    QTest::keyClick(button, Qt::Key_I, Qt::AltModifier);
    EXPECT_THAT(clicks, testing::ElementsAre("#import|&Import|"));

    // By mouse the same.
    QTest::mouseMove(label, at(2, 0));
    QTest::mouseClick(label, Qt::LeftButton, {}, at(2, 0));
    EXPECT_THAT(clicks, testing::ElementsAre("#import|&Import|", "#import|&Import|"));

    // The bare key works while the focus widget takes no text ...
    clicks.clear();
    QTest::keyClick(button, Qt::Key_I);
    EXPECT_EQ(clicks.size(), 1u);
    // ... and types into an edit instead.
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_I);
    EXPECT_EQ(clicks.size(), 1u);
    EXPECT_EQ(edit->text(), QStringLiteral("i"));
    // A read-only edit, too: the letters select and move there, they fire no link.
    for (QWidget* readOnly :
         std::initializer_list<QWidget*>{new QLineEdit(window.get()), new QPlainTextEdit(window.get())}) {
        readOnly->setProperty("readOnly", true);
        readOnly->show();
        readOnly->setFocus();
        QTest::keyClick(readOnly, Qt::Key_I);
        EXPECT_EQ(clicks.size(), 1u) << readOnly->metaObject()->className();
        QTest::keyClick(readOnly, Qt::Key_I, Qt::AltModifier);
        EXPECT_EQ(clicks.size(), 2u) << "Alt+key still does: " << readOnly->metaObject()->className();
        clicks.resize(1);
    }

    // A plain run's accelerator focuses its FocusControl.
    button->setFocus();
    QTest::keyClick(button, Qt::Key_N, Qt::AltModifier);
    EXPECT_TRUE(edit->hasFocus());

    // Keys of no run, and a disabled label, do nothing.
    clicks.clear();
    QTest::keyClick(edit, Qt::Key_Q, Qt::AltModifier);
    label->setEnabled(false);
    QTest::keyClick(edit, Qt::Key_I, Qt::AltModifier);
    EXPECT_TRUE(clicks.empty());
}

// Assistive technology reads the text without markup and finds each link as a
// child it can press; the children follow the caption.
TEST_F(LinkLabelTest, AssistiveTechnologyReadsPlainTextAndPressesLinks) {
    QAccessible::setActive(true);
    wrapped(40, QStringLiteral("Faster <b>scans</b>, see <a href=\"https://x.example/notes\">release &quot;"
                               "<i>notes</i>&quot;</a><br>or <a href=#details>&More   Details</a>."));
    show();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(label);
    ASSERT_TRUE(iface);
    EXPECT_EQ(iface->role(), QAccessible::StaticText);
    EXPECT_EQ(str(iface->text(QAccessible::Name)), "Faster scans, see release \"notes\"\nor More Details.");
    ASSERT_EQ(iface->childCount(), 2);
    const struct {
        const char* name;
        const char* value;
        const char* click;
    } links[] = {
        {"release \"notes\"", "https://x.example/notes", "https://x.example/notes|release \"notes\"|"},
        {"More Details", "#details", "#details|&More   Details|"},
    };
    for (int i = 0; i < 2; ++i) {
        QAccessibleInterface* link = iface->child(i);
        ASSERT_TRUE(link && link->isValid()) << i;
        EXPECT_EQ(link->role(), QAccessible::Link);
        EXPECT_EQ(str(link->text(QAccessible::Name)), links[i].name);
        EXPECT_EQ(str(link->text(QAccessible::Value)), links[i].value);
        EXPECT_EQ(link->parent(), iface);
        EXPECT_EQ(iface->indexOfChild(link), i);
        EXPECT_TRUE(link->state().focusable);
        // Where the link is drawn, in screen coordinates.
        EXPECT_EQ(link->rect(),
                  QRect(label->mapToGlobal(label->LinkRect(i).topLeft()), label->LinkRect(i).size()));
        EXPECT_EQ(iface->childAt(link->rect().center().x(), link->rect().center().y()), link);
        QAccessibleActionInterface* actions = link->actionInterface();
        ASSERT_TRUE(actions);
        EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        clicks.clear();
        actions->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_THAT(clicks, testing::ElementsAre(links[i].click));
    }
    // The break puts the second link on the second line.
    EXPECT_EQ(label->LinkRect(1).top(), lh);

    QAccessibleInterface* second = iface->child(1);
    label->SetCaption(QStringLiteral("Plain &lt;&gt; simple, <b>no</b> links"));
    EXPECT_EQ(str(iface->text(QAccessible::Name)), "Plain <> simple, no links");
    EXPECT_EQ(iface->childCount(), 0);
    EXPECT_FALSE(second->isValid());
    // An accessible name set by the owner wins.
    label->setAccessibleName(QStringLiteral("Status"));
    EXPECT_EQ(str(iface->text(QAccessible::Name)), "Status");
    QAccessible::setActive(false);
}

// With links, Tab reaches each one in turn and Enter clicks it, with a visible
// mark on the link in focus; without links the label takes no focus.
TEST_F(LinkLabelTest, KeyboardReachesEveryLink) {
    // In the window's focus chain: label, before, plain, after.
    auto* before = new QPushButton(QStringLiteral("Before"), window.get());
    before->move(20, 300);
    auto* plain = new TLinkLabel(window.get());
    plain->move(20, 340);
    plain->SetCaption(QStringLiteral("No <b>links</b> here"));
    auto* after = new QPushButton(QStringLiteral("After"), window.get());
    after->move(20, 380);
    label->SetCaption(
        QStringLiteral("See <a href=#one>one</a>, <a href=#two>two</a> or <a href=#three>three</a>."));
    show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_EQ(label->focusPolicy(), Qt::TabFocus);
    EXPECT_EQ(plain->focusPolicy(), Qt::NoFocus);

    after->setFocus();
    const QImage unfocused = label->grab().toImage();
    const auto tab = [](Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); };
    tab(Qt::Key_Tab);
    ASSERT_TRUE(label->hasFocus());
    EXPECT_EQ(label->FocusedLink(), 0);
    const QImage focused = label->grab().toImage();
    EXPECT_NE(focused, unfocused); // the focus mark shows
    tab(Qt::Key_Tab);
    EXPECT_EQ(label->FocusedLink(), 1);
    QTest::keyClick(label, Qt::Key_Return);
    EXPECT_THAT(clicks, testing::ElementsAre("#two|two|"));
    tab(Qt::Key_Tab);
    EXPECT_EQ(label->FocusedLink(), 2);
    tab(Qt::Key_Tab); // past the last link
    EXPECT_TRUE(before->hasFocus());
    EXPECT_EQ(label->FocusedLink(), -1);
    tab(Qt::Key_Tab); // over the label without links
    EXPECT_TRUE(after->hasFocus());
    tab(Qt::Key_Tab);
    tab(Qt::Key_Backtab); // back from the first link
    EXPECT_TRUE(after->hasFocus());
    before->setFocus();
    tab(Qt::Key_Backtab); // back in at the last link
    EXPECT_EQ(label->FocusedLink(), 2);
    QTest::keyClick(label, Qt::Key_Space);
    EXPECT_THAT(clicks, testing::ElementsAre("#two|two|", "#three|three|"));
    tab(Qt::Key_Backtab);
    EXPECT_EQ(label->FocusedLink(), 1);

    // A preview's links are not stops.
    label->SetLinksFocusable(false);
    EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
}

TEST_F(LinkLabelTest, AmpersandsAndAccelerators) {
    struct Case {
        const char* caption;
        bool showAccel;
        int width; // in characters: what is drawn
    };
    const Case cases[] = {
        {"a && b", true, 5},   {"a && b", false, 6}, {"&&&&", true, 1},   {"&Import", true, 6},
        {"&Import", false, 7}, {"&", true, 1},       {"x&&y&z", true, 5}, {"end&", true, 3},
    };
    label->SetLockWidth(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        label->SetShowAccelChar(c.showAccel);
        label->SetCaption(QString::fromUtf8(c.caption));
        EXPECT_EQ(label->width(), c.width * cw);
    }
}

TEST_F(LinkLabelTest, AutoSizeAndLockWidth) {
    // An empty caption is one line high and one space wide.
    label->SetCaption(QString());
    EXPECT_EQ(label->size(), QSize(cw, lh));

    // Without LockWidth a two-word caption shrinks the label to fit.
    label->SetWordWrap(true);
    label->resize(30 * cw, lh);
    label->SetCaption(QStringLiteral("one two"));
    EXPECT_EQ(label->size(), QSize(7 * cw, lh));

    // A line ended by wrapping keeps a space's width, so the same lines come
    // back when the label is measured again at its new width.
    label->resize(10 * cw, lh);
    label->SetCaption(QStringLiteral("aaaaaaa bbb"));
    EXPECT_EQ(label->size(), QSize(8 * cw, 2 * lh));
    label->AdjustBounds();
    EXPECT_EQ(label->size(), QSize(8 * cw, 2 * lh));

    // With LockWidth a longer caption grows the height and keeps the width.
    label->SetLockWidth(true);
    label->resize(10 * cw, lh);
    label->SetCaption(QStringLiteral("one two three four five"));
    EXPECT_EQ(label->size(), QSize(10 * cw, 3 * lh));

    // Without wrapping: one line, as wide as the text.
    label->SetLockWidth(false);
    label->SetWordWrap(false);
    label->SetCaption(QStringLiteral("one <b>two</b> three"));
    EXPECT_EQ(label->size(), QSize(13 * cw, lh));

    // AutoSize off: the size stays, the runs are rebuilt all the same.
    label->SetAutoSize(false);
    label->resize(4 * cw, 7);
    label->SetCaption(QStringLiteral("<a href=x>longer than the label</a>"));
    EXPECT_EQ(label->size(), QSize(4 * cw, 7));
    ASSERT_EQ(label->Links().size(), 1u);
    EXPECT_EQ(label->Links()[0].Rects[0], (TRect{0, 0, 4 * cw, 7})); // clipped to the label
}

TEST_F(LinkLabelTest, RightAlignedLabelKeepsItsRightEdge) {
    label->setAlignment(Qt::AlignRight);
    label->setGeometry(100, 20, 20 * cw, lh);
    label->SetCaption(QStringLiteral("four"));
    EXPECT_EQ(label->geometry(), QRect(100 + 16 * cw, 20, 4 * cw, lh));
}

TEST_F(LinkLabelTest, LayoutMovesTheTextAndItsLinksInATallerLabel) {
    // A layout may make an auto-sized label taller than its one line of text.
    label->SetCaption(QStringLiteral("<a href=x>link</a> text"));
    ASSERT_EQ(label->height(), lh);
    show();
    label->resize(label->width(), 5 * lh);

    // The first row with ink, -1 for none.
    const auto firstInkRow = [&] {
        const QImage image = label->grab().toImage();
        const QRgb background = image.pixel(image.width() - 1, image.height() - 1);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != background)
                    return y;
        return -1;
    };
    struct Case {
        orveld::TTextLayout layout;
        int line; // where the text goes
        int col;  // a new column each time: a move to where the mouse already is sends nothing
    };
    for (const Case c :
         {Case{orveld::tlBottom, 4, 1}, Case{orveld::tlCenter, 2, 2}, Case{orveld::tlTop, 0, 3}}) {
        SCOPED_TRACE(c.line);
        label->SetLayout(c.layout);
        const int ink = firstInkRow();
        EXPECT_GE(ink, c.line * lh);
        EXPECT_LT(ink, (c.line + 1) * lh);

        // The link answers where it is drawn, not where it was measured.
        hovers.clear();
        QTest::mouseMove(label, at(c.col, c.line));
        QTest::mouseMove(label, at(c.col, c.line == 0 ? 3 : 0));
        EXPECT_THAT(hovers, testing::ElementsAre("x|link|", "||"));
    }

    // Without AutoSize the text starts at the top whatever the layout.
    label->SetAutoSize(false);
    label->SetLayout(orveld::tlBottom);
    const int ink = firstInkRow();
    EXPECT_GE(ink, 0);
    EXPECT_LT(ink, lh);
}

TEST_F(LinkLabelTest, RepaintsReplayWithoutTokenizing) {
    int tokenized = 0; // the tokenizer yields once per 512 characters
    const auto previous = orveld::THyperParse::SetYieldHook([&] { ++tokenized; });
    QString caption;
    while (caption.size() < 600)
        caption += QStringLiteral("<b>notes</b> and <a href=x>more</a> ");
    wrapped(40, caption);
    EXPECT_EQ(tokenized, 1);
    label->grab(); // first paint at this width measures once more
    const int afterFirstPaint = tokenized;
    label->grab();
    label->grab();
    EXPECT_EQ(tokenized, afterFirstPaint);
    label->resize(30 * cw, label->height());
    label->grab();
    EXPECT_EQ(tokenized, afterFirstPaint + 1);
    EXPECT_EQ(label->LastLayoutWidth(), 30 * cw);
    orveld::THyperParse::SetYieldHook(previous);
}

TEST_F(LinkLabelTest, LabelsMeasuredWhileTheTokenizerYieldsStayWhole) {
    // The GUI's yield processes events: another label, and this one, may be
    // measured while this label's caption is being tokenized.
    auto* other = new TLinkLabel(window.get());
    other->setFont(fixedFont());
    QString caption;
    std::size_t expectedRuns = 0;
    while (caption.size() < 600) {
        caption += QStringLiteral("<a href=x>link</a> text ");
        expectedRuns += 2;
    }
    wrapped(40, QStringLiteral("short"));
    bool inHook = false;
    const auto previous = orveld::THyperParse::SetYieldHook([&] {
        if (inHook)
            return;
        inHook = true;
        other->SetCaption(QStringLiteral("<b>other</b> label"));
        label->AdjustBounds();
        inHook = false;
    });
    label->SetCaption(caption);
    orveld::THyperParse::SetYieldHook(previous);
    EXPECT_EQ(other->Links().size(), 2u);
    EXPECT_EQ(label->Links().size(), expectedRuns);
}

TEST_F(LinkLabelTest, CaptionChangedWhileTheOldOneIsTokenizedIsCaughtUpAtThePaint) {
    // An event handler run by the yield gives the label a new caption; the
    // measure of the old caption finishes after it and leaves its runs.
    QString caption;
    while (caption.size() < 600)
        caption += QStringLiteral("<a href=old>old</a> ");
    wrapped(40, QStringLiteral("short"));
    label->grab(); // painted once at this width: later paints only replay
    bool done = false;
    const auto previous = orveld::THyperParse::SetYieldHook([&] {
        if (done)
            return;
        done = true;
        label->SetCaption(QStringLiteral("<a href=n>new</a>"));
    });
    label->SetCaption(caption);
    orveld::THyperParse::SetYieldHook(previous);
    ASSERT_TRUE(done);
    label->grab();
    ASSERT_EQ(label->Links().size(), 1u);
    EXPECT_EQ(str(label->Links()[0].URI), "n");
}

TEST_F(LinkLabelTest, CaptionSetThroughQLabelIsCaughtUpAtThePaint) {
    wrapped(40, QStringLiteral("old"));
    static_cast<QLabel*>(label)->setText(QStringLiteral("<a href=n>new</a>"));
    label->grab();
    ASSERT_EQ(label->Links().size(), 1u);
    EXPECT_EQ(str(label->Links()[0].URI), "n");
}

// Pixels close to the colour: the cores of glyph stems.
int countColour(const QImage& image, QColor colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) < 30 && std::abs(c.green() - colour.green()) < 30 &&
                std::abs(c.blue() - colour.blue()) < 30)
                ++n;
        }
    }
    return n;
}

TEST(LinkLabelScreenshots, WritesTheLooksIntoTheBuildTree) {
    QWidget window;
    window.setAutoFillBackground(true);
    window.resize(460, 420);
    const QColor orange(255, 128, 0);
    struct Shot {
        const char* name;
        const char* caption;
        bool enabled;
        bool underline;
        int width;
    };
    const Shot shots[] = {
        {"styles", "Plain, <b>bold</b>, <i>italic</i>, <u>underlined</u> and <b><i>both</i></b>.", true, true,
         420},
        {"wrapped-link",
         "Version 2.1 is out. Read the <a href=\"http://example.org/notes.htm\">release notes of this "
         "version before "
         "you install it</a>, then restart.",
         true, true, 200},
        {"paragraph", "First paragraph of the notes.<p>Second paragraph<br>with a line break.", true, true,
         420},
        {"accelerator", "<a href=#import>&Import</a> notes from a previous Index file. Tom &&&& Jerry.", true,
         true, 420},
        {"disabled", "Disabled: <b>bold</b> and a <a href=x>link</a>.", false, true, 420},
        {"no-underline", "Links <a href=x>without underline</a> stay coloured.", true, false, 420},
        {"proportional",
         "A <b>proportional</b> font: <i>italic</i> and <a href=x>a link that wraps onto the next line</a> "
         "&copy; "
         "2010.",
         true, true, 260},
    };
    const QString dir = QStringLiteral(SCREENSHOT_DIR);
    QDir().mkpath(dir);
    int top = 10;
    std::vector<TLinkLabel*> labels;
    for (const auto& s : shots) {
        auto* l = new TLinkLabel(&window);
        l->setFont(std::string(s.name) == "proportional" ? QFont(QStringLiteral("DejaVu Sans"), 10)
                                                         : fixedFont());
        l->SetLinkColor(orange);
        l->SetUnderlineLinks(s.underline);
        l->setEnabled(s.enabled);
        l->SetWordWrap(true);
        l->SetLockWidth(true);
        l->setGeometry(10, top, s.width, 10);
        l->SetCaption(QString::fromUtf8(s.caption));
        top += l->height() + 20;
        labels.push_back(l);
    }
    // An auto-sized label that a layout made three lines tall, its text centred.
    auto* centred = new TLinkLabel(&window);
    centred->setFont(fixedFont());
    centred->SetLinkColor(orange);
    centred->setAutoFillBackground(true);
    centred->setBackgroundRole(QPalette::Base);
    centred->move(10, top);
    centred->SetCaption(QStringLiteral("Centred in a taller label, <a href=x>with a link</a>."));
    centred->SetLayout(orveld::tlCenter);
    centred->resize(centred->width(), 3 * centred->height());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(centred->grab().toImage().save(dir + QStringLiteral("/linklabel-centred.png")));
    for (std::size_t i = 0; i < labels.size(); ++i) {
        SCOPED_TRACE(shots[i].name);
        const QImage image = labels[i]->grab().toImage();
        EXPECT_TRUE(image.save(dir + QStringLiteral("/linklabel-") + QString::fromUtf8(shots[i].name) +
                               QStringLiteral(".png")));
        const bool hasLink = std::string(shots[i].caption).find("<a ") != std::string::npos;
        // Links take the link colour, except on a disabled label.
        EXPECT_EQ(countColour(image, orange) > 0, hasLink && shots[i].enabled);
    }
    const QImage all = window.grab().toImage();
    EXPECT_TRUE(all.save(dir + QStringLiteral("/linklabel-all.png")));
    // Enlarged, for looking at single pixels (the embossed look, the accelerator).
    EXPECT_TRUE(all.scaled(all.size() * 3).save(dir + QStringLiteral("/linklabel-all-x3.png")));
}

} // namespace
