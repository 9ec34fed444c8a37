#pragma once

// The per-user registry store: a hierarchical key/value store on one SQLite file
// that stands in for HKEY_CURRENT_USER for every program of the system.
//
// Keys are paths of names separated by '\'. Key and value names compare ignoring
// ASCII case and keep the case they were first written with; the unnamed (default)
// value has the empty name. Value data are bytes: strings are stored as the 8-bit
// text they are given, without a terminator.
//
// Every public operation is one transaction. Writers take the write lock at the
// start (BEGIN IMMEDIATE), so a read-merge-write such as writeLaterDate never loses
// a concurrent update; they wait for another writer up to the busy time-out.
// Readers never wait for a writer (the store runs in WAL mode on local file
// systems). Several operations can be grouped with WriteTransaction.
//
// A store whose file system refuses writes (read-only mount, full disk, a
// read-only file or folder) is opened for reading only; writes then fail with a
// message that says why.
//
// Failures throw RegistryError (or its subclasses) with a message naming the file.
// A UserRegistry is used from one thread.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sys/types.h>

struct sqlite3;
struct sqlite3_stmt;

namespace orveld {

// Numbering as in the Windows registry, so stored files mean the same everywhere.
enum RegType : std::uint32_t {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
};

const char* regTypeName(RegType type);
// "REG_SZ" etc. to the type; REG_NONE for unknown names.
RegType regTypeFromName(std::string_view name);

// The key `name` below `parent`: "parent\\name".
std::string subKey(std::string_view parent, std::string_view name);

class RegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The key or value asked for does not exist.
class RegistryNotFound : public RegistryError {
public:
    using RegistryError::RegistryError;
};

// The value exists with another type (or size) than the read asked for.
class RegistryTypeError : public RegistryError {
public:
    using RegistryError::RegistryError;
};

struct RegValue {
    std::string name;
    RegType type = REG_NONE;
    std::string data; // raw bytes; a DWORD is 4 bytes little-endian

    std::uint32_t dword() const;
    // The date-time of an 8-byte REG_BINARY (little-endian IEEE double, days
    // since 1899-12-30); nullopt for any other type or size.
    std::optional<double> date() const;
};

class UserRegistry {
public:
    // ORVELD_REGISTRY when set, otherwise $XDG_CONFIG_HOME/orveld/registry.db
    // (XDG_CONFIG_HOME defaulting to ~/.config).
    static std::string defaultPath();

    // How long a writer waits for another one's write lock, for every store opened
    // afterwards in this process (10 s unless changed; tests shorten it).
    static int defaultBusyTimeoutMs();
    static void setDefaultBusyTimeoutMs(int ms);

    // Opens (and when missing creates, mode 0600) the store file. A path that
    // exists but is no regular file (after following links), or that ends in '/',
    // is refused before anything is opened or created. Throws RegistryError.
    explicit UserRegistry(std::string path = defaultPath());
    ~UserRegistry();
    UserRegistry(const UserRegistry&) = delete;
    UserRegistry& operator=(const UserRegistry&) = delete;

    const std::string& path() const { return m_path; }
    bool isReadOnly() const { return m_readOnly; }
    // Why the store was opened for reading only ("" when it can be written).
    const std::string& readOnlyReason() const { return m_readOnlyReason; }

    // A program may write a new store file and move it into the old one's place.
    // This store then goes on with the old file until reopen().
    bool isReplaced() const;
    // Leaves the old file (its "-wal" and "-shm" untouched: they serve the new
    // one now) and opens the file at path(). Every other store of this process
    // on the old file must be closed first.
    void reopen();
    // Moves what the "-wal" holds into the file and empties the "-wal", so that
    // a program copying the file copies everything and a file moved into its
    // place inherits no change of the old one. False when readers kept it from
    // completing.
    bool checkpoint();

