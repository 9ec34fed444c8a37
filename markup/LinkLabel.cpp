#include "LinkLabel.h"

#include "AnsiText.h"
#include "HyperParse.h"
#include "LinkLabelAccessible.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTextEdit>

#include <optional>

namespace orveld {

namespace {

// One flag for all link labels: a layout that starts while another one runs
// (re-entered through the tokenizer's yield to the event loop) skips its work.
bool s_busy = false;

class BusyScope {
public:
    BusyScope() { s_busy = true; }
    ~BusyScope() { s_busy = false; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
};

// Each run of line ends becomes one space: a caption typed on several lines
// still lays out as running text. A line here ends in a carriage return and
// line feed or, as text on this system does, in a line feed alone. Control
// characters and blanks at both ends go.
QString normalizeCaption(const QString& text) {
    QString out;
    out.reserve(text.size());
    bool inReturns = false;
    for (const QChar c : text) {
        if (c == u'\r' || c == u'\n') {
            if (!inReturns)
                out += u' ';
            inReturns = true;
            continue;
        }
        inReturns = false;
        out += c;
    }
    qsizetype first = 0;
    qsizetype last = out.size();
    while (first < last && out[first].unicode() <= 32)
        ++first;
    while (last > first && out[last - 1].unicode() <= 32)
        --last;
    return out.mid(first, last - first);
}

struct Word {
    QString text;       // one space for the leading run of spaces, then the characters
    qsizetype nonSpace; // where the characters began: the word put back starts here
};

// A word is a run of spaces, kept as one space, and the non-space characters
// after it. pos moves past the word.
Word takeWord(const QString& text, qsizetype& pos) {
    const qsizetype n = text.size();
    qsizetype i = pos;
    while (i < n && text[i] == u' ')
        ++i;
    qsizetype j = i;
    while (j < n && text[j] != u' ')
        ++j;
    Word word{i > pos ? QStringLiteral(" ") : QString(), i};
    word.text += QStringView(text).mid(i, j - i);
    pos = j;
    return word;
}

struct Accelerator {
    QString display; // the piece without its marker
    qsizetype pos;   // index of the accelerator character in display, -1 for none
};

// "&&" shows as "&"; the first single "&" marks the character after it. The
// doubled ampersands are replaced from the start again after each replacement,
// so any run of two or more becomes one "&"; when the first "&" left over is
// such a collapsed run, the piece has no accelerator.
Accelerator findAccelerator(const QString& piece) {
    QString out;
    out.reserve(piece.size());
    qsizetype collapsed = -1;
    qsizetype firstAmp = -1;
    for (qsizetype i = 0; i < piece.size();) {
        if (piece[i] != u'&') {
            out += piece[i++];
            continue;
        }
        qsizetype j = i;
        while (j < piece.size() && piece[j] == u'&')
            ++j;
        if (j - i >= 2 && collapsed < 0)
            collapsed = out.size();
        if (firstAmp < 0)
            firstAmp = out.size();
        out += u'&';
        i = j;
    }
    if (firstAmp < 0 || firstAmp == collapsed)
        return {out, -1};
    out.remove(firstAmp, 1);
    return {out, firstAmp < out.size() ? firstAmp : -1};
}

// The key of a run for the dialog-character rule: the character after a single
// "&" ("&&" is skipped as a literal ampersand).
QChar hotkey(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'&')
            continue;
        if (i + 1 < text.size() && text[i + 1] == u'&') {
            ++i;
            continue;
        }
        return i + 1 < text.size() ? text[i + 1] : QChar();
    }
    return {};
}

TRect intersect(const TRect& a, const TRect& b) {
    return {std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
            std::min(a.Bottom, b.Bottom)};
}

bool isEmpty(const TRect& r) {
    return r.Right <= r.Left || r.Bottom <= r.Top;
}

// Delivers the accelerator keys of a window to its link labels: Alt+key
// always, the bare key while the focus widget takes no text of its own.
class AcceleratorFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* target = qobject_cast<QWidget*>(watched);
        if (!target)
            return false;
        // Only at the first receiver, not again as the event climbs to the parents.
        QWidget* focus = QApplication::focusWidget();
        if (focus ? target != focus : !target->isWindow())
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
        const bool alt = modifiers == Qt::AltModifier;
        const bool bare =
            (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier) && !takesText(focus);
        if (!alt && !bare)
            return false;
        const QChar c = keyChar(*key);
        if (c.isNull())
            return false;
        const auto labels = target->window()->findChildren<TLinkLabel*>();
        for (TLinkLabel* label : labels) {
            if (label->DialogChar(c))
                return true;
        }
        return false;
    }

