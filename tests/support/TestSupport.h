#pragma once

// Helpers every test program shares. Each test runs in a fresh temporary folder
// that also holds its registry store (ORVELD_REGISTRY), its XDG folders, HOME and
// TMPDIR, so tests never touch the user's files or each other's.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testsupport {

// The current test's private folder (removed after the test unless
// ORVELD_KEEP_TEST_FILES is set).
const std::string& testDir();
// The current test's registry store file.
std::string registryPath();

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

struct ProcessResult {
    int exitCode = -1; // -1 when killed by a signal
    std::string out;
    std::string err;
};

// Runs a program with an argument list (no shell), feeding `input` on stdin.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input = {});

// Installs the per-test environment; called by the test mains.
void installTestEnvironment();

} // namespace testsupport
