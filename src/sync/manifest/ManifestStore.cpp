#include "sync/manifest/ManifestStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <istream>
#include <streambuf>
#include <utility>

#include "service/LogHook.h"
#include "sync/local/AtomicFile.h"
#include "sync/local/LocalPaths.h"
#include "sync/manifest/ManifestJSON.h"
#include "sync/manifest/ManifestJournal.h"

namespace zelu {

namespace {

ManifestIdentity identityOf(const struct stat& st) {
    return {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::int64_t(st.st_size),
            std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// The manifest file's identity now; all zero when there is no file.
ManifestIdentity currentIdentity(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) return identityOf(st);
    if (errno == ENOENT) return {};
    throwFileError("cannot read file", file, errno);
}

std::string readAll(int fd, const std::filesystem::path& shown) {
    std::string text;
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throwFileError("cannot read file", shown, errno);
        if (n == 0) return text;
        text.append(buffer, std::size_t(n));
    }
}

// A regular file opened for reading, with its identity; nullopt when it does not exist.
struct OpenFile {
    FileDescriptor fd;
    ManifestIdentity identity;
};

std::optional<OpenFile> openFile(const std::filesystem::path& file) {
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT) return std::nullopt;
        throwFileError("cannot open file", file, errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throwFileError("cannot read file", file, errno);
    if (!S_ISREG(st.st_mode)) throwFileError("cannot read file", file, EISDIR);
    return OpenFile{std::move(fd), identityOf(st)};
}

// A file's text and identity; nullopt when it does not exist.
struct FileText {
    std::string text;
    ManifestIdentity identity;
};

std::optional<FileText> readFile(const std::filesystem::path& file) {
    std::optional<OpenFile> open = openFile(file);
    if (!open) return std::nullopt;
    return FileText{readAll(open->fd.get(), file), open->identity};
}

// Reads an open file a block at a time, so that the manifest, which grows with the
// binding, is decoded without its whole text in memory.
class FileReadBuffer : public std::streambuf {
public:
    FileReadBuffer(int fd, const std::filesystem::path& shown) : fd_(fd), shown_(shown) {}

protected:
    int_type underflow() override {
        for (;;) {
            ssize_t n = ::read(fd_, block_, sizeof block_);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throwFileError("cannot read file", shown_, errno);
            if (n == 0) return traits_type::eof();
            setg(block_, block_, block_ + n);
            return traits_type::to_int_type(block_[0]);
        }
    }

private:
    int fd_;
    const std::filesystem::path& shown_;
    char block_[1 << 16];
};

// The manifest file decoded, with its identity; nullopt when it does not exist.
struct StoredManifest {
    CompactManifest manifest;
    ManifestIdentity identity;
};

std::optional<StoredManifest> readManifestFile(const std::filesystem::path& file) {
    std::optional<OpenFile> open = openFile(file);
    if (!open) return std::nullopt;
    FileReadBuffer buffer(open->fd.get(), file);
    std::istream text(&buffer);
    text.exceptions(std::ios::badbit);  // a read error ends the decoding with the file's error
    return StoredManifest{readCompactManifest(text), open->identity};
}

void writeAll(int fd, std::string_view bytes, const std::filesystem::path& shown) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throwFileError("cannot write file", shown, errno);
        bytes.remove_prefix(std::size_t(n));
    }
}

// The first line of an open journal, read from its start.
std::optional<ManifestIdentity> headerOf(int fd) {
    char buffer[512];
    ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return std::nullopt;
    return readJournalHeader(std::string_view(buffer, std::size_t(n)));
}

bool endsWithLineEnd(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size == 0) return false;
    char last = 0;
    return ::pread(fd, &last, 1, st.st_size - 1) == 1 && last == '\n';
}

}  // namespace

ManifestStore::ManifestStore(std::filesystem::path file)
    : file_(std::move(file)), journal_(file_.string() + ".journal"), previous_(file_.string() + ".prev") {}

namespace {

// The manifest at `file` with its identity; nullopt when it is missing or does not read.
std::optional<StoredManifest> tryManifestFile(const std::filesystem::path& file, bool& existed) {
    existed = false;
    try {
        std::optional<StoredManifest> stored = readManifestFile(file);
        existed = stored.has_value();
        return stored;
    } catch (const std::exception& error) {
        existed = true;
        logLine(LogLevel::Warning, "sync", "manifest " + file.string() + " does not read: " + error.what());
        return std::nullopt;
    }
}

}  // namespace

