// A store survives its writer being killed at any moment: a writer process is
// started again and again on one store file and killed with SIGKILL at a
// random moment inside its writes. After every kill the store must open, pass
// SQLite's integrity check and hold every write the writer saw return, and a
// write caught in flight must be there whole or not at all.

#include "RegistryCrashOps.h"
#include "TestSupport.h"
#include "UserRegistry.h"

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <map>
#include <optional>
#include <poll.h>
#include <random>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace crashtest;
using orveld::RegType;
using orveld::UserRegistry;

namespace {

constexpr int Runs = 200;

struct Stored {
    RegType type;
    std::string data;
    bool operator==(const Stored&) const = default;
};
using ValueId = std::pair<std::string, std::string>; // key, value name (as written)
using Expected = std::map<ValueId, std::optional<Stored>>;

std::string dword(std::uint32_t v) {
    std::string s(4, '\0');
    for (int k = 0; k < 4; ++k)
        s[static_cast<std::size_t>(k)] = static_cast<char>(v >> (8 * k) & 0xff);
    return s;
}

std::optional<Stored> actual(UserRegistry& reg, const ValueId& id) {
    const auto v = reg.readValue(id.first, id.second);
    if (!v)
        return std::nullopt;
    return Stored{v->type, v->data};
}

// A writer process whose standard output is a pipe of acknowledgements.
class Writer {
public:
    Writer(const std::string& path, int run) {
        int fds[2];
        if (::pipe(fds) != 0)
            throw std::runtime_error("pipe failed");
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(fds[1], 1);
            ::close(fds[0]);
            ::close(fds[1]);
            const std::string runText = std::to_string(run);
            ::execl(REGISTRY_CRASH_WRITER_PATH, REGISTRY_CRASH_WRITER_PATH, path.c_str(), runText.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        m_fd = fds[0];
    }
    ~Writer() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_fd);
    }

    // Reads acknowledgements until `count` have come, the pipe ends or the
    // deadline passes. Returns false only on the deadline.
    bool waitForAcks(std::size_t count, std::chrono::steady_clock::time_point deadline) {
        while (m_acks.size() < count && !m_eof) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) > 0)
                readSome();
        }
        return true;
    }

    // Kills the writer and reads what it acknowledged before. Returns the wait status.
    int kill() {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
        while (!m_eof)
            readSome();
        return status;
    }

    const std::vector<int>& acks() const { return m_acks; }

private:
    void readSome() {
        char buf[4096];
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            return;
        if (n <= 0) {
            m_eof = true;
            return;
        }
        m_pending.append(buf, static_cast<std::size_t>(n));
        for (std::size_t nl; (nl = m_pending.find('\n')) != std::string::npos;) {
            m_acks.push_back(std::stoi(m_pending.substr(0, nl)));
            m_pending.erase(0, nl + 1);
        }
    }

    pid_t m_pid = -1;
    int m_fd = -1;
    bool m_eof = false;
    std::string m_pending;
    std::vector<int> m_acks;
};

std::string integrityCheck(const std::string& path) {
    sqlite3* db = nullptr;
    std::string result;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        result = std::string("cannot open: ") + sqlite3_errmsg(db);
    } else {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) != SQLITE_OK) {
            result = std::string("cannot check: ") + sqlite3_errmsg(db);
        } else {
            while (sqlite3_step(st) == SQLITE_ROW)
                result += reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            sqlite3_finalize(st);
        }
    }
    sqlite3_close(db);
    return result;
}

// What operation i of run does to the expected state once it is known to be done.
void apply(Expected& expected, double& date, int run, int i) {
    const std::string key = runKey(run);
    switch (opOf(i)) {
    case Op::String:
        expected[{key, stringName(i)}] = Stored{orveld::REG_SZ, payload(run, i)};
        break;
    case Op::Pair:
        expected[{key, dwordName(i)}] = Stored{orveld::REG_DWORD, dword(static_cast<std::uint32_t>(i))};
        expected[{key, binaryName(i)}] = Stored{orveld::REG_BINARY, payload(run, i)};
        break;
    case Op::LaterDate:
        date = std::max(date, dateOf(run, i));
        break;
    case Op::Delete:
        expected[{key, stringName(deletedBy(i))}] = std::nullopt;
        break;
    }
}

