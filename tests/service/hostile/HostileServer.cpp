/*
 * Plays a scripted HTTPS service on a loopback port, one request to a connection. The constructor
 * makes the TLS context and listening socket, then starts the acceptor thread, which gives each
 * accepted connection a thread of its own. That thread reads the request, records it under the
 * mutex, asks the handler for a ScriptedReply and pulls the body from nextPiece until it returns
 * false. The stopping flag ends the accept loop and cuts replies short between pieces, and the
 * destructor joins the threads before it frees what they use.
 */
#include "HostileServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "Certificates.h"

namespace zelu::test {

namespace fs = std::filesystem;

namespace {

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Appends whatever one SSL_read returns, up to 16 KB. A closed connection, a TLS error and an
// expired receive timeout all come back as false, so the callers give up on the request in each
// case.
bool readMore(SSL* ssl, std::string& buffer) {
    char chunk[16384];
    int n = SSL_read(ssl, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
}

// SSL_write may take less than it was given, so the rest is offered again from `done`. Empty input
// returns true without a call, so a script may yield an empty piece.
bool writeAll(SSL* ssl, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        int n = SSL_write(ssl, bytes.data() + done, static_cast<int>(bytes.size() - done));
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads one request: its head line by line as sent, and a body of Content-Length bytes.
std::optional<RawRequest> readRequest(SSL* ssl) {
    std::string buffer;
    std::size_t end;
    // A read may bring in more than the head, so the buffer can already hold the start of the body
    // once the blank line is found.
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos)
        if (!readMore(ssl, buffer)) return std::nullopt;
    RawRequest request;
    std::vector<std::string> lines;
    // The first CR LF of the blank-line mark ends the last header line, so find() succeeds for
    // each line. After the last one `start` is end + 2, which stops the loop.
    for (std::size_t start = 0; start < end;) {
        std::size_t stop = buffer.find("\r\n", start);
        lines.push_back(buffer.substr(start, stop - start));
        start = stop + 2;
    }
    const std::string& first = lines.front();
    request.method = first.substr(0, first.find(' '));
    // The target lies between the first and the last blank. In "GET /a?b=1 HTTP/1.1" these are at
    // 3 and 10, so 6 characters are taken from 4: "/a?b=1".
    request.target = first.substr(first.find(' ') + 1, first.rfind(' ') - first.find(' ') - 1);
    request.headerLines.assign(lines.begin() + 1, lines.end());
    request.body = buffer.substr(end + 4);
    // header() searches headerLines, so those must be filled before this. Without a Content-Length
    // the body is what came along with the head, and nothing more is read.
    auto length = request.header("Content-Length");
    const std::size_t wanted = length.empty() ? 0 : std::stoul(length.front());
    while (request.body.size() < wanted)
        if (!readMore(ssl, request.body)) return std::nullopt;
    return request;
}

}  // namespace

std::vector<std::string> RawRequest::header(const std::string& name) const {
    std::vector<std::string> values;
    for (const std::string& line : headerLines) {
        std::size_t colon = line.find(':');
        if (colon == std::string::npos || lower(line.substr(0, colon)) != lower(name)) continue;
        // A line such as "If-Match:" has nothing after the colon and yields one empty string,
        // while an absent header yields no element. Tests rely on that difference.
        std::size_t value = line.find_first_not_of(' ', colon + 1);
        values.push_back(value == std::string::npos ? "" : line.substr(value));
    }
    return values;
}

ScriptedReply ScriptedReply::text(int status, std::string body) {
    // The flag is shared by copies of the returned function, so a reply yields its body once even
    // if it is copied. A script that answers several requests builds a new reply for each.
    auto sent = std::make_shared<bool>(false);
    return {status, {"Content-Type: application/json"}, [sent, body = std::move(body)](std::string& piece) {
                if (*sent) return false;
                piece = body;
                return *sent = true;
            }};
}

ScriptedReply ScriptedReply::repeated(int status, std::string head, std::string unit, std::size_t count,
                                      std::string tail) {
    auto step = std::make_shared<std::size_t>(0);
    constexpr std::size_t unitsPerPiece = 4096;
    // Rounded up, so that a partial piece is counted too. A count of 10000 gives 3 pieces, of
    // 4096, 4096 and 1808 units; a count of 0 gives none, and the tail follows the head directly.
    const std::size_t pieces = (count + unitsPerPiece - 1) / unitsPerPiece;
    return {status, {"Content-Type: application/json"},
            [=](std::string& piece) {
                // Step 0 is the head, steps 1 to `pieces` are the units, the next is the tail, and
                // later calls return false.
                const std::size_t i = (*step)++;
                if (i > pieces + 1) return false;
                if (i == 0) {
                    piece = head;
                } else if (i <= pieces) {
                    std::size_t units = std::min(unitsPerPiece, count - (i - 1) * unitsPerPiece);
                    // The sender passes the same string each time, so the previous piece has to be
                    // cleared before units are appended.
                    piece.clear();
                    for (std::size_t u = 0; u < units; ++u) piece += unit;
                } else {
                    piece = tail;
                }
                return true;
            }};
}

ScriptedReply ScriptedReply::drip(int status, std::string body, std::size_t bytesPerPiece,
                                  std::chrono::milliseconds pause) {
    auto offset = std::make_shared<std::size_t>(0);
    ScriptedReply reply{status, {"Content-Type: application/json"}, [=](std::string& piece) {
                            if (*offset >= body.size()) return false;
                            // substr stops at the end of the body, so 5 bytes at 2 a piece go out
                            // as 2, 2 and 1. bytesPerPiece must be above zero, or the offset would
                            // not move.
                            piece = body.substr(*offset, bytesPerPiece);
                            *offset += piece.size();
                            return true;
                        }};
    reply.pause = pause;
    return reply;
}

// Shared by the acceptor, the connection threads and the test's own thread. The mutex guards
// `requests` and `connections`; the handler, TLS data and port are set before the acceptor starts
// and only read afterwards.
struct HostileServer::State {
    Handler handler;
    fs::path dir;
    testserver::TlsIdentity tls;
    SSL_CTX* ctx = nullptr;
    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    mutable std::mutex mutex;
    std::vector<RawRequest> requests;
    std::vector<std::thread> connections;
    std::thread acceptor;

