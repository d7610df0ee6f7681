// Streams that pass everything through to another stream and remember what passed.
//
// With --json a failure must still leave one JSON document on stdout: the command runs
// on these streams, and afterwards the caller can tell whether anything reached stdout
// and what the error text on stderr was. Only a stream told to keep its text keeps it;
// stdout, which may carry a pass's every line, is only watched for any output at all.
//
//   RecordingStream out(std::cout, RecordingStream::Keep::Nothing), err(std::cerr);
//   int status = run(out.stream(), err.stream());
//   if (status != 0 && !out.anyWritten()) std::cout << failureJson(err.recorded());
#pragma once

#include <ostream>
#include <streambuf>
#include <string>

namespace zelu::cli {

class RecordingStream {
public:
    enum class Keep { Text, Nothing };

    explicit RecordingStream(std::ostream& target, Keep keep = Keep::Text)
        : buffer_(*target.rdbuf(), keep == Keep::Text), stream_(&buffer_) {}
    std::ostream& stream() { return stream_; }
    const std::string& recorded() const { return buffer_.text; }  // empty unless kept
    bool anyWritten() const { return buffer_.any; }

private:
    struct Buffer : std::streambuf {
        Buffer(std::streambuf& target, bool keep) : target(target), keep(keep) {}
        int_type overflow(int_type c) override {
            if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
            any = true;
            if (keep) text.push_back(traits_type::to_char_type(c));
            return target.sputc(traits_type::to_char_type(c));
        }
        std::streamsize xsputn(const char* s, std::streamsize n) override {
            any = any || n > 0;
            if (keep) text.append(s, static_cast<std::size_t>(n));
            return target.sputn(s, n);
        }
        int sync() override { return target.pubsync(); }

        std::streambuf& target;
        bool keep;
        bool any = false;
        std::string text;
    };

    Buffer buffer_;
    std::ostream stream_;
};

}  // namespace zelu::cli
