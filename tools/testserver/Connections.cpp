/*
 * Collects the socket numbers of TLS requests and shuts them all down on demand; the set keeps one
 * entry per socket.
 */
#include "Connections.h"

#include <openssl/ssl.h>
#include <sys/socket.h>

namespace zelu::testserver {

void Connections::note(const httplib::Request& req) {
    if (!req.ssl) return;
    int fd = SSL_get_fd(req.ssl);
    if (fd < 0) return;
    std::lock_guard lock(mutex_);
    sockets_.insert(fd);
}

void Connections::shutdownAll() {
    std::lock_guard lock(mutex_);
    for (int fd : sockets_) ::shutdown(fd, SHUT_RDWR);
    sockets_.clear();
}

}  // namespace zelu::testserver
