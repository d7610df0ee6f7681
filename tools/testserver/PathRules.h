// Checks every path a client sends and splits it into names.
//
// A path is relative, "/"-separated, in valid UTF-8: no leading or trailing "/", no
// empty piece, no "." or "..", no NUL or other control character. Anything else is
// refused with HttpError 400, so a client path can only ever name something below the
// root of its space or share.
//
// Names are matched under Unicode canonical equivalence (nameKey gives the NFC form),
// while the spelling first used is kept and listed.
//
//   std::vector<std::string> names = splitClientPath("Docs/a.txt");  // {"Docs", "a.txt"}
#pragma once

#include <string>
#include <vector>

namespace zelu::testserver {

// The empty path gives no names (the root); callers decide whether the root is allowed.
std::vector<std::string> splitClientPath(const std::string& path);
std::string joinPath(const std::vector<std::string>& names);
std::string nameKey(const std::string& name);

}  // namespace zelu::testserver
