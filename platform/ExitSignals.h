#pragma once

// ExitSignals: SIGINT, SIGTERM and SIGHUP reach the program through its event
// loop, so that a run in progress ends the way a Cancel ends it (its partial
// download deleted, its lock freed) instead of the process vanishing mid-way.
//
// While an object lives, the signals no longer end the process: the handler
// only writes the signal's number to a pipe, and the event loop (any nested one
// too) calls `onSignal` with it. The destructor gives the signals their default
// back. One object at a time per process; GUI thread only.

#include <functional>
#include <memory>

class QSocketNotifier;

namespace orveld {

class ExitSignals {
public:
    explicit ExitSignals(std::function<void(int signal)> onSignal);
    ~ExitSignals();
    ExitSignals(const ExitSignals&) = delete;
    ExitSignals& operator=(const ExitSignals&) = delete;

    // The first signal that came, 0 before any.
    int Received() const { return m_received; }
    // The exit code shells expect after it: 128 + the signal, else `code`.
    int ExitCode(int code) const { return m_received ? 128 + m_received : code; }

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::function<void(int)> m_onSignal;
    int m_received = 0;
};

} // namespace orveld
