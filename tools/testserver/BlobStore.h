// File contents on disk. Each version of a file is one blob, DATA/blobs/<random id>,
// written to a temporary file in the same folder and renamed into place, so a reader
// never sees half a blob. Chunks of open uploads live in DATA/uploads/<upload id>/<index>
// and are replaced the same way, which makes a repeated chunk upload harmless.
//
//   std::string id = blobs.writeBlob(bytes);
//   std::shared_ptr<BlobReader> r = blobs.open(id);   // stays readable after removeBlob
//
// Thread-safe: every operation works on its own files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zelu::testserver {

class BlobReader {
public:
    explicit BlobReader(int fd);
    ~BlobReader();
    BlobReader(const BlobReader&) = delete;
    BlobReader& operator=(const BlobReader&) = delete;
    std::uint64_t size() const { return size_; }
    // Reads up to `length` bytes at `offset`; returns the bytes read (0 at the end).
    std::size_t readAt(std::uint64_t offset, char* buffer, std::size_t length) const;
    std::string readAll() const;

private:
    int fd_;
    std::uint64_t size_ = 0;
};

class BlobStore {
public:
    explicit BlobStore(const std::filesystem::path& dataDir);

    std::string writeBlob(std::string_view bytes);
    // Concatenates chunks 0..count-1 of an upload into a new blob. Throws HttpError 400
    // when their total differs from `expectedSize`.
    std::string assembleBlob(const std::string& uploadID, std::int64_t count, std::int64_t expectedSize);
    std::shared_ptr<BlobReader> open(const std::string& blobID) const;
    std::string readAll(const std::string& blobID) const;
    void removeBlob(const std::string& blobID) noexcept;

    void writeChunk(const std::string& uploadID, std::int64_t index, std::string_view bytes);
    std::vector<std::int64_t> receivedChunks(const std::string& uploadID, std::int64_t count) const;
    void removeUpload(const std::string& uploadID) noexcept;

private:
    std::filesystem::path blobPath(const std::string& blobID) const;
    std::filesystem::path uploadDir(const std::string& uploadID) const;

    std::filesystem::path blobs_;
    std::filesystem::path uploads_;
};

}  // namespace zelu::testserver
