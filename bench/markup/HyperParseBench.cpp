// Tokenizing must stay linear in the input, entities included: a text with an
// entity every ten characters should cost at most a small constant factor more
// than the same amount of plain text.

#include "HyperParse.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

// Ten characters per unit, so that the entity variant has one entity every ten
// characters of input.
std::string repeatTo(std::size_t size, std::string_view unit) {
    std::string text;
    text.reserve(size + unit.size());
    while (text.size() < size)
        text += unit;
    text.resize(size);
    return text;
}

void tokenize(benchmark::State& state, std::string_view unit) {
    const std::string text = repeatTo(static_cast<std::size_t>(state.range(0)), unit);
    for (auto _ : state) {
        orveld::THyperParse parser;
        parser.Parse(text);
        benchmark::DoNotOptimize(parser.Count());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_PlainText(benchmark::State& state) {
    tokenize(state, "word text ");
}
void BM_EntityEveryTenChars(benchmark::State& state) {
    tokenize(state, "wo&amp;rd ");
}
void BM_NumericEntityEveryTenChars(benchmark::State& state) {
    tokenize(state, "wor&#65;d ");
}
// Release notes as the index files carry them: short runs between tags.
void BM_ReleaseNotes(benchmark::State& state) {
    tokenize(state, "<p>Fixed <b>crash</b> in <a href=\"http://x.org/n.htm\">notes</a> &amp; more.</p>\r\n");
}

// The two 1 MB texts timed alternately in one loop, so that a busy machine
// slows both alike; "ratio" is the entity text's time over the plain text's.
void BM_EntityOverPlainRatio(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const std::string plain = repeatTo(size, "word text ");
    const std::string entities = repeatTo(size, "wo&amp;rd ");
    using Clock = std::chrono::steady_clock;
    Clock::duration plainTime{}, entityTime{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        {
            orveld::THyperParse parser;
            parser.Parse(plain);
            benchmark::DoNotOptimize(parser.Count());
        }
        auto t1 = Clock::now();
        {
            orveld::THyperParse parser;
            parser.Parse(entities);
            benchmark::DoNotOptimize(parser.Count());
        }
        auto t2 = Clock::now();
        plainTime += t1 - t0;
        entityTime += t2 - t1;
    }
    state.counters["ratio"] =
        std::chrono::duration<double>(entityTime) / std::chrono::duration<double>(plainTime);
}

constexpr std::int64_t kB = 1024;

} // namespace

BENCHMARK(BM_PlainText)->Arg(10 * kB)->Arg(100 * kB)->Arg(1024 * kB);
BENCHMARK(BM_EntityEveryTenChars)->Arg(10 * kB)->Arg(100 * kB)->Arg(1024 * kB);
BENCHMARK(BM_NumericEntityEveryTenChars)->Arg(10 * kB)->Arg(100 * kB)->Arg(1024 * kB);
BENCHMARK(BM_ReleaseNotes)->Arg(10 * kB)->Arg(100 * kB)->Arg(1024 * kB);
BENCHMARK(BM_EntityOverPlainRatio)->Arg(1024 * kB);