private:
    static bool takesText(const QWidget* focus) {
        if (!focus)
            return false;
        if (focus->testAttribute(Qt::WA_InputMethodEnabled))
            return true;
        // A read-only edit takes no input method, yet letters typed there are meant for it.
        if (qobject_cast<const QLineEdit*>(focus) || qobject_cast<const QTextEdit*>(focus) ||
            qobject_cast<const QPlainTextEdit*>(focus))
            return true;
        // Lists search as you type; spin boxes and editable combos edit.
        if (qobject_cast<const QAbstractItemView*>(focus) || qobject_cast<const QAbstractSpinBox*>(focus))
            return true;
        const auto* combo = qobject_cast<const QComboBox*>(focus);
        return combo && combo->isEditable();
    }

    static QChar keyChar(const QKeyEvent& key) {
        const int k = key.key();
        if (k >= Qt::Key_A && k <= Qt::Key_Z)
            return QChar(u'A' + (k - Qt::Key_A));
        if (k >= Qt::Key_0 && k <= Qt::Key_9)
            return QChar(u'0' + (k - Qt::Key_0));
        const QString text = key.text();
        return text.size() == 1 && text[0].isPrint() ? text[0] : QChar();
    }
};

void installAcceleratorFilter() {
    static QPointer<AcceleratorFilter> filter;
    if (filter || !qApp)
        return;
    filter = new AcceleratorFilter(qApp);
    qApp->installEventFilter(filter);
}

} // namespace

void InstallHandCursor() {
    // Nothing to load: crHandPoint is Qt::PointingHandCursor, which each
    // platform plug-in maps to the system's own pointing hand.
}

// The font, style and colour that text is measured and drawn with. Metrics are
// cached per style, since a layout switches styles often.
class TLinkLabel::Canvas {
public:
    Canvas(const QFont& font, const QColor& color, QPainter* painter)
        : style((font.bold() ? fsBold : 0u) | (font.italic() ? fsItalic : 0u) |
                (font.underline() ? fsUnderline : 0u)),
          color(color), painter(painter), m_base(font) {}

    TFontStyles style;
    QColor color;
    QPainter* painter; // null while measuring

    QFont font(TFontStyles s) const {
        QFont f = m_base;
        if (((s & fsBold) != 0) != m_base.bold())
            f.setBold((s & fsBold) != 0);
        f.setItalic((s & fsItalic) != 0);
        f.setUnderline((s & fsUnderline) != 0);
        return f;
    }
    QFont font() const { return font(style); }
    const QFontMetrics& metrics(TFontStyles s) const {
        auto& m = m_metrics[s & 7u];
        if (!m)
            m.emplace(font(s));
        return *m;
    }
    const QFontMetrics& metrics() const { return metrics(style); }
    int width(const QString& text) const { return metrics().horizontalAdvance(text); }
    // The height of a line of text ("hy").
    int height() const { return metrics().height(); }

private:
    QFont m_base;
    mutable std::array<std::optional<QFontMetrics>, 8> m_metrics;
};

struct TLinkLabel::Pass {
    TRect& rect;
    bool measuring;
    Canvas canvas;
    int x = 0; // the pen, relative to rect's top left
    int y = 0;
    int maxWidth = 0;   // widest line so far (auto-size)
    int startWidth = 0; // the width the pass began with (auto-size)
};

QColor FormLinkColor() {
    return QColor(255, 128, 0);
}

