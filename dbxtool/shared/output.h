// output.h: where a command's text goes, in large pieces.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace dbxtool {

// Where a command's text goes: standard output, standard error, or a test's buffer.
using Sink = std::function<void(std::string_view)>;

// Collects output and hands it on in large pieces.
class Output {
public:
    explicit Output(Sink sink) : sink_(std::move(sink)) {}
    ~Output() { flush(); }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    std::string& buffer() { return buffer_; }
    Output& operator<<(std::string_view text) {
        buffer_ += text;
        return *this;
    }
    // Hands the buffer on once it has grown large.
    void maybeFlush() {
        if (buffer_.size() >= kChunk) flush();
    }
    void flush() {
        if (!buffer_.empty()) sink_(buffer_);
        buffer_.clear();
    }

private:
    static constexpr std::size_t kChunk = 1 << 20;
    Sink sink_;
    std::string buffer_;
};

}  // namespace dbxtool
