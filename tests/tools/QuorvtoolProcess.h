#pragma once

// quorvtool run as a real process, the way the tools' tests drive it.

#include "TestSupport.h"

#include <string>
#include <vector>

inline testsupport::ProcessResult tool(std::vector<std::string> args) {
    args.insert(args.begin(), QUORVTOOL_PATH);
    return testsupport::runProcess(args);
}
