// The one rule for which names the client carries, whichever way they travel.
//
// "/" is the only separator. A name is carried when it is valid UTF-8, holds no control
// character (C0, DEL or C1) and is not empty, "." or "..". Everything else the local
// file system accepts is an ordinary character in both directions: a backslash, a colon,
// a question mark, a leading space. The same rule decides both sides, so a name never
// goes up that the next listing would hide, and a pass never uploads it again as new.
//
// A listed path with a piece the rule refuses is left out of the pass (an absolute path,
// "a//b", ".." could name something outside the bound folder); a local item whose name
// the rule refuses is never sent, and the pass shows the reason instead.
//
//   if (!isSafeRemotePath(entry.path)) report(entry.path); else use(entry);
//   if (NameFault f = nameFault(name); f != NameFault::None) refuse(name, f);
//   summary.record(shownName(path), ...);   // printable even when the name is not
#pragma once

#include <string>
#include <string_view>

namespace zelu {

enum class NameFault {
    None,
    NotUTF8,           // bytes that are not UTF-8: the service speaks UTF-8 only
    ControlCharacter,  // a line break, a tab, NUL, an escape...
    NoName,            // an empty piece, "." or ".."
};

// The fault of one name (a piece of a path, without "/").
NameFault nameFault(std::string_view name);

// The first fault among the pieces of a relative path; the empty path has no name.
NameFault pathFault(std::string_view path);

inline bool isSafeRemotePath(std::string_view path) { return pathFault(path) == NameFault::None; }

// `text` as a status line can show it: valid UTF-8, each control character drawn as its
// visible symbol (U+2400 and on, U+2421 for DEL), each byte that is not UTF-8 and each
// C1 control as U+FFFD.
std::string shownName(std::string_view text);

}  // namespace zelu
