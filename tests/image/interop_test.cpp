// Interoperability with LHA code written elsewhere: our streams must read
// back through Debian's lhasa, and the -lh5- streams inside archives made by
// Debian's lha (jlha) must read back through our decompressor.
#include <gtest/gtest.h>

#include <map>

#include "codec_helpers.h"
#include "shell_helpers.h"
#include "tests/fixtures/lzh_archive.h"

using namespace codec_test;
using lzh_test::lzh_archive;
namespace fs = std::filesystem;

namespace {

// name does double duty: it is the file name given to lha and the key by which the archive's
// members are matched to their source bytes.
struct Sample {
    const char* name;
    Bytes bytes;
};

// Builds the whole set afresh on each call. The lha fixture archives one set and the test compares
// against another, so the generators must return the same bytes for the same arguments.
std::vector<Sample> samples() {
    return {
        {"image", disk_image(400000, 0.7, 31)},
        {"text", text_bytes(120000, 32)},
        {"program", program_bytes(90000, 33)},
        {"run", Bytes(70000, 0xe5)},
        {"tiny", Bytes{'h', 'i', '!'}},
    };
}

TEST(Interop, LhasaReadsOurStreamsOfEveryDictionary) {
    ASSERT_TRUE(have("lhasa")) << "the lhasa command (Debian package lhasa) is needed";
    TempDir dir;
    for (const Sample& s : samples()) {
        for (unsigned bits = image::DICT_BITS_MIN; bits <= image::DICT_BITS_MAX; ++bits) {
            fs::path archive = dir.path() / (std::string(s.name) + std::to_string(bits) + ".lzh");
            write_file(archive, lzh_archive(s.bytes, compress(s.bytes, bits)));
            // Only the unpacked bytes may reach standard output, since out is compared with the
            // sample as a whole.
            auto [out, status] = run("lhasa -pq '" + archive.string() + "' 2>/dev/null");
            EXPECT_EQ(status, 0) << s.name << " " << bits;
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing hundreds of thousands of
            // bytes; the size is reported instead.
            EXPECT_TRUE(out == s.bytes) << s.name << " " << bits << ": " << out.size() << " bytes from lhasa";
        }
    }
}

// Members of an LZH archive made by lha (header levels 0, 1 and 2).
struct Member {
    std::string method;
    std::string name;
    Bytes data;
};

// Walks the archive header by header, taking the method, name and packed data of each member. The
// walk ends at a zero byte where a header would start, when fewer than 22 bytes remain, or at a
// member whose data would run past the end.
std::vector<Member> members_of(const Bytes& a) {
    std::vector<Member> out;
    size_t p = 0;
    // Both readers are little-endian: the bytes 34 12 give 0x1234.
    auto u16 = [&](size_t at) { return static_cast<size_t>(a[at] | a[at + 1] << 8); };
    auto u32 = [&](size_t at) { return static_cast<size_t>(u16(at) | u16(at + 2) << 16); };
    while (p + 22 <= a.size() && a[p] != 0) {
        Member m;
        m.method.assign(a.begin() + static_cast<long>(p + 2), a.begin() + static_cast<long>(p + 7));
        size_t packed = u32(p + 7);
        unsigned level = a[p + 20];
        size_t data_at;
        if (level == 2) {
            data_at = p + u16(p);
        } else {
            // For levels 0 and 1 the first byte counts the header without its first two bytes, so
            // a value of 25 puts the data at p + 27.
            data_at = p + 2 + a[p];
            m.name.assign(a.begin() + static_cast<long>(p + 22), a.begin() + static_cast<long>(p + 22 + a[p + 21]));
            if (level == 1) {
                // Extended headers follow; the packed size counts them.
                for (size_t next = u16(data_at - 2); next != 0; next = u16(data_at - 2)) {
                    data_at += next;
                    packed -= next;
                }
            }
        }
        if (level == 2) {
            // The name sits in an extended header of type 1; each extended
            // header is its type, its data and the size of the next one.
            size_t e = p + 26;
            // len covers the type byte, the data and the two size bytes, so 3 is the least a real
            // header can have, and a len of 11 leaves 8 bytes of name. e moves on before the next
            // size is read from e - 2.
            for (size_t len = u16(p + 24); len >= 3 && e + len <= data_at; e += len, len = u16(e - 2)) {
                if (a[e] == 1) m.name.assign(a.begin() + static_cast<long>(e + 1), a.begin() + static_cast<long>(e + len - 2));
            }
        }
        // A cut-off member is dropped, and the member count in the test then shows the loss.
        if (data_at + packed > a.size()) break;
        m.data.assign(a.begin() + static_cast<long>(data_at), a.begin() + static_cast<long>(data_at + packed));
        out.push_back(std::move(m));
        p = data_at + packed;
    }
    return out;
}

class LhaArchive : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Without lha both pointers stay null, and the test itself reports the missing command.
        if (!have("lha")) return;
        dir_ = new TempDir;
        std::string names;
        for (const Sample& s : samples()) {
            write_file(dir_->path() / s.name, s.bytes);
            names += std::string(" ") + s.name;
        }
        // One lha run for the whole suite: it starts a JVM.
        run("cd '" + dir_->path().string() + "' && lha -ao5q archive.lzh" + names + " >/dev/null 2>&1");
        archive_ = new Bytes(read_file(dir_->path() / "archive.lzh"));
    }
    static void TearDownTestSuite() {
        delete archive_;
        delete dir_;
        archive_ = nullptr;
        dir_ = nullptr;
    }
    static TempDir* dir_;
    static Bytes* archive_;
};

TempDir* LhaArchive::dir_ = nullptr;
Bytes* LhaArchive::archive_ = nullptr;

TEST_F(LhaArchive, OurDecompressorReadsLhaStreams) {
    ASSERT_TRUE(have("lha")) << "the lha command (Debian package jlha-utils) is needed";
    ASSERT_NE(archive_, nullptr);
    ASSERT_FALSE(archive_->empty()) << "lha made no archive";
    std::map<std::string, Bytes> originals;
    for (Sample& s : samples()) originals[s.name] = std::move(s.bytes);

    std::vector<Member> members = members_of(*archive_);
    ASSERT_EQ(members.size(), originals.size());
    int lh5_members = 0;
    for (const Member& m : members) {
        // Checked before originals is indexed below, because operator[] would quietly add an empty
        // entry for an unknown name.
        ASSERT_TRUE(originals.count(m.name)) << "unexpected member " << m.name;
        if (m.method != "-lh5-") continue;  // lha stores what does not shrink
        ++lh5_members;
        Decoded d = decompress(m.data);
        EXPECT_EQ(d.errors, 0) << m.name;
        EXPECT_TRUE(d.bytes == originals[m.name]) << m.name << ": " << d.bytes.size() << " bytes";
    }
    // Of the five samples only the three-byte one is allowed to be stored. Without this count, an
    // archive of nothing but stored members would pass with no stream decoded.
    EXPECT_GE(lh5_members, 4);
}

}  // namespace