// The operation that may have been running at the kill: it is there whole or
// not at all. Returns whether it was there.
bool observeInFlight(UserRegistry& reg, Expected& expected, double& date, int run, int i) {
    Expected after = expected;
    double dateAfter = date;
    apply(after, dateAfter, run, i);
    bool done = true;
    bool undone = true;
    for (const auto& [id, want] : after) {
        if (id.first != runKey(run))
            continue;
        const auto got = actual(reg, id);
        const auto before = expected.contains(id) ? expected.at(id) : std::nullopt;
        done = done && got == want;
        undone = undone && got == before;
    }
    if (opOf(i) == Op::LaterDate) {
        const double got = reg.readDate(SharedKey, DateName);
        done = done && got == dateAfter;
        undone = undone && got == date;
    }
    EXPECT_TRUE(done || undone) << "run " << run << ": operation " << i << " is there in part";
    if (done) {
        expected = std::move(after);
        date = dateAfter;
    }
    return done && !undone;
}

void checkAll(UserRegistry& reg, const Expected& expected, double date, int upToRun) {
    for (const auto& [id, want] : expected)
        EXPECT_EQ(actual(reg, id), want) << id.first << " " << id.second;
    if (date > 0) {
        EXPECT_EQ(reg.readDate(SharedKey, DateName), date);
    }
    // Nothing was written that no operation wrote.
    for (int run = 0; run <= upToRun; ++run) {
        if (!reg.keyExists(runKey(run)))
            continue;
        for (const auto& v : reg.values(runKey(run))) {
            const auto it = expected.find({runKey(run), v.name});
            EXPECT_TRUE(it != expected.end() && it->second) << "unexpected " << runKey(run) << " " << v.name;
        }
    }
}

TEST(UserRegistryCrash, KilledWritersLoseNothingAcknowledged) {
    const std::string path = testsupport::registryPath();
    const auto seed = static_cast<std::uint32_t>(std::random_device{}());
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);

    Expected expected;
    double date = 0;
    int killedInsideWrites = 0;
    int inFlightDone = 0;
    std::size_t acknowledged = 0;
    for (int run = 0; run < Runs && !testing::Test::HasFailure(); ++run) {
        // Kill after a random number of acknowledged writes and a random part
        // of a millisecond or two more: anywhere in opening, writing, committing.
        const std::size_t waitFor = std::uniform_int_distribution<std::size_t>(0, 24)(random);
        const auto extra = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 2500)(random));
        Writer writer(path, run);
        ASSERT_TRUE(writer.waitForAcks(waitFor, std::chrono::steady_clock::now() + std::chrono::seconds(120)))
            << "run " << run << ": the writer acknowledged too little in two minutes";
        std::this_thread::sleep_for(extra);
        const int status = writer.kill();
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "run " << run << ": the writer ended by itself, status " << status;

        const std::vector<int>& acks = writer.acks();
        for (std::size_t k = 0; k < acks.size(); ++k)
            ASSERT_EQ(acks[k], static_cast<int>(k));
        acknowledged += acks.size();
        if (!acks.empty())
            ++killedInsideWrites;

        // Opened as a program opens it (which creates it when the kill came
        // before the writer did), then checked page by page.
        UserRegistry reg(path);
        ASSERT_EQ(integrityCheck(path), "ok") << "run " << run;
        for (int i = 0; i < static_cast<int>(acks.size()); ++i)
            apply(expected, date, run, i);
        if (observeInFlight(reg, expected, date, run, static_cast<int>(acks.size())))
            ++inFlightDone;
        checkAll(reg, expected, date, run);
    }
    std::printf("%d writers killed, %d of them after acknowledged writes; %zu writes acknowledged, all "
                "kept; %d writes done but not yet acknowledged at the kill\n",
                Runs, killedInsideWrites, acknowledged, inFlightDone);
    RecordProperty("kills", Runs);
    RecordProperty("acknowledged", static_cast<int>(acknowledged));
}

} // namespace
