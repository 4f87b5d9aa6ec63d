// The compressor's streams are the expected bytes when pushed byte by
// byte (tests/parallel checks the threaded path against the same digests).
#include <gtest/gtest.h>

#include <cstdio>

#include "golden_streams.h"
#include "image/fast_compressor.h"
#include "sha256.h"

namespace {

using namespace codec_test::golden;
using codec_test::sha256_hex;

// Runs the golden cases through both compressors and compares the SHA-256 of each stream with the
// table kept for that path. The digest function is first checked against well-known messages,
// since the other tests rest on it. With printing switched on, the two stream tests write new
// tables to standard output and skip the comparison.
TEST(GoldenStreams, Sha256OfKnownMessages) {
    auto of = [](std::string_view s) { return sha256_hex({reinterpret_cast<const uint8_t*>(s.data()), s.size()}); };
    EXPECT_EQ(of(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // These 56 bytes leave no room for the padding byte and the 8-byte length in one block of 64,
    // so they test padding that spills into a second block.
    EXPECT_EQ(of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(sha256_hex(Bytes(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Pushed byte by byte, as the system saves an image.
Bytes push_stream(const GoldenCase& k, const Bytes& input) {
    platform::Memory memory;
    Bytes out;
    image::VectorSink sink(out);
    auto c = std::make_unique<image::Compressor>();
    EXPECT_TRUE(start_case(*c, sink, memory, k)) << k.name;
    for (uint8_t b : input) image::compressor_put(*c, b);
    EXPECT_TRUE(image::compressor_finish(*c).output_ok) << k.name;
    return out;
}

TEST(GoldenStreams, PushPath) {
    const bool print = printing_golden();
    if (print) std::printf("inline constexpr GoldenDigest GOLDEN_DIGESTS[] = {\n");
    for (const GoldenCase& k : golden_cases()) {
        const std::string digest = sha256_hex(push_stream(k, k.input()));
        if (print) {
            // Each line has the form of a table entry and can be pasted between the braces.
            std::printf("    {\"%s\", \"%s\"},\n", k.name.c_str(), digest.c_str());
        } else {
            // A case whose name is not in the table gets "(none)" here and fails.
            EXPECT_EQ(digest, golden_digest(k.name)) << "the stream of \"" << k.name << "\" changed" << regenerate_hint();
        }
    }
    if (print) std::printf("};\n");
}

// The fast compressor, given the whole input at once.
TEST(GoldenStreams, FastPath) {
    const bool print = printing_golden();
    if (print) std::printf("inline constexpr GoldenDigest FAST_GOLDEN_DIGESTS[] = {\n");
    for (const GoldenCase& k : golden_cases()) {
        // Memory is new for each case because start_case may shrink its near heap, which would
        // carry over to the next case.
        platform::Memory memory;
        Bytes out;
        image::VectorSink sink(out);
        auto c = std::make_unique<image::Compressor>();
        // ASSERT ends the whole test at the first case that cannot start, so a printed table would
        // stop there; push_stream uses EXPECT and goes on.
        ASSERT_TRUE(start_case(*c, sink, memory, k)) << k.name;
        EXPECT_TRUE(image::compress_fast(*c, k.input()).output_ok) << k.name;
        const std::string digest = sha256_hex(out);
        if (print) {
            std::printf("    {\"%s\", \"%s\"},\n", k.name.c_str(), digest.c_str());
        } else {
            EXPECT_EQ(digest, fast_golden_digest(k.name)) << "the fast stream of \"" << k.name << "\" changed"
                                                          << regenerate_hint();
        }
    }
    if (print) std::printf("};\n");
}

}  // namespace
