#include "sync/pass/ScanDigest.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace zelu {
namespace {

class Sha256 {
public:
    Sha256() : context_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
        if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1)
            throw std::runtime_error("SHA-256 is not available");
    }
    void add(std::string_view bytes) { EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()); }
    template <class Number>
    void addNumber(Number n) {
        add(std::string_view(reinterpret_cast<const char*>(&n), sizeof n));
    }
    std::string finish() {
        std::string out(EVP_MAX_MD_SIZE, '\0');
        unsigned length = 0;
        EVP_DigestFinal_ex(context_.get(), reinterpret_cast<unsigned char*>(out.data()), &length);
        out.resize(length);
        return out;
    }

private:
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context_;
};

}  // namespace

std::string scanDigest(const LocalView& view, const std::filesystem::path& root) {
    Sha256 digest;
    struct stat folder {};
    if (::lstat(root.c_str(), &folder) == 0) {
        digest.addNumber(std::uint64_t(folder.st_dev));
        digest.addNumber(std::uint64_t(folder.st_ino));
    }
    for (const auto& [key, item] : view) {
        digest.addNumber(key.size());  // keeps "ab" + "c" apart from "a" + "bc"
        digest.add(key);
        digest.addNumber(item.isDirectory);
        digest.addNumber(item.size);
        digest.addNumber(item.mtimeNs);
    }
    return digest.finish();
}

}  // namespace zelu