TLinkLabel::TLinkLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setMouseTracking(true);
    m_linkColor = palette().color(QPalette::Link);
    installAcceleratorFilter();
    InstallLinkLabelAccessible();
    AdjustBounds();
}

TLinkLabel::~TLinkLabel() = default;

void TLinkLabel::SetUnderlineLinks(bool value) {
    m_underlineLinks = value;
    update();
}

void TLinkLabel::SetLinkColor(const QColor& value) {
    m_linkColor = value;
    update();
}

void TLinkLabel::SetLinkCursor(Qt::CursorShape value) {
    m_linkCursor = value;
    update();
}

void TLinkLabel::SetLayout(TTextLayout value) {
    m_layout = value;
    update();
}

void TLinkLabel::SetCaption(const QString& caption) {
    QLabel::setText(caption);
    AdjustBounds();
    update();
}

void TLinkLabel::SetAutoSize(bool value) {
    m_autoSize = value;
    AdjustBounds();
    update();
}

void TLinkLabel::SetWordWrap(bool value) {
    m_wordWrap = value;
    QLabel::setWordWrap(value);
    AdjustBounds();
    update();
}

void TLinkLabel::SetShowAccelChar(bool value) {
    m_showAccelChar = value;
    AdjustBounds();
    update();
}

QSize TLinkLabel::sizeHint() const {
    return m_measured ? m_measuredSize : QLabel::sizeHint();
}

QSize TLinkLabel::minimumSizeHint() const {
    return m_autoSize ? sizeHint() : QLabel::minimumSizeHint();
}

void TLinkLabel::AdjustBounds() {
    // Taken before measuring: the tokenizer's yield may run a handler that
    // sets another caption, and then the paint must measure that one.
    const QString caption = text();
    const QFont measuredFont = font();
    TRect r{0, 0, width(), height()};
    DoDrawText(r, dfCalcRect | dfExpandTabs | (m_wordWrap ? dfWordBreak : 0u), nullptr);
    int left = x();
    if (QStyle::visualAlignment(layoutDirection(), alignment()) & Qt::AlignRight)
        left += width() - r.Right;
    m_measuredCaption = caption;
    m_measuredFont = measuredFont;
    m_measuredSize = QSize(r.Right, r.Bottom);
    m_measured = true;
    setGeometry(left, y(), r.Right, r.Bottom);
    updateGeometry();
    updateFocusPolicy();
}

void TLinkLabel::updateFocusPolicy() {
    const int links = LinkCount();
    setFocusPolicy(links > 0 && m_linksFocusable ? Qt::TabFocus : Qt::NoFocus);
    if (m_focusLink >= links)
        m_focusLink = links > 0 ? 0 : -1;
}

void TLinkLabel::SetLinksFocusable(bool value) {
    m_linksFocusable = value;
    updateFocusPolicy();
}

std::vector<int> TLinkLabel::linkHeads() const {
    std::vector<int> heads;
    for (int i = 0; validIndex(i); ++i) {
        const QString& uri = m_links[static_cast<std::size_t>(i)].URI;
        if (!uri.isEmpty() && (i == 0 || m_links[static_cast<std::size_t>(i - 1)].URI != uri))
            heads.push_back(i);
    }
    return heads;
}

std::pair<int, int> TLinkLabel::linkRuns(int link) const {
    const std::vector<int> heads = linkHeads();
    if (link < 0 || link >= static_cast<int>(heads.size()))
        return {0, 0};
    const int first = heads[static_cast<std::size_t>(link)];
    int end = first + 1;
    while (validIndex(end) &&
           m_links[static_cast<std::size_t>(end)].URI == m_links[static_cast<std::size_t>(first)].URI)
        ++end;
    return {first, end};
}

int TLinkLabel::LinkCount() const {
    return static_cast<int>(linkHeads().size());
}

namespace {

// A run's text as shown: the accelerator marker gone, spaces in a row as one.
QString shownText(const QString& text, bool accelerators) {
    QString shown = accelerators ? findAccelerator(text).display : text;
    QString out;
    out.reserve(shown.size());
    for (const QChar c : shown)
        if (c != u' ' || !out.endsWith(u' '))
            out += c;
    return out;
}

} // namespace

