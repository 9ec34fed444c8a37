#include "UserRegistry.h"

#include "AsciiText.h"
#include "FileSystem.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

namespace orveld {

namespace {

constexpr std::int64_t kRootId = 0;

std::atomic<int> g_defaultBusyTimeoutMs{10000};

std::string inQuotes(std::string_view s) {
    return "'" + std::string(s) + "'";
}

std::uint32_t readBigEndian(const unsigned char* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

const char* fileKind(mode_t mode) {
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

// SQLite would make a folder of a path ending in '/', hang on a named pipe and
// create "-journal" files next to a device, so only regular files (or nothing
// yet) are accepted, before anything is opened or created.
void checkStorePath(const std::string& path) {
    if (path.back() == '/')
        throw RegistryError("Registry store " + inQuotes(path) + " names a folder, not a file");
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            throw RegistryError("Registry store " + inQuotes(path) + " is " + fileKind(st.st_mode) +
                                ", not a regular file");
        return;
    }
    if (errno == ENOENT && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        throw RegistryError("Registry store " + inQuotes(path) + " is a symbolic link to a missing file");
}

// Why the store at `path` (an existing file) cannot be written, or "" when it can.
// Asked before opening, so that a store nobody can write is read without SQLite
// creating side files that would later block writers (a read-only "-shm" made
// after a read-only store file).
std::string writeRefusal(const std::string& path) {
    struct statvfs vfs {};
    if (::statvfs(path.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY))
        return "it lies on a read-only file system";
    if (::access(path.c_str(), W_OK) != 0)
        return errno == EROFS ? "it lies on a read-only file system" : "the file is read-only";
    // Writers create the "-wal" and "-shm" files next to the store.
    std::error_code ec;
    auto dir = std::filesystem::path(path).parent_path();
    if (dir.empty())
        dir = ".";
    if (::access(dir.c_str(), W_OK) != 0 &&
        !(std::filesystem::exists(path + "-wal", ec) && std::filesystem::exists(path + "-shm", ec)))
        return "its folder is read-only";
    return {};
}

// The refusal behind a failed first read of a store opened for writing: SQLite
// needs to create and grow the "-shm" index even to read, which a full disk or a
// read-only file system refuses. "" when the failure has another cause.
std::string refusalBehind(int code, int systemError) {
    const int primary = code & 0xff;
    if (primary == SQLITE_FULL || systemError == ENOSPC || systemError == EDQUOT)
        return "the disk is full";
    if (primary != SQLITE_IOERR && primary != SQLITE_CANTOPEN && primary != SQLITE_READONLY)
        return {};
    switch (systemError) {
    case EROFS:
        return "it lies on a read-only file system";
    case EFBIG:
        return "the file size limit is reached";
    case EACCES:
    case EPERM:
        return "the file system refuses writes (" + std::string(std::strerror(systemError)) + ")";
    default:
        return {};
    }
}

// A file: URI for SQLite; everything but plain path characters is escaped.
std::string fileUri(const std::string& path) {
    static const char digits[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (char c : path) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || c == '/' ||
            c == '.' || c == '-' || c == '_' || c == '~') {
            uri += c;
        } else {
            uri += '%';
            uri += digits[b >> 4];
            uri += digits[b & 15];
        }
    }
    return uri;
}

// Refuses files that SQLite would treat as empty or damaged in a way that a later
// write could make worse: anything that is not an SQLite file, and a database
// shorter than its header says (a truncated copy), unless a WAL may hold the rest.
// A descriptor for reading a store's header that is never closed. Closing any
// descriptor of a file drops every POSIX lock this process holds on it, so a
// header read through a descriptor of its own would silently unlock the other
// open connections of this process to the same store; other processes could
// then checkpoint and delete the "-wal" beneath them. One descriptor per file
// (device and inode) for the life of the process; -1 when it cannot be opened.
int headerDescriptor(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return -1;
    static std::mutex mutex;
    static std::map<std::pair<dev_t, ino_t>, int> descriptors;
    const std::lock_guard lock(mutex);
    const auto id = std::make_pair(st.st_dev, st.st_ino);
    if (const auto it = descriptors.find(id); it != descriptors.end())
        return it->second;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0)
        descriptors.emplace(id, fd);
    return fd;
}

void checkExistingFile(const std::string& path) {
    const int fd = headerDescriptor(path);
    if (fd < 0)
        return; // permissions etc. are reported by SQLite itself
    unsigned char header[100];
    ssize_t got = 0;
    while (got < static_cast<ssize_t>(sizeof header)) {
        const ssize_t n = ::pread(fd, header + got, sizeof header - static_cast<std::size_t>(got), got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    if (got == 0)
        return; // an empty file is an empty store
    if (got < 100 || std::memcmp(header, "SQLite format 3", 16) != 0)
        throw RegistryError("Registry store " + inQuotes(path) + " is not a registry database");
    std::uint32_t pageSize = readBigEndian(header + 16, 2);
    if (pageSize == 1)
        pageSize = 65536;
    const std::uint32_t changeCounter = readBigEndian(header + 24, 4);
    const std::uint32_t pageCount = readBigEndian(header + 28, 4);
    const std::uint32_t validFor = readBigEndian(header + 92, 4);
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || pageSize < 512)
        throw RegistryError("Registry store " + inQuotes(path) + " is damaged");
    const bool walPresent = std::filesystem::exists(path + "-wal", ec);
    if (validFor == changeCounter && !walPresent && static_cast<std::uint64_t>(pageCount) * pageSize > size)
        throw RegistryError("Registry store " + inQuotes(path) + " is truncated");
}

void createPrivateFile(const std::string& path) {
    std::error_code ec;
    const auto parent = std::filesystem::path(path).parent_path();
    if (!parent.empty() && !std::filesystem::exists(parent, ec)) {
        std::filesystem::create_directories(parent, ec);
        if (!ec)
            std::filesystem::permissions(parent, std::filesystem::perms::owner_all, ec);
    }
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    if (errno == EEXIST)
        return;
    throw RegistryError("Cannot create registry store " + inQuotes(path) + ": " + std::strerror(errno));
}

int compareUpperCase(void*, int lenA, const void* a, int lenB, const void* b) {
    const auto* pa = static_cast<const unsigned char*>(a);
    const auto* pb = static_cast<const unsigned char*>(b);
    const int n = lenA < lenB ? lenA : lenB;
    for (int i = 0; i < n; ++i) {
        const int ca = pa[i] >= 'a' && pa[i] <= 'z' ? pa[i] - 32 : pa[i];
        const int cb = pb[i] >= 'a' && pb[i] <= 'z' ? pb[i] - 32 : pb[i];
        if (ca != cb)
            return ca - cb;
    }
    return lenA - lenB;
}

} // namespace

const char* regTypeName(RegType type) {
    switch (type) {
    case REG_SZ:
        return "REG_SZ";
    case REG_EXPAND_SZ:
        return "REG_EXPAND_SZ";
    case REG_BINARY:
        return "REG_BINARY";
    case REG_DWORD:
        return "REG_DWORD";
    default:
        return "REG_NONE";
    }
}

std::string subKey(std::string_view parent, std::string_view name) {
    std::string key(parent);
    key += '\\';
    key += name;
    return key;
}

RegType regTypeFromName(std::string_view name) {
    for (RegType t : {REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD})
        if (lowerAscii(name) == lowerAscii(regTypeName(t)))
            return t;
    return REG_NONE;
}

std::uint32_t RegValue::dword() const {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4 && i < data.size(); ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])) << (8 * i);
    return v;
}

