#pragma once

#include <string>
#include <string_view>

namespace orveld {

// The last part of a path ("/a/b/Setup.exe" gives "Setup.exe", "plain" gives
// "plain").
std::string FileNameOf(std::string_view path);

// True when `path` lies on a network file system (NFS, SMB/CIFS, AFS, 9P, FUSE
// mounts such as sshfs, ...): there SQLite's WAL mode is unsafe, and a program
// started from there counts as started from a network share.
bool isOnNetworkFileSystem(const std::string& path);

// Replaces the file at `path` (through a symbolic link, the file it names) by
// one holding `bytes`, so that readers see the old or the new file whole, never
// a part: a new file in the same folder, flushed, then renamed over the old
// one. The new file keeps the old one's permission bits (0644 when there was
// none). Throws std::runtime_error naming the file; the old file is then
// untouched and no new file is left behind.
void replaceFileContents(const std::string& path, std::string_view bytes);

} // namespace orveld
