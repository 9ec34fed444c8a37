#include "ExitSignals.h"

#include <QLoggingCategory>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace orveld {

namespace {

Q_LOGGING_CATEGORY(lcSignals, "orveld.signals")

constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP};

// Kept for the process: a handler may still run while an object goes away.
int s_pipe[2] = {-1, -1};

void onSignal(int signal) {
    const int saved = errno;
    const unsigned char n = static_cast<unsigned char>(signal);
    [[maybe_unused]] const auto written = ::write(s_pipe[1], &n, 1);
    errno = saved;
}

void setHandler(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (const int signal : Signals)
        ::sigaction(signal, &action, nullptr);
}

} // namespace

ExitSignals::ExitSignals(std::function<void(int)> onSignal) : m_onSignal(std::move(onSignal)) {
    if (s_pipe[0] < 0 && ::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        // The signals keep their default: they end the process.
        qCWarning(lcSignals) << "Cannot make the signal pipe:" << std::strerror(errno);
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(s_pipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] {
        unsigned char n = 0;
        while (::read(s_pipe[0], &n, 1) == 1) {
            if (m_received)
                continue; // a second Ctrl+C while the first is handled
            m_received = n;
            if (m_onSignal)
                m_onSignal(n);
        }
    });
    setHandler(orveld::onSignal);
}

ExitSignals::~ExitSignals() {
    if (m_notifier)
        setHandler(SIG_DFL);
}

} // namespace orveld