    bool keyExists(std::string_view key);
    // Creates the key and every missing parent. Returns true when it had to create any.
    bool createKey(std::string_view key);
    // Deletes the key with all its subkeys and values. Returns false when it did not exist.
    bool deleteKey(std::string_view key);
    // Subkey names as first written, ordered ignoring ASCII case. Throws RegistryNotFound.
    std::vector<std::string> subkeys(std::string_view key);
    // Values in the order they were first written. Throws RegistryNotFound.
    std::vector<RegValue> values(std::string_view key);

    bool valueExists(std::string_view key, std::string_view name);
    std::optional<RegValue> readValue(std::string_view key, std::string_view name);
    // The typed reads throw RegistryNotFound when the key or value is missing and
    // RegistryTypeError when the value has another type.
    std::string readString(std::string_view key, std::string_view name); // REG_SZ or REG_EXPAND_SZ
    std::uint32_t readDword(std::string_view key, std::string_view name);
    std::string readBinary(std::string_view key, std::string_view name);
    // An 8-byte REG_BINARY holding a little-endian IEEE double (a date-time).
    double readDate(std::string_view key, std::string_view name);

    // Writes create the key (and its parents) when missing.
    void writeString(std::string_view key, std::string_view name, std::string_view value,
                     RegType type = REG_SZ);
    void writeDword(std::string_view key, std::string_view name, std::uint32_t value);
    void writeBinary(std::string_view key, std::string_view name, std::string_view bytes);
    void writeValue(std::string_view key, const RegValue& value);
    // Stores the later of the stored date and `date` and returns what is stored
    // afterwards; read, compare and write are one transaction. A missing value, or one
    // that is no 8-byte date or not a number, counts as 0, so a damaged value is
    // replaced rather than blocking every later merge. The value is always written.
    double writeLaterDate(std::string_view key, std::string_view name, double date);
    bool deleteValue(std::string_view key, std::string_view name);

    // Groups several operations into one write transaction; commits on commit(),
    // rolls back when destroyed without it.
    class WriteTransaction {
    public:
        explicit WriteTransaction(UserRegistry& registry);
        ~WriteTransaction();
        WriteTransaction(const WriteTransaction&) = delete;
        WriteTransaction& operator=(const WriteTransaction&) = delete;
        void commit();

    private:
        UserRegistry& m_registry;
        bool m_done = false;
    };

private:
    class Statement;
    class Scope;
    friend class Scope;

    void open();
    void connect(bool readOnly);
    void close();
    void ensureSchema();
    void execWaiting(const char* sql);
    void relaxSyncInWal();
    static int waitWhileBusy(void* registry, int attempt);
    [[noreturn]] void fail(std::string_view what);
    void exec(const char* sql);
    void begin(bool write);
    void end(bool commit);

    std::optional<std::int64_t> findKey(std::string_view key);
    std::int64_t requireKey(std::string_view key);
    std::int64_t makeKey(std::string_view key, bool* created = nullptr);
    RegValue readTyped(std::string_view key, std::string_view name);
    void putValue(std::int64_t keyId, std::string_view name, RegType type, std::string_view data);

    struct CachedStatement {
        sqlite3_stmt* stmt = nullptr;
        bool busy = false;
    };

    std::string m_path;
    sqlite3* m_db = nullptr;
    std::pair<dev_t, ino_t> m_file{}; // the file opened
    // Keyed by the address of the SQL literal: every statement text is a constant.
    std::unordered_map<const char*, CachedStatement> m_statements;
    bool m_readOnly = false;
    std::string m_readOnlyReason;
    int m_busyTimeoutMs = 0;
    std::int64_t m_busySinceUs = 0; // when the current wait for a lock began
    int m_lastError = 0;            // extended SQLite code of the last failure
    int m_lastSystemError = 0;      // errno behind it, when there is one
    int m_depth = 0;
};

// Splits "A\B\\C" into {"A","B","C"}; empty parts are dropped.
std::vector<std::string> splitKeyPath(std::string_view key);

} // namespace orveld
