// A downloaded body held in its staging file beside the destination, not yet in place.
//
// Once the whole body has arrived, the file has the replaced file's permissions and the
// remote modification time. flush() puts it on disk on the calling thread, so that a
// thread fetching downloads for another can leave only the check and the rename to it;
// startWriteback() before it lets several files' writes go to the disk together.
// commit() flushes the file unless that was done, then checks the destination on the
// folder's descriptor and renames the file into place; a flush that failed fails the
// commit and nothing is renamed. Dropped without a commit, or after a commit that did
// not put it in place, the staging file is removed.
//
//   StagedDownload staged = api.fetch(entry, target);   // on a worker thread
//   staged.flush();
//   ...
//   if (staged.commit().committed()) ...  // flushed, checked, in place
#pragma once

#include <string>

#include "service/DownloadTarget.h"

namespace zelu {

class StagedDownload {
public:
    StagedDownload() = default;
    StagedDownload(StagedDownload&& other) noexcept;
    StagedDownload& operator=(StagedDownload&& other) noexcept;
    StagedDownload(const StagedDownload&) = delete;
    StagedDownload& operator=(const StagedDownload&) = delete;
    ~StagedDownload();

    // Creates the staging file in `folder` (borrowed; the staged download keeps a
    // descriptor of its own). `target.openFolder` is not kept.
    static StagedDownload create(const DownloadTarget& target, int folder);

    void write(const char* data, std::size_t size);
    std::int64_t written() const { return written_; }
    // The body is whole: takes the replaced file's permissions and `mtimeNs`.
    void finish(std::int64_t mtimeNs);
    // Starts writing the file to disk without waiting, so that the flush of a batch of
    // files finds their writes already under way; a failure shows in flush().
    void startWriteback();
    // Flushes the file to disk now; its failure is the commit's.
    void flush();

    // Flushes the file unless flush() did, then renames the file onto the destination unless the
    // target's check says the destination changed. Throws the file error of a failed
    // flush or rename; the staging file is then removed.
    DownloadResult commit();
    // The folder the file is renamed into while this lives; -1 for a refused body.
    int folder() const { return folder_; }

private:
    bool moveIntoPlace();
    void discard() noexcept;

    DownloadTarget target_;
    int folder_ = -1;
    int fd_ = -1;
    std::string staging_;
    std::int64_t written_ = 0;
    int flushError_ = -1;  // the errno of flush(), 0 when it succeeded, -1 before it ran
};

}  // namespace zelu
