#pragma once
// Where the compressed stream goes to and comes from. The image-file code
// feeds these from DOS file handles; the tool and the tests from host files
// and memory. Both are called with whole buffers, never per byte.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace image {

class OutputSink {
public:
    virtual ~OutputSink() = default;
    // Stores all the bytes; false when they could not all be stored.
    [[nodiscard]] virtual bool write(std::span<const uint8_t> bytes) = 0;
};

class InputSource {
public:
    virtual ~InputSource() = default;
    // Reads up to buffer.size() bytes; 0 at the end of the data (or after a
    // read failure, which the source keeps for its owner to look at).
    [[nodiscard]] virtual size_t read(std::span<uint8_t> buffer) = 0;
};

// A sink that appends to a byte vector (tests, tools).
class VectorSink final : public OutputSink {
public:
    explicit VectorSink(std::vector<uint8_t>& out) : out_(out) {}
    bool write(std::span<const uint8_t> bytes) override {
        out_.insert(out_.end(), bytes.begin(), bytes.end());
        return true;
    }

private:
    std::vector<uint8_t>& out_;
};

// A source that reads from a byte span (tests, tools).
class SpanSource final : public InputSource {
public:
    explicit SpanSource(std::span<const uint8_t> data) : data_(data) {}
    size_t read(std::span<uint8_t> buffer) override;

private:
    std::span<const uint8_t> data_;
    size_t offset_ = 0;
};

}  // namespace image