std::optional<double> RegValue::date() const {
    if (type != REG_BINARY || data.size() != 8)
        return std::nullopt;
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < 8; ++i)
        bits |= static_cast<std::uint64_t>(static_cast<unsigned char>(data[i])) << (8 * i);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

std::vector<std::string> splitKeyPath(std::string_view key) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= key.size()) {
        std::size_t end = key.find('\\', start);
        if (end == std::string_view::npos)
            end = key.size();
        if (end > start)
            parts.emplace_back(key.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

int UserRegistry::defaultBusyTimeoutMs() {
    return g_defaultBusyTimeoutMs;
}

void UserRegistry::setDefaultBusyTimeoutMs(int ms) {
    g_defaultBusyTimeoutMs = std::max(ms, 0);
}

std::string UserRegistry::defaultPath() {
    if (const char* p = std::getenv("ORVELD_REGISTRY"); p && *p)
        return p;
    std::string base;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/')
        base = x;
    else if (const char* h = std::getenv("HOME"); h && *h)
        base = std::string(h) + "/.config";
    else
        base = ".config";
    return base + "/orveld/registry.db";
}

// A prepared statement from the connection's cache, reset when the wrapper goes
// out of scope. A statement already in use (nested use of the same SQL) gets a
// private copy.
class UserRegistry::Statement {
public:
    Statement(UserRegistry& reg, const char* sql) : m_reg(reg) {
        auto& cached = reg.m_statements[sql];
        if (cached.stmt && !cached.busy) {
            m_cached = &cached;
            m_stmt = cached.stmt;
            cached.busy = true;
            return;
        }
        if (sqlite3_prepare_v3(reg.m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr) != SQLITE_OK)
            reg.fail("prepare");
        if (!cached.stmt) {
            cached.stmt = m_stmt;
            cached.busy = true;
            m_cached = &cached;
        }
    }
    ~Statement() {
        if (m_cached) {
            sqlite3_reset(m_stmt);
            sqlite3_clear_bindings(m_stmt);
            m_cached->busy = false;
        } else {
            sqlite3_finalize(m_stmt);
        }
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int i, std::int64_t v) {
        check(sqlite3_bind_int64(m_stmt, i, v));
        return *this;
    }
    Statement& bind(int i, std::string_view text) {
        check(sqlite3_bind_text(m_stmt, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& bindBlob(int i, std::string_view bytes) {
        check(sqlite3_bind_blob(m_stmt, i, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT));
        return *this;
    }
    // True while there is a row.
    bool step() {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            m_reg.fail("query");
        return false;
    }
    std::int64_t integer(int col) const { return sqlite3_column_int64(m_stmt, col); }
    std::string text(int col) const {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(m_stmt, col));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, col)))
                 : std::string();
    }

private:
    void check(int rc) {
        if (rc != SQLITE_OK)
            m_reg.fail("bind");
    }
    UserRegistry& m_reg;
    sqlite3_stmt* m_stmt = nullptr;
    CachedStatement* m_cached = nullptr;
};

// One public operation: a transaction of its own unless one is already open.
class UserRegistry::Scope {
public:
    Scope(UserRegistry& reg, bool write) : m_reg(reg) { reg.begin(write); }
    ~Scope() {
        if (!m_done)
            m_reg.end(false);
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    void commit() {
        m_done = true;
        m_reg.end(true);
    }

private:
    UserRegistry& m_reg;
    bool m_done = false;
};

UserRegistry::UserRegistry(std::string path) : m_path(std::move(path)) {
    open();
}

UserRegistry::~UserRegistry() {
    close();
}

void UserRegistry::close() {
    for (auto& [sql, cached] : m_statements)
        sqlite3_finalize(cached.stmt);
    m_statements.clear();
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

namespace {

std::pair<dev_t, ino_t> fileIdentity(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? std::pair(st.st_dev, st.st_ino) : std::pair<dev_t, ino_t>();
}

} // namespace

bool UserRegistry::isReplaced() const {
    const auto now = fileIdentity(m_path);
    return now != std::pair<dev_t, ino_t>() && now != m_file;
}

void UserRegistry::reopen() {
    if (m_depth != 0)
        throw RegistryError("Registry store " + inQuotes(m_path) + ": reopened inside a transaction");
    // Closing would otherwise write the old file's changes through the "-wal"
    // and delete it, beneath the new file's readers and writers.
    if (m_db)
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    close();
    m_readOnly = false;
    m_readOnlyReason.clear();
    open();
}

bool UserRegistry::checkpoint() {
    if (m_readOnly || !m_db)
        return true;
    return sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) ==
           SQLITE_OK;
}

void UserRegistry::fail(std::string_view what) {
    m_lastError = m_db ? sqlite3_extended_errcode(m_db) : SQLITE_ERROR;
    m_lastSystemError = m_db ? sqlite3_system_errno(m_db) : 0;
    std::string msg = "Registry store " + inQuotes(m_path) + ": " + std::string(what) +
                      " failed: " + (m_db ? sqlite3_errmsg(m_db) : "cannot open");
    const int primary = m_lastError & 0xff;
    if (primary == SQLITE_READONLY)
        msg += " (the file or its folder is read-only)";
    else if (primary == SQLITE_FULL || m_lastSystemError == ENOSPC || m_lastSystemError == EDQUOT)
        msg += " (the disk is full)";
    else if (primary == SQLITE_IOERR && m_lastSystemError != 0)
        msg += " (" + std::string(std::strerror(m_lastSystemError)) + ")";
    throw RegistryError(msg);
}

void UserRegistry::exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        sqlite3_free(err);
        fail(sql);
    }
}

