// The safety valve for paths the service sends.
//
// A listing's paths become local locations below the bound folder, so a path that could
// name anything else is left out of the pass: an absolute path, an empty piece ("a//b",
// a leading or trailing "/"), a "." or ".." piece, a backslash (a separator elsewhere),
// a NUL or any other control character, and text that is not valid UTF-8.
//
//   if (!isSafeRemotePath(entry.path)) report(entry.path); else use(entry);
#pragma once

#include <string_view>

namespace zelu {

bool isSafeRemotePath(std::string_view path);

}  // namespace zelu