QString TLinkLabel::PlainText() const {
    QString out;
    for (const TLinkClick& run : m_links) {
        if (run.LineBreaks > 0 && !out.isEmpty()) {
            while (out.endsWith(u' '))
                out.chop(1);
            out += u'\n';
        }
        QString piece = shownText(run.Text, m_showAccelChar);
        if (out.isEmpty() || out.endsWith(u'\n') || out.endsWith(u' '))
            while (piece.startsWith(u' '))
                piece.remove(0, 1);
        out += piece;
    }
    return out.trimmed();
}

QString TLinkLabel::LinkName(int link) const {
    const auto [first, end] = linkRuns(link);
    QString out;
    for (int i = first; i < end; ++i)
        out += shownText(m_links[static_cast<std::size_t>(i)].Text, m_showAccelChar);
    return out.simplified();
}

QString TLinkLabel::LinkURI(int link) const {
    const auto [first, end] = linkRuns(link);
    return first < end ? m_links[static_cast<std::size_t>(first)].URI : QString();
}

QRect TLinkLabel::LinkRect(int link) const {
    const auto [first, end] = linkRuns(link);
    QRect united;
    for (int i = first; i < end; ++i) {
        const TLinkClick& run = m_links[static_cast<std::size_t>(i)];
        for (int k = 0; k < run.RectCount; ++k) {
            const TRect& r = run.Rects[static_cast<std::size_t>(k)];
            united |= QRect(r.Left, r.Top + m_layoutOffset, r.Right - r.Left, r.Bottom - r.Top);
        }
    }
    return united;
}

void TLinkLabel::ActivateLink(int link) {
    const auto [first, end] = linkRuns(link);
    if (first >= end || !OnLinkClick)
        return;
    // Copies: the handler may change the caption and so the runs.
    const TLinkClick run = m_links[static_cast<std::size_t>(first)];
    OnLinkClick(this, run.URI, LinkText(first), run.Target);
}

void TLinkLabel::FocusLink(int link) {
    if (link < 0 || link >= LinkCount())
        return;
    setFocus(Qt::OtherFocusReason);
    setFocusedLink(link);
}

int TLinkLabel::FocusedLink() const {
    return hasFocus() ? m_focusLink : -1;
}

void TLinkLabel::setFocusedLink(int link) {
    m_focusLink = link;
    update();
    if (hasFocus() && link >= 0 && QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        event.setChild(link);
        QAccessible::updateAccessibility(&event);
    }
}

void TLinkLabel::focusInEvent(QFocusEvent* event) {
    QLabel::focusInEvent(event);
    const int links = LinkCount();
    if (event->reason() == Qt::BacktabFocusReason)
        setFocusedLink(links - 1);
    else if (event->reason() == Qt::TabFocusReason || m_focusLink < 0 || m_focusLink >= links)
        setFocusedLink(links > 0 ? 0 : -1);
    else
        setFocusedLink(m_focusLink);
}

void TLinkLabel::focusOutEvent(QFocusEvent* event) {
    QLabel::focusOutEvent(event);
    update();
}

bool TLinkLabel::focusNextPrevChild(bool next) {
    // Tab goes through the links first, then on to the next control.
    if (hasFocus() && m_focusLink >= 0) {
        const int link = m_focusLink + (next ? 1 : -1);
        if (link >= 0 && link < LinkCount()) {
            setFocusedLink(link);
            return true;
        }
    }
    return QLabel::focusNextPrevChild(next);
}

void TLinkLabel::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && FocusedLink() >= 0) {
        event->accept();
        ActivateLink(m_focusLink);
        return;
    }
    QLabel::keyPressEvent(event);
}

