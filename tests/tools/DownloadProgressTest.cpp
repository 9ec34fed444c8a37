// quorvtool upgrade's download progress: a bar redrawn in place on a terminal,
// plain lines elsewhere.

#include "DownloadProgress.h"

#include <gtest/gtest.h>

#include <sstream>

using quorvtool::DownloadProgress;
using namespace std::chrono_literals;

namespace {

struct FakeClock {
    std::chrono::steady_clock::time_point now{};
    DownloadProgress::Clock function() {
        return [this] { return now; };
    }
};

TEST(DownloadProgress, TheBarLine) {
    const struct {
        std::int64_t received, total;
        double seconds;
        const char* line;
    } cases[] = {
        {0, 2621440, 0, "[--------------------]   0%  0 bytes of 2.5 MB"},
        {1258292, 2621440, 4, "[#########-----------]  48%  1.2 MB of 2.5 MB  307 KB/s  0:04 left"},
        {2621440, 2621440, 8, "[####################] 100%  2.5 MB of 2.5 MB  320 KB/s"},
        {512, 0, 1, "512 bytes  512 bytes/s"}, // no length announced: no bar, no time left
        {10 * 1024, 4LL * 1024 * 1024 * 1024, 10,
         "[--------------------]   0%  10 KB of 4.0 GB  1 KB/s  1165:04:54 left"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DownloadProgress::barLine(c.received, c.total, c.seconds), c.line);
}

TEST(DownloadProgress, OnATerminalOneLineIsRedrawnAtMostTenTimesASecond) {
    std::ostringstream out;
    FakeClock clock;
    {
        DownloadProgress progress(out, true, clock.function());
        progress.update(0, 1000);
        clock.now += 10ms;
        progress.update(100, 1000); // too soon: not drawn
        clock.now += 990ms;
        progress.update(500, 1000);
        clock.now += 1s;
        progress.update(1000, 1000);
        progress.finish();
    }
    const std::string text = out.str();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 4) << text;
    EXPECT_EQ(text.find("10%"), std::string::npos) << text;
    EXPECT_NE(text.find("\r  [##########----------]  50%  500 bytes of 1000 bytes  500 bytes/s  0:01 left"),
              std::string::npos)
        << text;
    EXPECT_TRUE(text.ends_with("100%  1000 bytes of 1000 bytes  500 bytes/s\n")) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << "one line, ended once";
}

TEST(DownloadProgress, AShorterLineBlanksWhatTheLongerOneLeft) {
    std::ostringstream out;
    FakeClock clock;
    DownloadProgress progress(out, true, clock.function());
    progress.update(0, 10 * 1024 * 1024);
    clock.now += 1s;
    progress.update(5 * 1024 * 1024, 10 * 1024 * 1024); // with rate and time left
    clock.now += 1s;
    progress.update(10 * 1024 * 1024, 10 * 1024 * 1024); // no time left: shorter
    const std::string text = out.str();
    const auto last = text.rfind('\r');
    const auto previous = text.rfind('\r', last - 1);
    EXPECT_EQ(text.size() - last, last - previous) << "the same width: '" << text << "'";
}

TEST(DownloadProgress, ElsewherePlainLinesEveryTenPercent) {
    std::ostringstream out;
    DownloadProgress progress(out, false);
    for (std::int64_t n = 0; n <= 1000; n += 50)
        progress.update(n, 1000);
    progress.update(300, 0); // no length: nothing to say
    progress.finish();
    EXPECT_EQ(out.str(), "  downloading: 10%\n  downloading: 20%\n  downloading: 30%\n  downloading: 40%\n"
                         "  downloading: 50%\n  downloading: 60%\n  downloading: 70%\n  downloading: 80%\n"
                         "  downloading: 90%\n  downloading: 100%\n");
}

} // namespace
