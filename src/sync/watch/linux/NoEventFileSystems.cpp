#include "sync/watch/linux/NoEventFileSystems.h"

#include <array>
#include <string_view>

namespace zelu {

namespace {

struct FileSystemType {
    unsigned long magic;  // statfs f_type
    std::string_view name;
};

// From the kernel's magic numbers (linux/magic.h and the file systems' own headers).
constexpr std::array<FileSystemType, 8> networkFileSystems{{
    {0x6969, "nfs"},
    {0x517B, "smb"},
    {0xFF534D42, "cifs"},
    {0xFE534D42, "smb2"},
    {0x01021997, "9p"},
    {0x5346414F, "afs"},
    {0x00C36400, "ceph"},
    {0x73757245, "coda"},
}};

std::string_view nameOf(long fileSystemType) {
    // f_type is signed on some ABIs; the magic numbers are 32-bit patterns.
    const auto magic = static_cast<unsigned long>(fileSystemType) & 0xFFFFFFFFUL;
    for (const FileSystemType& type : networkFileSystems)
        if (type.magic == magic) return type.name;
    return {};
}

}  // namespace

bool reportsNoEvents(long fileSystemType) { return !nameOf(fileSystemType).empty(); }

std::string noEventFileSystemName(long fileSystemType) { return std::string(nameOf(fileSystemType)); }

}  // namespace zelu
