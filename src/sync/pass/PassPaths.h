// How the pass spells a key on each side, and the guard in front of every local step.
//
// A key that one side lacks is spelled from the side that has it, except for the folders
// on the way that the other side already knows: those keep that side's spelling (as the
// first views show it), so a folder stored decomposed on disk is not doubled by a
// composed name from the service.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "sync/pass/PassViews.h"
#include "sync/records/PathKeys.h"

namespace zelu {

class FirstViews;
class SyncEngine;

KeyedPath spellFromRemote(const FirstViews& views, const std::string& key, std::string_view remoteName);
KeyedPath spellFromLocal(const FirstViews& views, const std::string& key, const std::string& localName);
// From both items when both sides hold the key, else from the one that does.
KeyedPath spell(const FirstViews& views, const std::string& key, const LocalItem* local, const RemoteItem* remote);

// The location of `localName` below the engine's root (checked on the pass's root
// descriptor); throws UnsafeLocalPathError when its path
// runs through a symbolic link, or is one: the step could otherwise reach outside the
// bound folder.
std::filesystem::path guardedLocation(const SyncEngine& engine, const std::string& localName);

}  // namespace zelu
