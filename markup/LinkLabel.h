#pragma once

// TLinkLabel: the label that shows every formatted message of the update
// system. Its caption is markup: <b>, <i>, <u> (and their closing forms) switch
// font styles, <br> and <p> break lines, <a href=... target=...> makes a link.
// Every other tag is shown as its raw text. The label never follows a link
// itself: a click or a link's accelerator key raises OnLinkClick with the
// address, the visible text and the target, and the owner decides.
//
// Layout runs in two passes over the same rules. A measuring pass (on a change
// of caption, font, size-related property or width) tokenizes the caption,
// lays it out, sizes the label and stores the caption as styled runs with the
// rectangles of their pieces; the paint event only replays the stored runs.
// Mouse hits use the rectangles of the last measuring pass.
//
// Use the label's own setters (SetCaption or setText, SetWordWrap, ...) through
// a TLinkLabel pointer; QLabel's non-virtual setters called through a QLabel
// pointer are caught up with at the next paint.
//
// Keyboard and assistive technology: a label that holds links takes the focus
// with Tab; Tab and Shift+Tab then go from link to link (a dotted frame marks
// the one in focus) and Enter or Space clicks it; a label without links takes
// no focus. Assistive technology reads the plain text (LinkLabelAccessible.h)
// and each link as a child that can be pressed.
//
// All work runs on the GUI thread. Tokenizing a long caption yields to the
// host's event processing (THyperParse::SetYieldHook), so a label can be
// re-entered while it measures; one busy flag shared by all link labels keeps
// two layouts from running into each other.

#include <QColor>
#include <QLabel>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <vector>

class QPainter;

namespace orveld {

class THyperParse;
class TLinkLabel;

// (Sender, URI, Text, Target): the link's href, its visible text as written in
// the markup (accelerator markers included) and its target.
using TLinkNotifyEvent = std::function<void(TLinkLabel* Sender, QString URI, QString Text, QString Target)>;

enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4 };
using TFontStyles = unsigned; // a set of TFontStyle bits

// Integer pixel rectangle; Right - Left is the width.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    friend bool operator==(const TRect&, const TRect&) = default;
};

// One styled run of the caption: the unit of layout, drawing and hit-testing.
struct TLinkClick {
    std::array<TRect, 3> Rects{}; // where its pieces went in the last measuring pass
    int RectCount = 0;            // valid entries of Rects
    int LineBreaks = 0;           // line breaks to perform before the run
    TFontStyles StylesOn = 0;     // styles to add before the run
    TFontStyles StylesOff = 0;    // styles to remove before the run
    QString URI;                  // empty for plain text
    QString Text;                 // as the tokenizer gave it
    QString Target;
};
using TLinkClicks = std::vector<TLinkClick>;

// Where an auto-sized label's text sits when the label is taller (or shorter)
// than its text, as a layout may make it.
enum TTextLayout { tlTop, tlCenter, tlBottom };

constexpr Qt::CursorShape crDefault = Qt::ArrowCursor;
constexpr Qt::CursorShape crHandPoint = Qt::PointingHandCursor;

// Makes crHandPoint the system's own pointing hand. Qt's PointingHandCursor
// already is the platform's hand cursor, so there is nothing to load; start-up
// code calls it all the same, as on every platform.
void InstallHandCursor();

// The link colour the system's forms give their labels: orange (33023 as a
// Windows colour value).
QColor FormLinkColor();

class TLinkLabel : public QLabel {
    Q_OBJECT

public:
    explicit TLinkLabel(QWidget* parent = nullptr);
    ~TLinkLabel() override;

    TLinkNotifyEvent OnLinkClick;
    TLinkNotifyEvent OnLinkHover;

    bool UnderlineLinks() const { return m_underlineLinks; }
    void SetUnderlineLinks(bool value);
    // Initially the palette's link colour (the desktop's hyperlink colour).
    QColor LinkColor() const { return m_linkColor; }
    void SetLinkColor(const QColor& value);
    Qt::CursorShape LinkCursor() const { return m_linkCursor; }
    void SetLinkCursor(Qt::CursorShape value);
    // Keeps the width when AutoSize is on; only the height follows the text.
    // Takes effect at the next measuring pass.
    bool LockWidth() const { return m_lockWidth; }
    void SetLockWidth(bool value) { m_lockWidth = value; }

    // Top by default. Shifts the drawn text, and the places a click hits with
    // it, by the free height (all of it, or half); only an auto-sized label
    // has free height, since without AutoSize the text starts at the top.
    TTextLayout Layout() const { return m_layout; }
    void SetLayout(TTextLayout value);