void UserRegistry::open() {
    if (m_path.empty())
        throw RegistryError("Registry store path is empty");
    checkStorePath(m_path);
    std::error_code ec;
    if (std::filesystem::exists(m_path, ec)) {
        checkExistingFile(m_path);
        m_readOnlyReason = writeRefusal(m_path);
    } else {
        createPrivateFile(m_path);
    }
    connect(!m_readOnlyReason.empty());
    m_file = fileIdentity(m_path);
    try {
        ensureSchema();
        if (!m_readOnly)
            relaxSyncInWal();
        return;
    } catch (const RegistryError&) {
        const std::string reason = m_readOnly ? std::string() : refusalBehind(m_lastError, m_lastSystemError);
        close(); // the destructor does not run for a throwing constructor
        if (reason.empty())
            throw;
        m_readOnlyReason = reason;
    }
    connect(true);
    try {
        ensureSchema();
    } catch (...) {
        close();
        throw;
    }
}

void UserRegistry::connect(bool readOnly) {
    int rc;
    if (readOnly) {
        // Without the "-shm" index SQLite reads a store only as an immutable file;
        // that is exact as long as no "-wal" holds changes not yet in the file.
        std::error_code ec;
        const auto walSize = std::filesystem::file_size(m_path + "-wal", ec);
        const bool walInUse = !ec && walSize > 0;
        const std::string uri = fileUri(m_path) + (walInUse ? "?mode=ro" : "?mode=ro&immutable=1");
        rc = sqlite3_open_v2(uri.c_str(), &m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    } else {
        rc = sqlite3_open_v2(m_path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    }
    if (rc != SQLITE_OK) {
        std::string reason = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        if (access(m_path.c_str(), R_OK) != 0)
            reason += std::string(" (") + std::strerror(errno) + ")";
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw RegistryError("Cannot open registry store " + inQuotes(m_path) + ": " + reason);
    }
    sqlite3_extended_result_codes(m_db, 1);
    // Windows orders key names by their upper-case forms, which differs from
    // NOCASE for the characters between 'Z' and 'a' ("_" sorts after letters).
    sqlite3_create_collation(m_db, "REGCASE", SQLITE_UTF8, nullptr, compareUpperCase);
    m_busyTimeoutMs = defaultBusyTimeoutMs();
    sqlite3_busy_handler(m_db, &UserRegistry::waitWhileBusy, this);
    m_readOnly = readOnly || sqlite3_db_readonly(m_db, "main") == 1;
    if (m_readOnly && m_readOnlyReason.empty())
        m_readOnlyReason = "the file cannot be opened for writing";
}

// In WAL mode a commit need not wait for the disk: the store stays whole whatever
// crashes, and a power failure can lose only the last moments' writes, as with
// the registry it stands in for. Waiting for the disk at every write cost a check
// pass of many products more than its transfers. The rollback journal (network
// file systems) keeps full waits: there a short one could damage the file.
void UserRegistry::relaxSyncInWal() {
    std::string mode;
    sqlite3_exec(
        m_db, "PRAGMA journal_mode",
        [](void* out, int n, char** values, char**) {
            if (n > 0 && values[0])
                *static_cast<std::string*>(out) = values[0];
            return 0;
        },
        &mode, nullptr);
    if (mode == "wal")
        exec("PRAGMA synchronous=NORMAL");
}

void UserRegistry::ensureSchema() {
    // Reading the schema first makes SQLite check the file before anything is written.
    Scope scope(*this, false);
    bool hasKeys = false;
    std::int64_t tables = 0;
    {
        Statement st(*this, "SELECT name FROM sqlite_master WHERE type='table'");
        while (st.step()) {
            ++tables;
            if (lowerAscii(st.text(0)) == "keys")
                hasKeys = true;
        }
    }
    scope.commit();
    if (hasKeys)
        return;
    if (tables > 0)
        throw RegistryError("Registry store " + inQuotes(m_path) + " is a database of another program");
    if (m_readOnly)
        throw RegistryError("Registry store " + inQuotes(m_path) + " cannot be set up: " + m_readOnlyReason);

    // Applications that register at log-in create a new store together, so the
    // switch waits for the others like every write does.
    const auto dir = std::filesystem::path(m_path).parent_path().string();
    execWaiting(isOnNetworkFileSystem(dir.empty() ? "." : dir) ? "PRAGMA journal_mode=DELETE"
                                                               : "PRAGMA journal_mode=WAL");
    Scope init(*this, true);
    exec("CREATE TABLE IF NOT EXISTS keys("
         " id INTEGER PRIMARY KEY,"
         " parent INTEGER NOT NULL,"
         " name TEXT NOT NULL COLLATE NOCASE,"
         " UNIQUE(parent, name))");
    exec("CREATE TABLE IF NOT EXISTS vals("
         " key INTEGER NOT NULL,"
         " name TEXT NOT NULL COLLATE NOCASE,"
         " type INTEGER NOT NULL,"
         " data BLOB NOT NULL,"
         " UNIQUE(key, name))");
    exec("INSERT OR IGNORE INTO keys(id, parent, name) VALUES(0, -1, '')");
    init.commit();
}

namespace {
std::int64_t steadyMicroseconds() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

// Waits in short, uneven steps: SQLite's own handler sleeps up to 100 ms between
// tries, and a writer that sleeps that long can lose every turn to a busy
// neighbour until its time-out has passed.
int UserRegistry::waitWhileBusy(void* registry, int attempt) {
    auto* self = static_cast<UserRegistry*>(registry);
    const auto now = steadyMicroseconds();
    if (attempt == 0)
        self->m_busySinceUs = now;
    if (now - self->m_busySinceUs >= std::int64_t{self->m_busyTimeoutMs} * 1000)
        return 0;
    thread_local unsigned seed = static_cast<unsigned>(now) ^ static_cast<unsigned>(getpid());
    seed = seed * 1103515245u + 12345u;
    std::this_thread::sleep_for(std::chrono::microseconds(200 + (seed >> 8) % 1800));
    return 1;
}

// SQLite does not call the busy handler for every lock a journal-mode switch
// needs, so it is retried here until the busy time-out has passed.
void UserRegistry::execWaiting(const char* sql) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(m_busyTimeoutMs);
    for (int pause = 1;; pause = std::min(pause * 2, 50)) {
        const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            return;
        const int primary = rc & 0xff;
        if ((primary != SQLITE_BUSY && primary != SQLITE_LOCKED) || steady_clock::now() >= deadline)
            fail(sql);
        std::this_thread::sleep_for(milliseconds(pause));
    }
}

void UserRegistry::begin(bool write) {
    if (m_depth++ > 0)
        return;
    if (write && m_readOnly) {
        --m_depth;
        throw RegistryError("Registry store " + inQuotes(m_path) + " cannot be written: " + m_readOnlyReason);
    }
    if (sqlite3_exec(m_db, write ? "BEGIN IMMEDIATE" : "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
        --m_depth;
        fail("begin transaction");
    }
}

void UserRegistry::end(bool commit) {
    if (--m_depth > 0)
        return;
    if (commit) {
        if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK)
            return;
        const std::string reason = sqlite3_errmsg(m_db);
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw RegistryError("Registry store " + inQuotes(m_path) + ": commit failed: " + reason);
    }
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

std::optional<std::int64_t> UserRegistry::findKey(std::string_view key) {
    std::int64_t id = kRootId;
    for (const auto& part : splitKeyPath(key)) {
        Statement st(*this, "SELECT id FROM keys WHERE parent=?1 AND name=?2");
        st.bind(1, id).bind(2, part);
        if (!st.step())
            return std::nullopt;
        id = st.integer(0);
    }
    return id;
}

std::int64_t UserRegistry::requireKey(std::string_view key) {
    if (auto id = findKey(key))
        return *id;
    throw RegistryNotFound("Registry key " + inQuotes(key) + " does not exist");
}

std::int64_t UserRegistry::makeKey(std::string_view key, bool* created) {
    std::int64_t id = kRootId;
    for (const auto& part : splitKeyPath(key)) {
        Statement find(*this, "SELECT id FROM keys WHERE parent=?1 AND name=?2");
        find.bind(1, id).bind(2, part);
        if (find.step()) {
            id = find.integer(0);
            continue;
        }
        Statement ins(*this, "INSERT INTO keys(parent, name) VALUES(?1, ?2)");
        ins.bind(1, id).bind(2, part);
        ins.step();
        id = sqlite3_last_insert_rowid(m_db);
        if (created)
            *created = true;
    }
    return id;
}

bool UserRegistry::keyExists(std::string_view key) {
    Scope scope(*this, false);
    const bool found = findKey(key).has_value();
    scope.commit();
    return found;
}

bool UserRegistry::createKey(std::string_view key) {
    Scope scope(*this, true);
    bool created = false;
    makeKey(key, &created);
    scope.commit();
    return created;
}

bool UserRegistry::deleteKey(std::string_view key) {
    if (splitKeyPath(key).empty())
        throw RegistryError("The root key cannot be deleted");
    Scope scope(*this, true);
    const auto id = findKey(key);
    if (!id) {
        scope.commit();
        return false;
    }
    // Collect the subtree first, then drop its values and keys.
    exec("CREATE TEMP TABLE IF NOT EXISTS doomed(id INTEGER PRIMARY KEY)");
    exec("DELETE FROM doomed");
    {
        Statement st(*this, "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL "
                            "SELECT k.id FROM keys k JOIN sub ON k.parent = sub.id) "
                            "INSERT INTO doomed SELECT id FROM sub");
        st.bind(1, *id);
        st.step();
    }
    exec("DELETE FROM vals WHERE key IN (SELECT id FROM doomed)");
    exec("DELETE FROM keys WHERE id IN (SELECT id FROM doomed)");
    exec("DELETE FROM doomed");
    scope.commit();
    return true;
}

std::vector<std::string> UserRegistry::subkeys(std::string_view key) {
    Scope scope(*this, false);
    const auto id = requireKey(key);
    std::vector<std::string> names;
    Statement st(*this, "SELECT name FROM keys WHERE parent=?1 AND id<>0 ORDER BY name COLLATE REGCASE, id");
    st.bind(1, id);
    while (st.step())
        names.push_back(st.text(0));
    scope.commit();
    return names;
}

std::vector<RegValue> UserRegistry::values(std::string_view key) {
    Scope scope(*this, false);
    const auto id = requireKey(key);
    std::vector<RegValue> out;
    Statement st(*this, "SELECT name, type, data FROM vals WHERE key=?1 ORDER BY rowid");
    st.bind(1, id);
    while (st.step())
        out.push_back({st.text(0), static_cast<RegType>(st.integer(1)), st.text(2)});
    scope.commit();
    return out;
}

std::optional<RegValue> UserRegistry::readValue(std::string_view key, std::string_view name) {
    Scope scope(*this, false);
    std::optional<RegValue> result;
    if (const auto id = findKey(key)) {
        Statement st(*this, "SELECT name, type, data FROM vals WHERE key=?1 AND name=?2");
        st.bind(1, *id).bind(2, name);
        if (st.step())
            result = RegValue{st.text(0), static_cast<RegType>(st.integer(1)), st.text(2)};
    }
    scope.commit();
    return result;
}

bool UserRegistry::valueExists(std::string_view key, std::string_view name) {
    return readValue(key, name).has_value();
}

RegValue UserRegistry::readTyped(std::string_view key, std::string_view name) {
    auto v = readValue(key, name);
    if (!v)
        throw RegistryNotFound("Registry value " + inQuotes(name) + " of key " + inQuotes(key) +
                               " does not exist");
    return std::move(*v);
}

namespace {
[[noreturn]] void wrongType(std::string_view key, std::string_view name, const char* wanted, RegType got) {
    throw RegistryTypeError("Registry value " + inQuotes(name) + " of key " + inQuotes(key) + " is " +
                            regTypeName(got) + ", not " + wanted);
}
} // namespace

std::string UserRegistry::readString(std::string_view key, std::string_view name) {
    auto v = readTyped(key, name);
    if (v.type != REG_SZ && v.type != REG_EXPAND_SZ)
        wrongType(key, name, "a string", v.type);
    return std::move(v.data);
}

std::uint32_t UserRegistry::readDword(std::string_view key, std::string_view name) {
    const auto v = readTyped(key, name);
    if (v.type != REG_DWORD || v.data.size() != 4)
        wrongType(key, name, "REG_DWORD", v.type);
    return v.dword();
}

std::string UserRegistry::readBinary(std::string_view key, std::string_view name) {
    auto v = readTyped(key, name);
    if (v.type != REG_BINARY)
        wrongType(key, name, "REG_BINARY", v.type);
    return std::move(v.data);
}

namespace {
std::string bytesFromDate(double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    std::string out(8, '\0');
    for (int i = 0; i < 8; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<char>((bits >> (8 * i)) & 0xff);
    return out;
}
} // namespace

double UserRegistry::readDate(std::string_view key, std::string_view name) {
    const auto v = readTyped(key, name);
    const auto d = v.date();
    if (!d)
        throw RegistryTypeError("Registry value " + inQuotes(name) + " of key " + inQuotes(key) +
                                " is not an 8-byte date");
    return *d;
}

void UserRegistry::putValue(std::int64_t keyId, std::string_view name, RegType type, std::string_view data) {
    // The upsert keeps the row, so the value keeps its first-written name and position.
    Statement st(*this, "INSERT INTO vals(key, name, type, data) VALUES(?1, ?2, ?3, ?4) "
                        "ON CONFLICT(key, name) DO UPDATE SET type=excluded.type, data=excluded.data");
    st.bind(1, keyId).bind(2, name).bind(3, static_cast<std::int64_t>(type)).bindBlob(4, data);
    st.step();
}

void UserRegistry::writeValue(std::string_view key, const RegValue& value) {
    if (value.type != REG_SZ && value.type != REG_EXPAND_SZ && value.type != REG_BINARY &&
        value.type != REG_DWORD)
        throw RegistryTypeError("Unsupported registry value type " + std::to_string(value.type));
    if (value.type == REG_DWORD && value.data.size() != 4)
        throw RegistryTypeError("A REG_DWORD holds exactly 4 bytes");
    Scope scope(*this, true);
    putValue(makeKey(key), value.name, value.type, value.data);
    scope.commit();
}

void UserRegistry::writeString(std::string_view key, std::string_view name, std::string_view value,
                               RegType type) {
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        throw RegistryTypeError("writeString needs REG_SZ or REG_EXPAND_SZ");
    writeValue(key, RegValue{std::string(name), type, std::string(value)});
}

void UserRegistry::writeDword(std::string_view key, std::string_view name, std::uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
    writeValue(key, RegValue{std::string(name), REG_DWORD, bytes});
}

void UserRegistry::writeBinary(std::string_view key, std::string_view name, std::string_view bytes) {
    writeValue(key, RegValue{std::string(name), REG_BINARY, std::string(bytes)});
}

double UserRegistry::writeLaterDate(std::string_view key, std::string_view name, double date) {
    Scope scope(*this, true);
    double stored = 0;
    if (const auto v = readValue(key, name); v && v->date() && !std::isnan(*v->date()))
        stored = *v->date();
    if (date > stored)
        stored = date;
    putValue(makeKey(key), name, REG_BINARY, bytesFromDate(stored));
    scope.commit();
    return stored;
}

bool UserRegistry::deleteValue(std::string_view key, std::string_view name) {
    Scope scope(*this, true);
    bool deleted = false;
    if (const auto id = findKey(key)) {
        Statement st(*this, "DELETE FROM vals WHERE key=?1 AND name=?2");
        st.bind(1, *id).bind(2, name);
        st.step();
        deleted = sqlite3_changes(m_db) > 0;
    }
    scope.commit();
    return deleted;
}

UserRegistry::WriteTransaction::WriteTransaction(UserRegistry& registry) : m_registry(registry) {
    m_registry.begin(true);
}

UserRegistry::WriteTransaction::~WriteTransaction() {
    if (!m_done)
        m_registry.end(false);
}

void UserRegistry::WriteTransaction::commit() {
    m_done = true;
    m_registry.end(true);
}

} // namespace orveld
