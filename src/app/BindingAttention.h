// What a binding waits for from the user before its passes can go on as usual, shown on
// the binding's row in the window with the action that settles it:
// - FolderChanged: the folder at the bound path is not the binding's, or looks like an
//   empty mount point; the pass changed nothing. Settled by confirmFolder (the row's
//   "confirm folder" button, `zelu folders rebind`), or by the folder coming back.
// - DeletionsHeld: a pass held back many deletions; every other change went through.
//   Settled by letting them through (allowHeldDeletions), or by the files coming back.
// A pass of the binding that goes through without the reason ends it.
#pragma once

#include <map>
#include <string>

#include <QString>

namespace zelu {

struct BindingAttention {
    enum class Kind { FolderChanged, DeletionsHeld };
    Kind kind = Kind::FolderChanged;
    QString message;  // the engine's text: what happened and what to do
    int count = 0;    // DeletionsHeld: how many deletions wait
    bool operator==(const BindingAttention&) const = default;
};

using BindingAttentions = std::map<std::string, BindingAttention>;  // by binding id

}  // namespace zelu
