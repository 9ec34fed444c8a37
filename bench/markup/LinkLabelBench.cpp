// The measuring pass must cost in proportion to the caption, and a repaint,
// which replays the stored runs, must not tokenize or measure words at all.

#include "LinkLabel.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "bench_linklabel";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = [] {
        if (!std::getenv("QT_QPA_PLATFORM"))
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    return *instance;
}

// Release notes as an index file carries them.
QString releaseNotes(qsizetype size) {
    const QString unit = QStringLiteral(
        "<p><b>Version 2.1.0.340</b><br>Fixed a <a href=\"http://example.org/bugs/17\">crash</a> when the "
        "list of "
        "products was long &amp; the notes held <i>many</i> links. Faster checks on slow lines.</p>");
    QString text;
    while (text.size() < size)
        text += unit;
    text.truncate(size);
    return text;
}

void label(orveld::TLinkLabel& l, qsizetype size) {
    l.setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    l.SetWordWrap(true);
    l.SetLockWidth(true);
    l.resize(400, 20);
    l.SetCaption(releaseNotes(size));
}

void BM_MeasuringPass(benchmark::State& state) {
    app();
    orveld::TLinkLabel l;
    label(l, state.range(0));
    for (auto _ : state)
        l.AdjustBounds();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    state.counters["runs"] = static_cast<double>(l.Links().size());
}

void BM_Repaint(benchmark::State& state) {
    app();
    orveld::TLinkLabel l;
    label(l, state.range(0));
    QImage image(l.size(), QImage::Format_ARGB32_Premultiplied);
    l.render(&image); // the first paint at this width measures
    for (auto _ : state)
        l.render(&image);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// The label in a scroll area: only the top 300 pixels show.
void BM_RepaintVisiblePart(benchmark::State& state) {
    app();
    orveld::TLinkLabel l;
    label(l, state.range(0));
    QImage image(l.size(), QImage::Format_ARGB32_Premultiplied);
    const QRegion visible(0, 0, l.width(), 300);
    l.render(&image, QPoint(), visible);
    for (auto _ : state)
        l.render(&image, QPoint(), visible);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

} // namespace

BENCHMARK(BM_MeasuringPass)->Arg(1 << 10)->Arg(10 << 10)->Arg(100 << 10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Repaint)->Arg(1 << 10)->Arg(10 << 10)->Arg(100 << 10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RepaintVisiblePart)->Arg(1 << 10)->Arg(10 << 10)->Arg(100 << 10)->Unit(benchmark::kMicrosecond);
