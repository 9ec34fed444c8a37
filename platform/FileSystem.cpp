#include "FileSystem.h"

#include <sys/vfs.h>

namespace orveld {

bool isOnNetworkFileSystem(const std::string& path) {
    struct statfs st {};
    if (::statfs(path.c_str(), &st) != 0)
        return false;
    switch (static_cast<unsigned long>(st.f_type)) {
    case 0x6969UL:     // NFS
    case 0x517BUL:     // SMB
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2
    case 0x564CUL:     // NCP
    case 0x5346414FUL: // AFS
    case 0x73757245UL: // Coda
    case 0x01021997UL: // 9P
    case 0x00C36400UL: // Ceph
    case 0x47504653UL: // GPFS
    case 0x0BD00BD0UL: // Lustre
    case 0x65735546UL: // FUSE (sshfs and friends)
        return true;
    default:
        return false;
    }
}

} // namespace orveld
