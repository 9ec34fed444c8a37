#pragma once

#include <string>

namespace orveld {

// True when `path` lies on a network file system (NFS, SMB/CIFS, AFS, 9P, FUSE
// mounts such as sshfs, ...): there SQLite's WAL mode is unsafe, and a program
// started from there counts as started from a network share.
bool isOnNetworkFileSystem(const std::string& path);

} // namespace orveld
