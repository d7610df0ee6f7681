// The attention list's file, so that what needs the user's attention outlives the
// program: a JSON array of entries, written whole through a temporary file and a rename
// (a crash leaves the old file or the new one, never half of one), readable only by
// the user since it names their files.
//
//   AttentionStore store(stateFolder + "/attention.json");
//   AttentionList list(store.load());
//   store.save(list.entries());
//
// A missing file loads as an empty list; an unreadable one too, after it is moved aside
// to "<file>.unreadable" (kept for a look, and not read again).
#pragma once

#include <QString>

#include "app/AttentionEntry.h"

namespace zelu {

class AttentionStore {
public:
    // An empty `file` keeps nothing: load() is empty and save() does nothing.
    explicit AttentionStore(QString file) : file_(std::move(file)) {}

    const QString& file() const { return file_; }
    AttentionEntries load() const;
    // False when the file could not be written (the list stays in memory).
    bool save(const AttentionEntries& entries) const;

private:
    QString file_;
};

QByteArray encodeAttention(const AttentionEntries& entries);
std::optional<AttentionEntries> decodeAttention(const QByteArray& json);

}  // namespace zelu