    // Sleeps in short steps so that stopping never waits for a slow reply's pause.
    bool pauseFor(std::chrono::milliseconds pause) const {
        auto until = std::chrono::steady_clock::now() + pause;
        while (std::chrono::steady_clock::now() < until) {
            if (stopping) return false;
            std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(pause, std::chrono::milliseconds(20)));
        }
        // Checked even for a pause of zero, so a fast reply of many pieces also stops when the
        // server does.
        return !stopping;
    }

    void reply(SSL* ssl, const ScriptedReply& scripted) const {
        std::string head = "HTTP/1.1 " + std::to_string(scripted.status) + " Scripted\r\n";
        for (const std::string& line : scripted.headerLines) head += line + "\r\n";
        head += "Connection: close\r\n\r\n";  // the body ends where the connection does
        if (!writeAll(ssl, head) || !pauseFor(scripted.pause)) return;
        std::string piece;
        // An empty nextPiece means a reply without a body, as the 304 scripts use.
        while (scripted.nextPiece && scripted.nextPiece(piece)) {
            if (!writeAll(ssl, piece) || !pauseFor(scripted.pause)) return;
        }
    }

    void serve(int fd) {
        SSL* ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) {
            if (std::optional<RawRequest> request = readRequest(ssl)) {
                {
                    // Recorded before the reply starts, so a client that has its answer finds its
                    // request in the list. The lock is released before the handler and the reply
                    // run, so a slow reply does not block requests() or other connections.
                    std::lock_guard lock(mutex);
                    requests.push_back(*request);
                }
                reply(ssl, handler(*request));
                // Sends the TLS close notice, by which the client can tell a finished body from a
                // connection that was cut off.
                SSL_shutdown(ssl);
            }
        }
        // SSL_set_fd leaves the descriptor with the caller, so freeing the SSL object does not
        // close the socket.
        SSL_free(ssl);
        ::close(fd);
    }

    void acceptLoop() {
        while (!stopping) {
            pollfd p{listener, POLLIN, 0};
            // The 50 ms limit brings the loop back to the stopping flag when no client connects.
            if (::poll(&p, 1, 50) <= 0) continue;
            int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0) continue;
            // The limit is per read and covers the handshake too, since SSL_accept reads from the
            // same socket.
            timeval wait{5, 0};  // a client that never sends its request cannot hold the server
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            std::lock_guard lock(mutex);
            connections.emplace_back([this, fd] { serve(fd); });
        }
    }
};

HostileServer::HostileServer(Handler handler) : state_(std::make_unique<State>()) {
    std::signal(SIGPIPE, SIG_IGN);  // a client that gives up must not end the test
    State& s = *state_;
    s.handler = std::move(handler);
    // The process id and the object's address keep the directories of parallel runs, and of
    // several servers in one process, apart.
    s.dir = fs::temp_directory_path() / ("zelu-hostile-" + std::to_string(::getpid()) + "-" +
                                         std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    fs::create_directories(s.dir);
    s.tls = testserver::loadOrCreateTlsIdentity(s.dir);
    s.ctx = SSL_CTX_new(TLS_server_method());
    if (!s.ctx || SSL_CTX_use_certificate(s.ctx, s.tls.serverCert.get()) != 1 ||
        SSL_CTX_use_PrivateKey(s.ctx, s.tls.serverKey.get()) != 1)
        throw std::runtime_error("HostileServer: TLS setup failed");
    s.listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so the system picks a free one, and getsockname reads it back into
    // `address`.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(s.listener, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(s.listener, 16) != 0 ||
        ::getsockname(s.listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("HostileServer: cannot listen");
    s.port = ntohs(address.sin_port);
    // The socket is already listening, so a client that connects before the first accept waits in
    // the queue.
    s.acceptor = std::thread([&s] { s.acceptLoop(); });
}

HostileServer::~HostileServer() {
    State& s = *state_;
    s.stopping = true;
    // The acceptor is joined first: after that nothing adds to `connections`, so the loop below
    // needs no lock. The context is freed once the last connection is done with it.
    s.acceptor.join();
    for (std::thread& t : s.connections) t.join();
    ::close(s.listener);
    SSL_CTX_free(s.ctx);
    std::error_code ignored;
    fs::remove_all(s.dir, ignored);
}

std::string HostileServer::baseURL() const { return "https://127.0.0.1:" + std::to_string(state_->port) + "/"; }

std::string HostileServer::caFile() const { return state_->tls.caFile.string(); }

// Returns a copy, so a test can look through it while connections go on adding requests.
std::vector<RawRequest> HostileServer::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

}  // namespace zelu::test