void TLinkLabel::DoDrawText(TRect& rect, unsigned flags, QPainter* painter) {
    QString caption = text();
    if ((flags & dfCalcRect) && (caption.isEmpty() || (m_showAccelChar && caption == u"&")))
        caption += u' ';
    // The markup reads ShowAccelChar itself; the flag is kept for what the
    // standard label passes on.
    if (!m_showAccelChar)
        flags |= dfNoPrefix;
    if (!isEnabled()) {
        // Embossed: a light copy one pixel down and right, the shadow on top. The
        // button colours of the active group, as the system colours know no state.
        rect.Left += 1;
        rect.Right += 1;
        rect.Top += 1;
        rect.Bottom += 1;
        DrawMarkup(caption, rect, flags,
                   Canvas(font(), palette().color(QPalette::Active, QPalette::Light), painter));
        rect.Left -= 1;
        rect.Right -= 1;
        rect.Top -= 1;
        rect.Bottom -= 1;
        DrawMarkup(caption, rect, flags,
                   Canvas(font(), palette().color(QPalette::Active, QPalette::Dark), painter));
        return;
    }
    DrawMarkup(caption, rect, flags, Canvas(font(), palette().color(foregroundRole()), painter));
}

void TLinkLabel::DrawMarkup(const QString& text, TRect& rect, unsigned flags, const Canvas& start) {
    if (flags & dfCalcRect) {
        m_links.clear();
        Pass pass{rect, true, start};
        if (m_autoSize) {
            rect.Bottom = rect.Top + pass.canvas.height();
            pass.maxWidth = pass.canvas.width(QStringLiteral(" "));
            pass.startWidth = rect.Right - rect.Left;
        }
        // Tokenizing may yield to the event loop, so it runs before the busy flag is taken.
        THyperParse parser;
        parser.Parse(toAnsi(normalizeCaption(text)));
        if (!s_busy) {
            BusyScope busy;
            buildRuns(parser, pass);
        }
        m_textHeight = rect.Bottom - rect.Top;
        return;
    }

    if (width() != m_lastLayoutWidth) {
        m_lastLayoutWidth = width();
        DrawMarkup(text, rect, flags | dfCalcRect, start);
        if (m_autoSize && m_wordWrap) {
            resize(width(), rect.Bottom - rect.Top);
            // Layouts ask sizeHint: the height now follows the new width.
            m_measuredSize = QSize(width(), rect.Bottom - rect.Top);
            updateGeometry();
        }
    }
    // Without AutoSize the measured rectangle keeps the label's height, so the
    // text has no free height to move by.
    int offset = 0;
    if (m_autoSize && m_layout != tlTop) {
        const int free = height() - m_textHeight;
        offset = m_layout == tlBottom ? free : free / 2;
    }
    m_layoutOffset = offset;
    rect.Top += offset;
    rect.Bottom += offset;
    if (!s_busy) {
        BusyScope busy;
        // Every pass starts from the label's font, so that the replay places each
        // piece where the measuring pass put it.
        Pass pass{rect, false, start};
        for (TLinkClick& run : m_links)
            layoutRun(run, pass);
    }
    rect.Top -= offset;
    rect.Bottom -= offset;
}

