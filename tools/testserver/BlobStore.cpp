/*
 * Keeps file contents on disk under random ids, and the chunks of unfinished uploads in one
 * directory per upload. Each write goes to a temporary file that is renamed into place, so a
 * finished name stands for complete content. Chunks arrive one by one, can be listed to resume an
 * upload, and are then joined into a blob; removing them is a separate call. Reads go through a
 * BlobReader that owns its descriptor. Which blob belongs to which item is not recorded here, so
 * callers must delete those they no longer need.
 */
#include "BlobStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "Crypto.h"
#include "HttpError.h"
#include "ServerTexts.h"

namespace zelu::testserver {
namespace fs = std::filesystem;
namespace {

// Ids come from randomHex; anything else never reaches the file system.
void checkID(const std::string& id) {
    // Allowing just lowercase hex digits rules out slashes and dots, so an id can't name a path
    // outside its directory.
    if (id.empty() || id.size() > 64 || id.find_first_not_of("0123456789abcdef") != std::string::npos)
        throw std::runtime_error("invalid blob or upload id");
}

// Reads errno, so it has to be called right after the failing system call, before another call can
// change it.
[[noreturn]] void ioFail(const std::string& what, const fs::path& path) {
    throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

// Owns the descriptor of a file being written. The destructor closes it on error paths and ignores
// the result; the success path calls close() to learn of a failure.
class OutFile {
public:
    explicit OutFile(const fs::path& path) : path_(path) {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd_ < 0) ioFail("create", path);
    }
    ~OutFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    void write(const char* data, std::size_t n) {
        while (n > 0) {
            // A write may take fewer bytes than asked: with 10 left and 4 accepted, the loop
            // continues with the remaining 6. An interrupted call is repeated.
            ssize_t w = ::write(fd_, data, n);
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) ioFail("write", path_);
            data += w;
            n -= static_cast<std::size_t>(w);
        }
    }
    void close() {
        // Some file systems report a failed write at close. The descriptor is marked as gone
        // before throwing, so the destructor doesn't close the same number twice.
        if (::close(fd_) != 0) {
            fd_ = -1;
            ioFail("close", path_);
        }
        fd_ = -1;
    }

private:
    fs::path path_;
    int fd_ = -1;
};

// Writes through `fill` into a temporary file beside `target`, then renames it into place.
template <class Fill>
void writeAtomically(const fs::path& target, Fill fill) {
    // Staying in the target's directory keeps the rename within one file system, where it is
    // atomic. The name is neither a valid id nor a chunk number, so leftovers aren't taken for
    // either.
    fs::path tmp = target.parent_path() / (".tmp-" + randomHex(8));
    try {
        OutFile out(tmp);
        fill(out);
        // Closing comes before the rename so that an error reported here stops the file from being
        // published.
        out.close();
        fs::rename(tmp, target);
    } catch (...) {
        // The error_code form keeps a failed removal from replacing the exception being passed on.
        std::error_code ec;
        fs::remove(tmp, ec);
        throw;
    }
}

}  // namespace

// Takes over the descriptor and notes the size at this moment, which readAll uses as its limit.
BlobReader::BlobReader(int fd) : fd_(fd) {
    struct stat st {};
    if (::fstat(fd_, &st) == 0) size_ = static_cast<std::uint64_t>(st.st_size);
}

BlobReader::~BlobReader() { ::close(fd_); }