    // The label properties the markup reads.
    QString Caption() const { return text(); }
    void SetCaption(const QString& caption);
    void setText(const QString& caption) { SetCaption(caption); }
    // On by default: the label takes the size of its text.
    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool value);
    bool WordWrap() const { return m_wordWrap; }
    void SetWordWrap(bool value);
    void setWordWrap(bool value) { SetWordWrap(value); }
    // On by default: "&x" underlines x and makes it the accelerator, "&&" shows "&".
    bool ShowAccelChar() const { return m_showAccelChar; }
    void SetShowAccelChar(bool value);
    // Focused by the accelerator of a plain (non-link) run.
    QWidget* FocusControl() const { return m_focusControl; }
    void SetFocusControl(QWidget* control) { m_focusControl = control; }

    // The runs of the last measuring pass in caption order, plain text included.
    const TLinkClicks& Links() const { return m_links; }
    int HoverIndex() const { return m_hoverIndex; }
    int DownIndex() const { return m_downIndex; }
    int LastLayoutWidth() const { return m_lastLayoutWidth; }
    // The run's text joined with the neighbouring runs of the same address, so
    // that a link split by style changes reads as one.
    QString LinkText(int index) const;

    // The caption as read: markup removed, entities decoded, accelerator
    // markers gone, a line break for each break of the layout.
    QString PlainText() const;
    // The links: runs of the same address in a row are one link.
    int LinkCount() const;
    QString LinkName(int link) const; // its visible text
    QString LinkURI(int link) const;
    // Where it is drawn, in the label's coordinates (the union of its pieces).
    QRect LinkRect(int link) const;
    // Raises OnLinkClick for the link as a click on it does.
    void ActivateLink(int link);
    // Gives the label the focus on that link.
    void FocusLink(int link);
    // The link in focus; -1 while the label has no focus.
    int FocusedLink() const;
    // On by default: a label with links takes the focus. Off for a label whose
    // links do nothing, such as a preview.
    void SetLinksFocusable(bool value);

    // Re-measures the caption, rebuilds Links and, with AutoSize, resizes.
    void AdjustBounds();
    // The accelerator key of the label's window; true when it was handled.
    // Installed automatically for Alt+key, and for the bare key while the
    // window's focus widget takes no text.
    bool DialogChar(QChar key);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    enum DrawFlag : unsigned { dfCalcRect = 1, dfWordBreak = 2, dfExpandTabs = 4, dfNoPrefix = 8 };

protected:
    // Measures (dfCalcRect in flags, rect may grow) or draws the caption.
    void DoDrawText(TRect& rect, unsigned flags, QPainter* painter);

    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    class Canvas;
    struct Pass;

    void DrawMarkup(const QString& text, TRect& rect, unsigned flags, const Canvas& start);
    void buildRuns(const THyperParse& parser, Pass& pass);
    void layoutRun(TLinkClick& run, Pass& pass);
    void emitPiece(QString line, bool breakAfter, TLinkClick& run, Pass& pass);
    int hitTest(QPoint point) const;
    bool validIndex(int index) const { return index >= 0 && index < static_cast<int>(m_links.size()); }
    bool cursorIsLink() const;
    void resetHover();
    // The first run of each link.
    std::vector<int> linkHeads() const;
    // The runs of link number `link`: [first, end).
    std::pair<int, int> linkRuns(int link) const;
    void setFocusedLink(int link);
    void updateFocusPolicy();

    bool m_underlineLinks = true;
    QColor m_linkColor;
    Qt::CursorShape m_linkCursor = crHandPoint;
    bool m_lockWidth = false;
    bool m_autoSize = true;
    bool m_wordWrap = false;
    bool m_showAccelChar = true;
    TTextLayout m_layout = tlTop;
    QPointer<QWidget> m_focusControl;

    TLinkClicks m_links;
    int m_hoverIndex = -1;
    int m_downIndex = -1;
    int m_lastLayoutWidth = 0;
    int m_focusLink = -1;
    bool m_linksFocusable = true;
    int m_textHeight = 0;   // what the last measuring pass gave, for Layout
    int m_layoutOffset = 0; // how far the last paint moved the text down

    // What the last AdjustBounds measured, to catch QLabel setters called
    // behind our back.
    QString m_measuredCaption;
    QFont m_measuredFont;
    QSize m_measuredSize;
    bool m_measured = false;
    QRect m_paintRect; // the region of the paint event being served
};

} // namespace orveld
