// A file's inode and bytes, to tell a file left as it was from one rewritten in place or
// replaced by a new one.
//
//   const FileState before = stateOf(manifest);
//   ...
//   EXPECT_EQ(stateOf(manifest), before);
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/ScratchFolder.h"

namespace zelu::testing {

struct FileState {
    ino_t inode;
    std::string bytes;
    bool operator==(const FileState&) const = default;
};

inline FileState stateOf(const std::filesystem::path& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
    return {st.st_ino, readFile(file)};
}

}  // namespace zelu::testing
