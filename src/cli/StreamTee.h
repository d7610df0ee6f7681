// Streams that pass everything through to another stream and remember what passed.
//
// With --json a failure must still leave one JSON document on stdout: the command runs
// on these streams, and afterwards the caller can tell whether anything reached stdout
// and what the error text on stderr was.
//
//   RecordingStream out(std::cout), err(std::cerr);
//   int status = run(out.stream(), err.stream());
//   if (status != 0 && out.recorded().empty()) std::cout << failureJson(err.recorded());
#pragma once

#include <ostream>
#include <streambuf>
#include <string>

namespace zelu::cli {

class RecordingStream {
public:
    explicit RecordingStream(std::ostream& target) : buffer_(*target.rdbuf()), stream_(&buffer_) {}
    std::ostream& stream() { return stream_; }
    const std::string& recorded() const { return buffer_.text; }

private:
    struct Buffer : std::streambuf {
        explicit Buffer(std::streambuf& target) : target(target) {}
        int_type overflow(int_type c) override {
            if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
            text.push_back(traits_type::to_char_type(c));
            return target.sputc(traits_type::to_char_type(c));
        }
        std::streamsize xsputn(const char* s, std::streamsize n) override {
            text.append(s, static_cast<std::size_t>(n));
            return target.sputn(s, n);
        }
        int sync() override { return target.pubsync(); }

        std::streambuf& target;
        std::string text;
    };

    Buffer buffer_;
    std::ostream stream_;
};

}  // namespace zelu::cli