void TLinkLabel::buildRuns(const THyperParse& parser, Pass& pass) {
    TLinkClicks links;
    TLinkClick pending;
    // Storing keeps the address and target, so the runs of one link share
    // them; breaks and styles of a run without text wait for the next one.
    const auto store = [&] {
        if (pending.Text.isEmpty())
            return;
        links.push_back(pending);
        pending.Text.clear();
        pending.RectCount = 0;
        pending.LineBreaks = 0;
        pending.StylesOn = 0;
        pending.StylesOff = 0;
    };
    const auto style = [&](TFontStyle s, bool on) {
        store();
        (on ? pending.StylesOn : pending.StylesOff) |= s;
    };

    for (const THtmlInfo& item : parser.Items()) {
        if (item.IsTag()) {
            const std::string& name = item.Name();
            if (name == "A") {
                store();
                pending.URI = fromAnsi(item.ParamValue("href"));
                pending.Target = fromAnsi(item.ParamValue("target"));
                continue;
            }
            if (name == "/A") {
                store();
                pending.URI.clear();
                pending.Target.clear();
                continue;
            }
            if (name == "B" || name == "/B") {
                style(fsBold, name == "B");
                continue;
            }
            if (name == "I" || name == "/I") {
                style(fsItalic, name == "I");
                continue;
            }
            if (name == "U" || name == "/U") {
                style(fsUnderline, name == "U");
                continue;
            }
            if (name == "P") {
                // A new paragraph leaves an empty line, except at the very start.
                store();
                if (pass.y > 0)
                    ++pending.LineBreaks;
                if (pass.x > 0)
                    ++pending.LineBreaks;
                continue;
            }
            if (name == "/P" || name == "BR") {
                store();
                ++pending.LineBreaks;
                continue;
            }
            // Any other tag, a comment included, shows as its raw text.
        }
        if (item.Data().empty())
            continue;
        store();
        pending.Text = fromAnsi(item.Data());
        layoutRun(pending, pass);
    }
    if (m_autoSize && !m_lockWidth)
        pass.rect.Right = pass.rect.Left + pass.maxWidth;
    store();
    // Built aside and swapped in, so a pass re-entered while the tokenizer
    // yielded never leaves the runs of two passes in one list.
    m_links = std::move(links);
}

void TLinkLabel::layoutRun(TLinkClick& run, Pass& pass) {
    Canvas& canvas = pass.canvas;
    for (int i = 0; i < run.LineBreaks; ++i) {
        if (m_wordWrap) {
            pass.y += canvas.height();
            pass.x = 0;
        } else {
            pass.x += canvas.width(QStringLiteral(" "));
        }
    }
    canvas.style = (canvas.style | run.StylesOn) & ~run.StylesOff;

    // The link look belongs to the link run only.
    const TFontStyles savedStyle = canvas.style;
    const QColor savedColor = canvas.color;
    const bool linkLook = !run.URI.isEmpty() && isEnabled();
    if (linkLook) {
        if (m_underlineLinks)
            canvas.style |= fsUnderline;
        canvas.color = m_linkColor;
    }

    const QString& text = run.Text;
    const qsizetype n = text.size();
    qsizetype pos = 0;
    while (pos < n) {
        QString line;
        int h = 0;
        if (m_wordWrap) {
            const int full = pass.rect.Right - pass.rect.Left;
            const int avail = full - pass.x;
            for (;;) {
                const Word word = takeWord(text, pos);
                const QString candidate = line + word.text;
                const int w = canvas.width(candidate);
                h = canvas.height();
                if (w > 0 && w <= avail) {
                    line = candidate;
                    if (pos >= n)
                        break;
                    continue;
                }
                if (!line.isEmpty() || (w > avail && w <= full))
                    pos = word.nonSpace; // to the next line, without its leading space
                else
                    line = word.text; // wider than the whole rectangle: it overflows here
                break;
            }
        } else {
            while (pos < n)
                line += takeWord(text, pos).text;
        }
        if (!line.isEmpty())
            emitPiece(line, pos < n, run, pass);
        else if (pos < n && m_wordWrap) {
            // Not even the next word fits on the rest of this line.
            pass.y += h;
            pass.x = 0;
        }
    }

    if (linkLook) {
        canvas.style = savedStyle;
        canvas.color = savedColor;
    }
}

