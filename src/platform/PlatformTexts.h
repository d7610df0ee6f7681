// Texts of the platform facilities that reach the user: the token file's refusals.
// English, like the command line that offers the token file.
#pragma once

#include <string>

namespace zelu::texts {

inline std::string tokenPathIsLink(const std::string& path) {
    return "The token file " + path + " or its folder is a symbolic link; give the real path.";
}
inline std::string tokenPathWrongKind(const std::string& path, bool folder) {
    return path + (folder ? " is not a folder." : " is not a regular file.") + " It cannot hold the device token.";
}
inline std::string tokenPathNotOwned(const std::string& path) {
    return path + " belongs to another user; the device token is kept only in your own files.";
}
inline std::string tokenPathOpenToOthers(const std::string& path, const std::string& mode, bool folder) {
    return path + " is open to other users (mode " + mode + "); the device token needs " +
           (folder ? "a folder only you can enter: chmod 700 " : "a file only you can read: chmod 600 ") + path;
}
inline std::string tokenFileWriteFailed(const std::string& what) { return "Cannot write the token file: " + what; }

}  // namespace zelu::texts
