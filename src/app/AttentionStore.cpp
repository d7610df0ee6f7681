/*
 * Turns attention entries into one compact JSON array and back, and reads or replaces the file
 * that holds it. Saving takes the list through encodeAttention() into a QSaveFile; loading takes
 * the file's bytes through decodeAttention(), which accepts the whole array or nothing. Both
 * directions must therefore agree on key names and value types, since a single entry the decoder
 * rejects makes load() set the entire list aside. The store's only state is its path.
 */
#include "app/AttentionStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include "platform/LogCategories.h"

namespace zelu {

namespace {

QString text(const std::string& s) { return QString::fromStdString(s); }

QJsonObject encodeEntry(const AttentionEntry& entry) {
    // "since" becomes whole milliseconds, so a finer part of the time is lost in the file: 1.2345
    // s is stored as 1234. A double holds such counts exactly up to 2^53.
    QJsonObject object{
        {"kind", QString::fromLatin1(attentionKindName(entry.kind))},
        {"bindingID", text(entry.bindingID)},
        {"scope", text(entry.scope)},
        {"path", text(entry.path)},
        {"state", text(entry.state)},
        {"detail", text(entry.detail)},
        {"copyPath", text(entry.copyPath)},
        {"count", entry.count},
        {"since", double(std::chrono::duration_cast<std::chrono::milliseconds>(entry.since.time_since_epoch()).count())},
    };
    // The key is left out when there is no label, which keeps "no label" apart from an empty one
    // when the entry is read back.
    if (entry.actionLabel) object.insert("actionLabel", text(*entry.actionLabel));
    return object;
}

std::optional<AttentionEntry> decodeEntry(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject o = value.toObject();
    // Types are checked first because toString() turns a value of another type into an empty
    // string, which would then pass for real data.
    for (const char* key : {"kind", "bindingID", "scope", "path", "state", "detail", "copyPath"})
        if (!o.value(QLatin1String(key)).isString()) return std::nullopt;
    if (!o.value("count").isDouble() || !o.value("since").isDouble()) return std::nullopt;
    const auto kind = attentionKindNamed(o.value("kind").toString().toStdString());
    if (!kind) return std::nullopt;
    AttentionEntry entry{.kind = *kind,
                         .bindingID = o.value("bindingID").toString().toStdString(),
                         .scope = o.value("scope").toString().toStdString(),
                         .path = o.value("path").toString().toStdString(),
                         .state = o.value("state").toString().toStdString(),
                         .detail = o.value("detail").toString().toStdString(),
                         .copyPath = o.value("copyPath").toString().toStdString(),
                         .count = o.value("count").toInt(),
                         .actionLabel = std::nullopt,
                         .since = std::chrono::system_clock::time_point(
                             std::chrono::milliseconds(qint64(o.value("since").toDouble())))};
    // The one optional key: if it is missing or not a string, the entry is still accepted, without
    // a label.
    if (o.value("actionLabel").isString()) entry.actionLabel = o.value("actionLabel").toString().toStdString();
    return entry;
}

}  // namespace

QByteArray encodeAttention(const AttentionEntries& entries) {
    QJsonArray array;
    for (const AttentionEntry& entry : entries) array.append(encodeEntry(entry));
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<AttentionEntries> decodeAttention(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Empty input is a parse error, so a zero-byte file counts as unreadable, while "[]" is a
    // valid empty list.
    if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
    AttentionEntries entries;
    for (const QJsonValue& value : document.array()) {
        std::optional<AttentionEntry> entry = decodeEntry(value);
        if (!entry) return std::nullopt;
        entries.push_back(std::move(*entry));
    }
    return entries;
}

AttentionEntries AttentionStore::load() const {
    if (file_.isEmpty()) return {};
    QFile file(file_);
    if (!file.exists()) return {};
    std::optional<AttentionEntries> entries;
    // A file that cannot be opened leaves `entries` unset and so takes the same path as one with
    // bad JSON.
    if (file.open(QIODevice::ReadOnly)) entries = decodeAttention(file.readAll());
    file.close();
    if (entries) return *entries;
    const QString aside = file_ + QStringLiteral(".unreadable");
    // QFile::rename() does not overwrite, so an earlier copy has to go first; only the latest
    // unreadable file is kept.
    QFile::remove(aside);
    QFile::rename(file_, aside);
    qCWarning(lcApp).noquote() << "attention list" << file_ << "is unreadable; moved to" << aside;
    return {};
}

bool AttentionStore::save(const AttentionEntries& entries) const {
    if (file_.isEmpty()) return true;
    const QFileInfo info(file_);
    // QSaveFile does not create folders. If this fails, open() below fails too and reports it.
    QDir().mkpath(info.absolutePath());
    QSaveFile file(file_);
    if (!file.open(QIODevice::WriteOnly)) return false;
    // Set before the first byte is written, so the entries are not in the temporary file under
    // wider permissions.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(encodeAttention(entries));
    // QSaveFile remembers a failed write and then refuses to commit, so this result covers write()
    // as well.
    const bool saved = file.commit();
    if (!saved) qCWarning(lcApp).noquote() << "attention list" << file_ << "not written:" << file.errorString();
    return saved;
}

}  // namespace zelu
