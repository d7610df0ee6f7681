/*
 * Turns a walk's items into one SHA-256 by appending them as binary records to a buffer that is
 * hashed in large pieces. The bound folder's identity goes in first, then the items in the order
 * they are added, so the same items in another order give another digest. finish() hashes what is
 * left and closes the context, so nothing may be added after it.
 */
#include "sync/pass/ScanDigest.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <stdexcept>

namespace zelu {
namespace {

constexpr std::size_t updateBytes = 64 * 1024;

template <class Number>
void append(std::string& to, Number n) {
    // Numbers go in as their bytes in memory, so the width of the type passed is part of the
    // record format.
    to.append(reinterpret_cast<const char*>(&n), sizeof n);
}

}  // namespace

ScanDigest::ScanDigest(int rootFolder) : context_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
    // The limit is checked after a record is appended, so the spare room lets one pass it without
    // the buffer growing.
    pending_.reserve(updateBytes + 4096);
    struct stat folder {};
    if (::fstat(rootFolder, &folder) == 0) {
        append(pending_, std::uint64_t(folder.st_dev));
        append(pending_, std::uint64_t(folder.st_ino));
    }
}

ScanDigest::~ScanDigest() = default;

void ScanDigest::add(std::string_view path, bool isFolder, std::int64_t size, std::int64_t mtimeNs) {
    append(pending_, path.size());  // keeps "ab" + "c" apart from "a" + "bc"
    pending_.append(path);
    append(pending_, isFolder);
    append(pending_, size);
    append(pending_, mtimeNs);
    if (pending_.size() >= updateBytes) flush();
}

void ScanDigest::addRefused(std::string_view path, NameFault fault) {
    append(pending_, path.size());
    pending_.append(path);
    append(pending_, std::uint8_t(0xff));  // neither kind of add()
    append(pending_, int(fault));
    if (pending_.size() >= updateBytes) flush();
}

void ScanDigest::flush() {
    EVP_DigestUpdate(context_.get(), pending_.data(), pending_.size());
    pending_.clear();
}

std::string ScanDigest::finish() {
    flush();
    std::string out(EVP_MAX_MD_SIZE, '\0');
    unsigned length = 0;
    EVP_DigestFinal_ex(context_.get(), reinterpret_cast<unsigned char*>(out.data()), &length);
    out.resize(length);
    return out;
}

}  // namespace zelu
