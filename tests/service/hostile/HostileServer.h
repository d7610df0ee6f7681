// HostileServer: a small HTTPS server for tests that answers like a broken or hostile
// service would, below the level any HTTP library would let a test reach.
//
// Every request's raw head is kept exactly as it arrived (request line and header lines,
// empty values included). Each reply is scripted by the test: any status and header
// lines, a body generated piece by piece as it is sent (so a body of gigabytes is never
// held), sent with a pause between pieces to play a slow server. It uses the stand-in
// service's certificate code; trust caFile() through Transport::configure.
//
//   HostileServer server([](const RawRequest&) { return ScriptedReply::text(200, deep); });
//   Transport::configure({.extraCABundle = server.caFile()});
//   DesktopAPI api(server.baseURL(), std::string("tok"));
//   EXPECT_THROW(api.me(), JSONDecodingError);
//   server.requests()[0].headerLines ...
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zelu::test {

struct RawRequest {
    std::string method;
    std::string target;                    // as sent: path and query, still encoded
    std::vector<std::string> headerLines;  // "Name: value" lines without CR LF, in order
    std::string body;

    // The values of the header lines named `name` (any case), with the blank after ":" cut.
    std::vector<std::string> header(const std::string& name) const;
};

struct ScriptedReply {
    int status = 200;
    std::vector<std::string> headerLines;
    // Fills the next piece of the body into `piece`; false when the body is complete.
    std::function<bool(std::string& piece)> nextPiece;
    std::chrono::milliseconds pause{0};  // after the head and after each piece

    // A whole body in one piece, as JSON.
    static ScriptedReply text(int status, std::string body);
    // `head`, then `unit` `count` times, then `tail`, generated while sent.
    static ScriptedReply repeated(int status, std::string head, std::string unit, std::size_t count, std::string tail);
    // `body` a few bytes at a time with `pause` between them.
    static ScriptedReply drip(int status, std::string body, std::size_t bytesPerPiece, std::chrono::milliseconds pause);
};

class HostileServer {
public:
    using Handler = std::function<ScriptedReply(const RawRequest&)>;
    explicit HostileServer(Handler handler);
    ~HostileServer();  // stops accepting, ends slow replies and joins every connection

    std::string baseURL() const;  // "https://127.0.0.1:<port>/"
    std::string caFile() const;
    std::vector<RawRequest> requests() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace zelu::test
