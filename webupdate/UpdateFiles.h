#pragma once

// The files of an update run on this platform: the per-user download folder, the
// numbered temporary names taken by exclusive creation, the installed-copy test,
// and the script that replaces a portable executable.
//
// Text is 8-bit bytes as the rest of the core keeps it; paths are passed to the
// system unchanged. Nothing here needs Qt.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace orveld {

// No free temporary name could be created; the message is meant for the user.
class TempFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The folder of the running executable, with a trailing '/' ("" when unknown).
std::string ExecutableFolder();

// The per-user download folder with a trailing '/': $XDG_CACHE_HOME/orveld/downloads
// (XDG_CACHE_HOME defaulting to ~/.cache), created with mode 0700 when missing;
// it and its "orveld" parent are made 0700 again when others could write to them.
// "" when it cannot be made, or exists as something other than a folder of this
// user (never another folder in its place: see MakeRunFolder).
std::string DownloadFolder();
// Where DownloadFolder is (with a trailing '/'), made or not; "" when neither
// XDG_CACHE_HOME nor HOME is set.
std::string DownloadFolderPath();

// The extension of a file name in a folder or URL path: from the last "." that
// follows the last "/", "\" or ":" ("" when there is none). "setup.msi" gives
// ".msi", "v1.2/setup" gives "".
std::string FileExtension(std::string_view name);

// The name without its extension (see FileExtension): "MyApp.xml" gives "MyApp",
// "App 1.5" gives "App 1".
std::string WithoutExtension(std::string_view name);

// The index name of a product: the configured index name (already without its
// extension, as the IndexName setter and the catalog reader leave it), or the
// title as it is when that is empty, with every " " and "_" replaced by "-".
// The one derivation every caller uses: the run's index URL, the name a signed
// index is checked for, and what `quorvtool index write --name` writes and
// signs. The index file name is this name and ".xml".
std::string IndexBaseName(std::string_view indexName, std::string_view title);
std::string IndexFileName(std::string_view indexName, std::string_view title);

// The first five characters of the temporary base name, "_webupd$" when empty
// (so "_webu").
// A "/" or NUL becomes "_": the name comes from the catalog, which any program of
// the user can write, and must not reach into another folder.
std::string TempFilePrefix(std::string_view tempFile);

// A file created by CreateNumberedFile: an open descriptor (close-on-exec) and its path.
struct NumberedFile {
    int fd = -1;
    std::string path;
    int counter = 0;
};

// Creates folder + prefix + three-digit counter + extension with
// O_CREAT|O_EXCL|O_NOFOLLOW, the counter starting at `start` (1 to 500) and moving
// on past every name that is taken, by a file or by a symbolic link: nothing is
// ever opened through a link or overwritten. Throws TempFileError ("Could not create
// a temporary file in %s") when the counter reaches 1000 or the folder refuses new
// files. `extension` must not hold a "/" (see FileExtension).
NumberedFile CreateNumberedFile(const std::string& folder, const std::string& prefix,
                                const std::string& extension, int start, mode_t mode = 0600);

// A random counter start from 1 to 500.
int RandomCounterStart();

// True when the program runs from an installed copy: its folder holds a file whose
// name starts with "unins" (ASCII case ignored) or the user cannot write the folder
// (a system-wide install), and the folder is not on a removable drive.
bool IsInstalledCopy(const std::string& exeFolder);

// True when the path lies under /media or /run/media, or on a block device that
// reports itself removable (/sys/block/*/removable).
bool IsOnRemovableDrive(const std::string& path);

// True when the open file is a program for this system: an ELF image or a script
// that starts with "#!". Reads from the start of the file.
bool IsProgramFile(int fd);

// The POSIX sh script that replaces a portable executable. Arguments: the new file,
// the executable it replaces (same folder, so the move is one atomic rename), the
// process id to wait for. It waits for that process to end (about 30 s at most),
// moves the new file over the executable, and starts it again when the process
// ended in time. Paths never become part of the script's text.
std::string PortableScriptText();

} // namespace orveld