void TLinkLabel::emitPiece(QString line, bool breakAfter, TLinkClick& run, Pass& pass) {
    Canvas& canvas = pass.canvas;
    TRect& rect = pass.rect;
    if (pass.x == 0) {
        qsizetype k = 0;
        while (k < line.size() && line[k] == u' ')
            ++k;
        line.remove(0, k);
    }
    const Accelerator accel = m_showAccelChar ? findAccelerator(line) : Accelerator{line, -1};
    const int w = canvas.width(accel.display);
    const int h = canvas.height();

    if (pass.measuring) {
        if (m_autoSize) {
            if (m_wordWrap)
                rect.Bottom = std::max(rect.Bottom, rect.Top + pass.y + h);
            if (!m_lockWidth) {
                const int right = rect.Left + pass.x + w;
                int extra = 0;
                if (right > rect.Right)
                    rect.Right = right;
                else if (breakAfter && right < pass.startWidth)
                    extra = canvas.width(QStringLiteral(" "));
                pass.maxWidth = std::max(pass.maxWidth, pass.x + w + extra);
            }
        }
        const TRect piece = intersect(
            {rect.Left + pass.x, rect.Top + pass.y, rect.Left + pass.x + w, rect.Top + pass.y + h}, rect);
        if (!isEmpty(piece)) {
            // Three rectangles per run: the middle lines of a link over more
            // than three lines stretch the second one downwards.
            if (run.RectCount == 2 && breakAfter)
                run.Rects[1].Bottom = piece.Bottom;
            else if (run.RectCount < 3)
                run.Rects[static_cast<std::size_t>(run.RectCount++)] = piece;
        }
    } else if (canvas.painter &&
               (m_paintRect.isNull() ||
                m_paintRect.intersects(QRect(rect.Left + pass.x, rect.Top + pass.y, w, h)))) {
        // Pieces outside the region being painted are laid out but not drawn:
        // a long label in a scroll area repaints only what shows.
        QPainter& p = *canvas.painter;
        p.save();
        p.setClipRect(QRect(rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top));
        p.setPen(canvas.color);
        p.setFont(canvas.font());
        const int baseline = rect.Top + pass.y + canvas.metrics().ascent();
        int left = rect.Left + pass.x;
        if (accel.pos < 0) {
            p.drawText(QPoint(left, baseline), accel.display);
        } else {
            const QString before = accel.display.left(accel.pos);
            const QString key = accel.display.mid(accel.pos, 1);
            p.drawText(QPoint(left, baseline), before);
            left += canvas.width(before);
            const TFontStyles underlined = canvas.style | fsUnderline;
            p.setFont(canvas.font(underlined));
            p.drawText(QPoint(left, baseline), key);
            left += canvas.metrics(underlined).horizontalAdvance(key);
            p.setFont(canvas.font());
            p.drawText(QPoint(left, baseline), accel.display.mid(accel.pos + 1));
        }
        p.restore();
    }

    if (breakAfter && m_wordWrap) {
        pass.y += h;
        pass.x = 0;
    } else {
        pass.x += w;
    }
}

