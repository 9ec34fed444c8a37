#pragma once

// SafeDownload: the files an update run downloads and starts, kept out of reach of
// other local users from the first byte to the start.
//
// A download goes into a fresh folder made for the run (mkdtemp, 0700) inside the
// per-user downloads folder, or in $TMPDIR when that folder cannot be used. Before
// any of it is used, the folder and every folder above it must be safe: owned by
// this user or root, and writable by nobody else unless sticky (as /tmp), so that
// no other user can rename a file or a folder on the way. The downloaded file
// stays open; before it starts, the name is checked to still lead to that same
// file. A download that does not end in a start is deleted with its run folder.
//
// Product locks keep two installs of one product (two quorvtool runs, or quorvtool
// and the console) from downloading and starting its setup at the same time.
//
// Text is 8-bit bytes; paths go to the system unchanged. Nothing here needs Qt.
// Failures are exceptions whose message is meant for the user.

#include "UpdateFiles.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orveld {

// A folder on the way to a download can be changed by another user.
class UnsafeFolderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Why `folder` is not private to this user: the first folder from it upwards that
// is a link, not a folder, owned by another user, or writable by group or others
// without the sticky bit, named with its mode ("The folder /x is writable by
// other users (mode 0777)"). "" when every folder up to / is safe.
std::string FolderExposure(const std::string& folder);

// Where a run's downloads go: a fresh 0700 folder with a trailing '/'.
struct RunFolder {
    std::string path;
    // Why the per-user downloads folder was not used ("" when it was).
    std::string fallbackReason;
};

// Makes the run folder in DownloadFolder(), or, when that is unusable (missing,
// a link, another user's, a file, or exposed above), in $TMPDIR (/tmp when
// unset). Throws UnsafeFolderError naming the folder when neither is safe.
// Run folders in DownloadFolder() that nothing changed for a week (setups that
// ran long ago) are removed first.
RunFolder MakeRunFolder();

// The message of a download whose length is not what its index says.
std::string DownloadSizeMismatchText(std::uint64_t received, std::uint64_t announced);

// A download being written: the open file and its name. Deleted when destroyed
// (and its run folder with it, when it was made for it) unless Keep() was called.
class DownloadFile {
public:
    // Creates the numbered file (see CreateNumberedFile) in `folder`. With
    // `runFolder` set the folder was made for this file and goes with it.
    DownloadFile(const std::string& folder, const std::string& prefix, const std::string& extension,
                 int start, bool runFolder);
    ~DownloadFile();
    DownloadFile(const DownloadFile&) = delete;
    DownloadFile& operator=(const DownloadFile&) = delete;

    const std::string& Path() const { return m_file.path; }
    int Counter() const { return m_file.counter; }

    // The length the download must have (0: any). Write then refuses the first
    // byte beyond it, so an endless answer stops there.
    void ExpectSize(std::uint64_t size) { m_expected = size; }
    // Appends data; a full disk or any other write failure is an error that names
    // the file.
    void Write(std::string_view data);
    // After the whole transfer: checks the length against the expected one and
    // keeps the file open for reading only (a program open for writing cannot start).
    void Finish();
    std::uint64_t Written() const { return m_written; }
    // Empties the file to write it again from the start (a download that starts over).
    void Restart();
    // The file was filled through its descriptor (a patch applied into it):
    // its whole length counts as written.
    void CountWritten(std::uint64_t size) { m_written = size; }
    // The open file (read-only after Finish).
    int Descriptor() const { return m_file.fd; }

    // Writes all of data to fd; a failure (a full disk) names the file.
    static void WriteAll(int fd, std::string_view data, const std::string& path);

    // Sets the file's mode through its descriptor.
    void SetMode(unsigned mode);
    // Throws unless the name still leads to the file written here (same device
    // and inode, a regular file, no link): what starts is what was verified.
    void CheckIdentity() const;
    // The file stays (it was started or moved into place).
    void Keep() { m_keep = true; }

private:
    NumberedFile m_file;
    std::string m_runFolder; // "" when the folder is not the file's own
    std::uint64_t m_expected = 0;
    std::uint64_t m_written = 0;
    bool m_keep = false;
};

// An exclusive lock on one product's updates, held as long as the object lives
// (flock on "<key>.lock" in the downloads folder; a process that dies lets go).
class ProductLock {
public:
    // The lock of the product `key` (its GUID), or nullptr when another process
    // or another lock of this one holds it. Without a usable downloads folder the
    // lock is taken in $TMPDIR's per-user folder.
    // GUIDs that differ only in letter case share one lock.
    static std::unique_ptr<ProductLock> TryLock(const std::string& key);
    ~ProductLock();
    // Whether processes started from now on inherit the lock (and hold it until
    // they and their children end); not by default.
    void SetInherited(bool inherited);
    ProductLock(const ProductLock&) = delete;
    ProductLock& operator=(const ProductLock&) = delete;

private:
    explicit ProductLock(int fd) : m_fd(fd) {}
    int m_fd;
};

// "<title> is already being updated"
std::string AlreadyBeingUpdatedText(std::string_view title);

} // namespace orveld
