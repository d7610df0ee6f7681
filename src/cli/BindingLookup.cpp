/*
 * Resolves the text typed for a binding to one binding or to a message for the user. findBinding
 * tries the exact id, then the local folder, then an id prefix, and stops at the first step that
 * settles it. The last two steps collect their hits through matching, so that one hit can be told
 * from none or several.
 */
#include "cli/BindingLookup.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include <QDir>
#include <QFileInfo>

#include "cli/CliTexts.h"

namespace zelu::cli {

namespace {

bool startsWithIgnoringCase(const std::string& text, const std::string& prefix) {
    // The std::equal below reads prefix.size() characters of text, so a shorter text must leave
    // first.
    if (prefix.size() > text.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
        // std::tolower is undefined for negative values, which a plain char can hold.
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

// The spellings of a path worth comparing: folded, and with links resolved when it exists.
std::vector<QString> pathForms(const QString& path) {
    std::vector<QString> forms{QDir::cleanPath(path)};
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (!canonical.isEmpty()) forms.push_back(canonical);
    return forms;
}

// One shared spelling is enough: a link to /data/docs matches a binding on /data/docs through the
// resolved form.
bool samePath(const QString& a, const QString& b) {
    const std::vector<QString> left = pathForms(a), right = pathForms(b);
    return std::any_of(left.begin(), left.end(),
                       [&](const QString& l) { return std::find(right.begin(), right.end(), l) != right.end(); });
}

// The pointers lead into `folders` and hold only while that list is unchanged.
std::vector<const SyncFolderConfig*> matching(const SyncFolderList& folders, auto predicate) {
    std::vector<const SyncFolderConfig*> found;
    for (const SyncFolderConfig& binding : folders)
        if (predicate(binding)) found.push_back(&binding);
    return found;
}

}  // namespace

BindingMatch findBinding(const SyncFolderList& folders, const std::string& text, const std::string& currentFolder) {
    // An empty text would be a prefix of every id.
    if (text.empty()) return {std::nullopt, texts::unknownBinding(text)};
    for (const SyncFolderConfig& binding : folders)
        if (binding.id == text) return {binding, {}};

    // A text with a slash is a path; a plain name is one only when such a folder exists.
    const QString typed = QString::fromStdString(text);
    const QString absolute = QDir(QString::fromStdString(currentFolder)).absoluteFilePath(typed);
    const bool isPath = typed.contains('/');
    if (isPath || QFileInfo(absolute).isDir()) {
        auto found = matching(folders, [&](const SyncFolderConfig& b) {
            return samePath(QString::fromStdString(b.localPath), absolute);
        });
        // A plain name that is a folder but not a bound one goes on to the prefix search, so a
        // folder called "3f" does not hide the id 3F2A.
        if (found.size() == 1) return {*found.front(), {}};
        if (isPath) return {std::nullopt, texts::unboundFolder(text)};
    }

    auto found = matching(folders, [&](const SyncFolderConfig& b) { return startsWithIgnoringCase(b.id, text); });
    if (found.size() == 1) return {*found.front(), {}};
    if (found.empty()) return {std::nullopt, texts::unknownBinding(text)};
    std::vector<std::string> ids;
    for (const SyncFolderConfig* b : found) ids.push_back(b->id);
    return {std::nullopt, texts::ambiguousBinding(text, ids)};
}

}  // namespace zelu::cli