void TLinkLabel::paintEvent(QPaintEvent* event) {
    // QLabel::setText through a QLabel pointer, or a font set behind our back.
    if (!m_measured || text() != m_measuredCaption || font() != m_measuredFont)
        AdjustBounds();
    QPainter painter(this);
    drawFrame(&painter);
    TRect r{0, 0, width(), height()};
    m_paintRect = event->rect();
    DoDrawText(r, dfExpandTabs | (m_wordWrap ? dfWordBreak : 0u), &painter);
    m_paintRect = QRect();
    if (FocusedLink() >= 0) {
        // The focus mark: a dotted frame around each piece of the link.
        painter.setPen(QPen(palette().color(foregroundRole()), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        const auto [first, end] = linkRuns(m_focusLink);
        for (int i = first; i < end; ++i) {
            const TLinkClick& run = m_links[static_cast<std::size_t>(i)];
            for (int k = 0; k < run.RectCount; ++k) {
                const TRect& t = run.Rects[static_cast<std::size_t>(k)];
                const QRect piece(t.Left, t.Top + m_layoutOffset, t.Right - t.Left, t.Bottom - t.Top);
                painter.drawRect(piece.adjusted(0, 0, -1, -1).intersected(rect().adjusted(0, 0, -1, -1)));
            }
        }
    }
}

int TLinkLabel::hitTest(QPoint point) const {
    // The runs keep the places they were measured at; the text was drawn
    // Layout's offset lower, and a click must hit what it shows.
    point.ry() -= m_layoutOffset;
    for (std::size_t i = 0; i < m_links.size(); ++i) {
        const TLinkClick& run = m_links[i];
        if (run.URI.isEmpty())
            continue;
        for (int k = 0; k < run.RectCount; ++k) {
            const TRect& r = run.Rects[static_cast<std::size_t>(k)];
            if (r.Left <= point.x() && point.x() <= r.Right && r.Top <= point.y() && point.y() <= r.Bottom)
                return static_cast<int>(i);
        }
    }
    return -1;
}

bool TLinkLabel::cursorIsLink() const {
    const Qt::CursorShape current = testAttribute(Qt::WA_SetCursor) ? cursor().shape() : crDefault;
    return current == m_linkCursor;
}

void TLinkLabel::resetHover() {
    m_hoverIndex = -1;
    m_downIndex = -1;
    unsetCursor();
}

QString TLinkLabel::LinkText(int index) const {
    if (!validIndex(index))
        return {};
    const QString& uri = m_links[static_cast<std::size_t>(index)].URI;
    QString text = m_links[static_cast<std::size_t>(index)].Text;
    for (int i = index - 1; i >= 0 && m_links[static_cast<std::size_t>(i)].URI == uri; --i)
        text.prepend(m_links[static_cast<std::size_t>(i)].Text);
    for (int i = index + 1; validIndex(i) && m_links[static_cast<std::size_t>(i)].URI == uri; ++i)
        text += m_links[static_cast<std::size_t>(i)].Text;
    return text;
}

void TLinkLabel::mouseMoveEvent(QMouseEvent* event) {
    QLabel::mouseMoveEvent(event);
    const int hit = hitTest(event->position().toPoint());
    bool changed = false;
    if (hit >= 0) {
        changed = hit != m_hoverIndex;
        m_hoverIndex = hit;
        setCursor(m_linkCursor);
    } else if (validIndex(m_hoverIndex)) {
        changed = true;
        resetHover();
    }
    if (!changed || !OnLinkHover)
        return;
    if (hit >= 0) {
        const TLinkClick run = m_links[static_cast<std::size_t>(hit)];
        OnLinkHover(this, run.URI, LinkText(hit), run.Target);
    } else {
        OnLinkHover(this, QString(), QString(), QString());
    }
}

void TLinkLabel::mousePressEvent(QMouseEvent* event) {
    QLabel::mousePressEvent(event);
    m_downIndex = cursorIsLink() ? m_hoverIndex : -1;
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (!validIndex(m_hoverIndex) || !OnLinkClick || !cursorIsLink() || m_downIndex != m_hoverIndex)
        return;
    // Copies: the handler may change the caption and so the runs.
    const TLinkClick run = m_links[static_cast<std::size_t>(m_hoverIndex)];
    OnLinkClick(this, run.URI, LinkText(m_hoverIndex), run.Target);
}

void TLinkLabel::leaveEvent(QEvent* event) {
    QLabel::leaveEvent(event);
    if (!validIndex(m_hoverIndex))
        return;
    resetHover();
    if (OnLinkHover)
        OnLinkHover(this, QString(), QString(), QString());
}

void TLinkLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    switch (event->type()) {
    case QEvent::FontChange:
        AdjustBounds();
        break;
    case QEvent::EnabledChange:
    case QEvent::PaletteChange:
        update();
        break;
    default:
        break;
    }
}

bool TLinkLabel::DialogChar(QChar key) {
    if (!isEnabled() || !isVisible() || !parentWidget() || !parentWidget()->isVisible() || !m_showAccelChar)
        return false;
    for (const TLinkClick& run : m_links) {
        const QChar accel = hotkey(run.Text);
        if (accel.isNull() || accel.toUpper() != key.toUpper())
            continue;
        // The first run with this key decides.
        if (!run.URI.isEmpty()) {
            if (!OnLinkClick)
                return false;
            const TLinkClick copy = run;
            OnLinkClick(this, copy.URI, copy.Text, copy.Target);
            return true;
        }
        if (m_focusControl && m_focusControl->isEnabled() && m_focusControl->isVisible() &&
            m_focusControl->focusPolicy() != Qt::NoFocus) {
            m_focusControl->setFocus(Qt::ShortcutFocusReason);
            return true;
        }
        return false;
    }
    return false;
}

} // namespace orveld
