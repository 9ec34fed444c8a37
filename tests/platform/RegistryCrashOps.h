#pragma once

// The writes of the crash test: operation i of writer run r, shared by the
// writer process and the test that checks what survived its kill.

#include <cstddef>
#include <string>

namespace crashtest {

inline std::string runKey(int run) {
    return "Software\\Crash\\Run" + std::to_string(run);
}
inline const char* const SharedKey = "Software\\Crash";
inline const char* const DateName = "LastCheck";

enum class Op { String, Pair, LaterDate, Delete };

inline Op opOf(int i) {
    return static_cast<Op>(i % 4);
}

// Value names of operation i: the string, the pair (a DWORD and a binary
// written in one transaction) and the string that Delete removes again.
inline std::string stringName(int i) {
    return "S" + std::to_string(i);
}
inline std::string dwordName(int i) {
    return "D" + std::to_string(i);
}
inline std::string binaryName(int i) {
    return "B" + std::to_string(i);
}
inline int deletedBy(int i) {
    return i - 3; // the Delete at i removes the String of i - 3
}

inline double dateOf(int run, int i) {
    return run * 100000.0 + i + 0.5;
}

// Up to about 6 KB, so that some values span several database pages.
inline std::string payload(int run, int i) {
    const std::size_t size = static_cast<std::size_t>(i * 397 + run * 31) % 6000 + 1;
    std::string s(size, '\0');
    for (std::size_t k = 0; k < size; ++k)
        s[k] = static_cast<char>(
            33 + (k * 7 + static_cast<std::size_t>(i) * 13 + static_cast<std::size_t>(run)) % 90);
    return s;
}

} // namespace crashtest