// A manifest file that does not read is taken from the last good one (.prev), with a
// warning; with neither, the baseline is lost, and said to be. A journal of the damaged
// file still has its pending uploads applied: each names an upload the service holds open, which the pass then resumes, or aborts when the
// file has changed, rather than opening another beside it and leaving this one behind.
// The journal's baseline records are not: a fragment of a lost baseline would read the
// absence of every path it names as a deletion, while the empty baseline's initial match
// loses nothing.
LoadedManifest ManifestStore::loadWithState() const {
    LoadedManifest loaded;
    ManifestIdentity identity;
    bool fileExisted = false, previousExisted = false;
    std::optional<StoredManifest> stored = tryManifestFile(file_, fileExisted);
    fileDamaged_ = fileExisted && !stored;
    if (stored) {
        loaded.source = ManifestSource::File;
    } else if ((stored = tryManifestFile(previous_, previousExisted))) {
        loaded.source = ManifestSource::Previous;
        logLine(LogLevel::Warning, "sync", "manifest " + file_.string() + (fileExisted ? " is damaged" : " is missing") +
                                               "; the last good one was read instead");
    } else if (fileExisted || previousExisted) {
        loaded.source = ManifestSource::Lost;
        logLine(LogLevel::Warning, "sync", "manifest " + file_.string() + " and the last good one are damaged; "
                                           "the pass starts without a baseline");
    }
    if (stored) {
        identity = stored->identity;
        loaded.manifest = std::move(stored->manifest);
        loaded.fileIsWhole = loaded.source == ManifestSource::File;
    }
    // The identity of a file that does not read, which a journal may still name.
    std::optional<ManifestIdentity> damaged;
    if (fileDamaged_) {
        try {
            damaged = currentIdentity(file_);
        } catch (const std::exception&) {
        }
    }
    const bool fileDecoded = loaded.fileIsWhole;
    try {
        // The journal extends the file it names: the manifest file, the last good one
        // when a whole write stopped before it retired the journal, or no file at all;
        // of a damaged file, only its pending uploads are taken.
        std::optional<FileText> journal = readFile(journal_);
        const std::optional<ManifestIdentity> named =
            journal ? readJournalHeader(journal->text) : std::optional<ManifestIdentity>();
        if (journal && named == identity && (stored || !fileDamaged_)) {
            if (applyJournal(journal->text, loaded.manifest) > 0) loaded.fileIsWhole = false;
        } else if (journal && damaged && named == *damaged) {
            CompactManifest recorded;
            applyJournal(journal->text, recorded);
            for (auto& [path, upload] : recorded.pendingUploads) loaded.manifest.pendingUploads[path] = std::move(upload);
        }
        loaded.extendable = fileDecoded;
    } catch (const std::exception&) {
        // An unreadable journal leaves the manifest as the file holds it; records added
        // to it would land after records this load never saw.
    }
    return loaded;
}

SyncManifest ManifestStore::loadStrictly() const {
    std::optional<StoredManifest> stored = readManifestFile(file_);
    if (!stored) throwFileError("cannot open file", file_, ENOENT);
    std::optional<FileText> journal = readFile(journal_);
    if (journal && readJournalHeader(journal->text) == stored->identity) applyJournal(journal->text, stored->manifest);
    return std::move(stored->manifest).expanded();
}

void ManifestStore::save(const SyncManifest& manifest) const {
    writeWhole([&manifest](const ByteSink& put) { writeManifestJSON(manifest, put); });
}

void ManifestStore::save(const BaselineView& entries, const std::map<std::string, PendingUpload>& pendingUploads) const {
    writeWhole([&](const ByteSink& put) { writeManifestJSON(entries, pendingUploads, put); });
}

void ManifestStore::writeWhole(const std::function<void(const ByteSink&)>& write) const {
    removeLeftoverTemporaries(file_);
    removeLeftoverTemporaries(journal_);
    const bool kept = keepPrevious();
    writeFileAtomically(file_, write, 0600);
    fileDamaged_ = false;
    // The first whole write has nothing to keep: a copy of its own (never a link, which
    // damage to the file would reach too) is the last good one until the next write.
    if (!kept) writeFileAtomically(previous_, write, 0600);
    // Should this fail, the journal no longer matches the new file and is ignored.
    ::unlink(journal_.c_str());
}