// pread takes an explicit offset and leaves the file position alone, so reads through one reader
// don't disturb each other. The result can be shorter than requested, and 0 means the end of the
// file.
std::size_t BlobReader::readAt(std::uint64_t offset, char* buffer, std::size_t length) const {
    while (true) {
        ssize_t n = ::pread(fd_, buffer, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::system_error(errno, std::generic_category(), "read blob");
        return static_cast<std::size_t>(n);
    }
}

std::string BlobReader::readAll() const {
    std::string out(size_, '\0');
    std::size_t got = 0;
    while (got < out.size()) {
        std::size_t n = readAt(got, out.data() + got, out.size() - got);
        // The file ended before the noted size; the resize below trims the unfilled rest.
        if (n == 0) break;
        got += n;
    }
    out.resize(got);
    return out;
}

BlobStore::BlobStore(const fs::path& dataDir) : blobs_(dataDir / "blobs"), uploads_(dataDir / "uploads") {
    fs::create_directories(blobs_);
    fs::create_directories(uploads_);
}

fs::path BlobStore::blobPath(const std::string& blobID) const {
    checkID(blobID);
    return blobs_ / blobID;
}

fs::path BlobStore::uploadDir(const std::string& uploadID) const {
    checkID(uploadID);
    return uploads_ / uploadID;
}

std::string BlobStore::writeBlob(std::string_view bytes) {
    std::string id = randomHex(16);
    writeAtomically(blobPath(id), [&](OutFile& out) { out.write(bytes.data(), bytes.size()); });
    return id;
}

// Joins chunks 0 to count - 1 in order of their index. A missing chunk fails at open, and no blob
// appears under the new id. The chunks stay on disk either way.
std::string BlobStore::assembleBlob(const std::string& uploadID, std::int64_t count, std::int64_t expectedSize) {
    std::string id = randomHex(16);
    fs::path dir = uploadDir(uploadID);
    std::int64_t total = 0;
    writeAtomically(blobPath(id), [&](OutFile& out) {
        std::vector<char> buffer(1 << 16);
        for (std::int64_t i = 0; i < count; ++i) {
            fs::path chunk = dir / std::to_string(i);
            int fd = ::open(chunk.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) ioFail("open", chunk);
            BlobReader reader(fd);
            // Copies in pieces of at most 65536 bytes, so memory use doesn't grow with the chunk.
            // A 100000-byte chunk takes at least two reads, then one returning 0.
            for (std::uint64_t off = 0;;) {
                std::size_t n = reader.readAt(off, buffer.data(), buffer.size());
                if (n == 0) break;
                out.write(buffer.data(), n);
                off += n;
                total += static_cast<std::int64_t>(n);
            }
        }
        // Thrown inside the fill step, so the temporary file is deleted and the rename never
        // happens.
        if (total != expectedSize) throw HttpError(400, texts::sizeMismatch);
    });
    return id;
}

// On POSIX systems an open descriptor stays readable after its file is removed, so a reader
// survives a later removeBlob.
std::shared_ptr<BlobReader> BlobStore::open(const std::string& blobID) const {
    fs::path path = blobPath(blobID);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) ioFail("open", path);
    return std::make_shared<BlobReader>(fd);
}

std::string BlobStore::readAll(const std::string& blobID) const { return open(blobID)->readAll(); }

void BlobStore::removeBlob(const std::string& blobID) noexcept {
    try {
        std::error_code ec;
        // A missing file is no error here; an invalid id throws in blobPath and is swallowed
        // below.
        fs::remove(blobPath(blobID), ec);
    } catch (...) {
        // A blob left behind only costs disk space.
    }
}

void BlobStore::writeChunk(const std::string& uploadID, std::int64_t index, std::string_view bytes) {
    fs::path dir = uploadDir(uploadID);
    fs::create_directories(dir);
    // Sending the same index again replaces the earlier chunk in one step.
    writeAtomically(dir / std::to_string(index), [&](OutFile& out) { out.write(bytes.data(), bytes.size()); });
}

std::vector<std::int64_t> BlobStore::receivedChunks(const std::string& uploadID, std::int64_t count) const {
    std::vector<std::int64_t> received;
    std::error_code ec;
    // If the directory can't be opened, for instance before the first chunk, the loop has no
    // entries and the result is empty.
    for (const auto& entry : fs::directory_iterator(uploadDir(uploadID), ec)) {
        const std::string name = entry.path().filename().string();
        // Skips temporary files. At most 18 digits are allowed, which fits in 64 bits, so stoll
        // can't overflow.
        if (name.empty() || name.size() > 18 || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::int64_t index = std::stoll(name);
        if (index < count) received.push_back(index);
    }
    // Directory order is unspecified. Sorting numbers instead of names puts 9 before 10.
    std::sort(received.begin(), received.end());
    return received;
}

void BlobStore::removeUpload(const std::string& uploadID) noexcept {
    try {
        std::error_code ec;
        fs::remove_all(uploadDir(uploadID), ec);
    } catch (...) {
        // Leftover chunks only cost disk space.
    }
}

}  // namespace zelu::testserver
