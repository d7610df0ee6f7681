// Keys of the reconcile pass: one key per path, whichever side names it.
//
// Two spellings of a path that differ only in Unicode normalization (a precomposed
// letter against a letter plus combining mark) are one key: the key is the NFC form.
// Keys sort by Unicode scalar values, which for NFC UTF-8 is plain byte order, so a
// std::map<std::string, ...> keyed by pathKey() iterates in the pass's order.
//
// Each side keeps its own spelling for its own operations; KeyedPath carries a key
// with the spelling a local and a remote operation use.
//
//   std::string key = pathKey(entry.path);     // "café" in either form -> NFC bytes
//   int d = pathDepth("a/b/c");                // 3
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelu {

// NFC form of `text`; text that is not valid UTF-8 is its own key.
std::string pathKey(std::string_view text);

// True when `text` is its own key (every ASCII text is).
bool isComposedKey(std::string_view text);

// True when two texts are equal under canonical equivalence (NFC forms compare equal).
bool sameText(std::string_view a, std::string_view b);

// Number of non-empty "/"-separated pieces.
int pathDepth(std::string_view path);

// The "/"-separated pieces of a path, empty pieces dropped.
std::vector<std::string_view> pathPieces(std::string_view path);

// Whether `key` or a folder above it is in `keys`, a set that looks up string_views.
template <class Set>
bool isAtOrBelowAny(std::string_view key, const Set& keys) {
    if (keys.contains(key)) return true;
    for (std::size_t slash = key.find('/'); slash != std::string_view::npos; slash = key.find('/', slash + 1))
        if (keys.contains(key.substr(0, slash))) return true;
    return false;
}

// A key together with the spelling each side's operations use for it.
struct KeyedPath {
    std::string key;
    std::string localName;   // relative path as the local folder spells it
    std::string remoteName;  // relative path as the service spells it
};

}  // namespace zelu