// The file about to be replaced becomes the last good one, unless it was found damaged.
// Without it (a file system without hard links, say) the write goes on, and keeps a copy
// of the new file instead: the fallback is a safety net, not a condition of saving.
// Returns whether the last good one is in place: false when there was no file to keep
// (or it could not be kept); a damaged file leaves the one kept before as it is.
bool ManifestStore::keepPrevious() const {
    struct stat st {};
    if (::lstat(file_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return ::access(previous_.c_str(), F_OK) == 0;
    if (fileDamaged_) return true;
    if (::unlink(previous_.c_str()) != 0 && errno != ENOENT) return false;
    if (::link(file_.c_str(), previous_.c_str()) == 0) return true;
    logLine(LogLevel::Warning, "sync",
            "cannot keep " + file_.string() + " as the last good manifest: " + std::strerror(errno));
    return false;
}

bool ManifestStore::hasJournal() const { return ::access(journal_.c_str(), F_OK) == 0; }

void ManifestStore::recordPending(const std::string& path, const PendingUpload& pending) const {
    append(pendingRecord(path, pending), /*flush=*/true);
}

void ManifestStore::clearPending(const std::string& path) const { append(pendingRecord(path, std::nullopt), false); }

void ManifestStore::recordEntry(const std::string& path, const BaselineEntry& entry) const {
    append(entryRecord(path, entry), false);
}

void ManifestStore::clearEntry(const std::string& path) const { append(entryRecord(path, std::nullopt), false); }

void ManifestStore::recordEntries(const EntryChanges& changes) const {
    std::string records;
    for (const auto& [path, entry] : changes) records += entryRecord(path, entry);
    if (!records.empty()) append(records, /*flush=*/true);
}

namespace {

// The journal stays within this share of the manifest file: a record costs about what
// an entry of the file does to load, so loading costs at most about that much more.
constexpr std::int64_t kJournalShare = 8;

std::int64_t sizeOf(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) return std::int64_t(st.st_size);
    if (errno == ENOENT) return -1;
    throwFileError("cannot read file", file, errno);
}

std::string recordsOf(const ManifestChanges& changes) {
    std::string records;
    for (const auto& [path, entry] : changes.entries) records += entryRecord(path, entry);
    for (const auto& [path, pending] : changes.pendingUploads) records += pendingRecord(path, pending);
    return records;
}

}  // namespace

bool ManifestStore::fitsShare(std::int64_t journalBytes) const {
    const std::int64_t fileBytes = sizeOf(file_);
    return fileBytes > 0 && journalBytes <= fileBytes / kJournalShare;
}

bool ManifestStore::journalWithinShare() const {
    const std::int64_t journalBytes = sizeOf(journal_);
    return journalBytes < 0 || fitsShare(journalBytes);
}

bool ManifestStore::recordChangesWithin(const ManifestChanges& changes) const {
    const std::string records = recordsOf(changes);
    // A fresh journal also carries its header line.
    const std::int64_t journalBytes = std::max<std::int64_t>(sizeOf(journal_), 128);
    if (!fitsShare(journalBytes + std::int64_t(records.size()))) return false;
    if (!records.empty()) append(records, /*flush=*/true);
    return true;
}

void ManifestStore::append(const std::string& record, bool flush) const {
    const ManifestIdentity identity = currentIdentity(file_);
    FileDescriptor fd(::open(journal_.c_str(), O_RDWR | O_APPEND | O_CLOEXEC));
    if (!fd && errno != ENOENT) throwFileError("cannot open file", journal_, errno);
    if (!fd || headerOf(fd.get()) != identity) {
        // No journal for this file yet: start one, header and record together.
        writeFileAtomically(journal_, journalHeader(identity) + record, 0600);
        return;
    }
    // A line cut short earlier must not swallow this record.
    writeAll(fd.get(), endsWithLineEnd(fd.get()) ? record : "\n" + record, journal_);
    if (flush && ::fdatasync(fd.get()) != 0) throwFileError("cannot flush file", journal_, errno);
}

}  // namespace zelu
