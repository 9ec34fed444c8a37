#pragma once

// quorvtool upgrade --auto: the unattended run of the daily timer. It checks the
// products the user set to update automatically and installs what it finds,
// one after another as upgrade --all does, when the moment suits: not a product
// that runs, nothing on a metered connection or on a battery below
// LowBatteryPercent (unless allowed). Each install is one line on stderr (the
// service's journal) and "LastAutoUpdate" in its entry; the desktop is told in
// one notification what was installed, and once of each install that failed.

#include <string>

namespace quorvtool {

inline constexpr double LowBatteryPercent = 20;

struct AutoUpgradeOptions {
    bool run = false;
    bool allowMetered = false;
    bool allowBattery = false;
};

// Why the run would wait for another day (a metered connection, a low
// battery, unless allowed), or "" when the moment suits; asks the system bus.
std::string AutoUpgradePostponement(const AutoUpgradeOptions& options);

// Runs it; the exit code as upgrade's (1 when a check or an install failed).
int UpgradeAutomatically(const AutoUpgradeOptions& options, int waitSeconds, int timeoutSeconds);

} // namespace quorvtool
