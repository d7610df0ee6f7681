// File systems whose changes mostly happen elsewhere (network file systems): the kernel
// reports only what this computer writes there, so watching them would miss changes
// and the binding waits for its pause instead.
//
//   struct statfs fs; statfs(root, &fs);
//   if (reportsNoEvents(fs.f_type)) ... noEventFileSystemName(fs.f_type)  // "nfs"
#pragma once

#include <string>

namespace zelu {

bool reportsNoEvents(long fileSystemType);
// Short name of such a file system ("nfs", "cifs", ...); empty for any other type.
std::string noEventFileSystemName(long fileSystemType);

}  // namespace zelu
