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

// A setup script that takes a moment and then, as an installed product's setup
// does, registers `version` in the catalog entry `entryKey` through quorvtool.
std::string versionWriterScript(const std::string& quorvtool, const std::string& entryKey,
                                const std::string& version);

// Damages a store file the way a failing disk does: the root page of `table`
// (a table or index of the store, such as "vals") is overwritten with garbage.
// The store must be closed.
void damageStoreTable(const std::string& storePath, const std::string& table);

// Another process (the sqlite3 shell) that holds the write lock of a store for
// the object's lifetime, as an application in the middle of a write does.
class StoreWriteLock {
public:
    explicit StoreWriteLock(const std::string& storePath);
    ~StoreWriteLock();
    StoreWriteLock(const StoreWriteLock&) = delete;
    StoreWriteLock& operator=(const StoreWriteLock&) = delete;

private:
    int m_pid = -1;
    int m_input = -1;
};

// Installs the per-test environment; called by the test mains.
void installTestEnvironment();

} // namespace testsupport
