// Binary deltas made and applied with zstd, and the product's kept setup that
// serves as their base.

#include "DeltaPatch.h"
#include "ProductCache.h"

#include "TestDigest.h"
#include "TestSupport.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace orveld;
using testsupport::sha256Hex;

namespace {

std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(gen() & 0xff);
    return bytes;
}

// A later release: most bytes as before, a few changed, some new ones inserted.
std::string nextRelease(const std::string& base) {
    std::string next = base;
    for (std::size_t at = 4096; at < next.size(); at += 65536)
        next[at] = static_cast<char>(next[at] ^ 0x5a);
    next.insert(next.size() / 3, randomBytes(20000, 99));
    return next;
}

struct Fd {
    int fd;
    explicit Fd(const std::string& path, int flags = O_RDONLY) : fd(::open(path.c_str(), flags | O_CLOEXEC, 0600)) {}
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

class DeltaPatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testsupport::testDir();
        base = randomBytes(1 << 20, 1);
        next = nextRelease(base);
        testsupport::writeFile(dir + "/base", base);
        testsupport::writeFile(dir + "/next", next);
        patchSize = MakePatch(dir + "/base", dir + "/next", dir + "/patch", {3, {}});
    }

    // Applies `patch` to `baseFile`; the result's bytes, or "error: ..." with the message.
    std::string apply(const std::string& patchFile, const std::string& baseFile, std::uint64_t size) {
        const Fd b(baseFile), p(patchFile), out(dir + "/out", O_RDWR | O_CREAT | O_TRUNC);
        try {
            const PatchResult r = ApplyPatch(b.fd, p.fd, out.fd, size);
            const std::string bytes = testsupport::readFile(dir + "/out");
            EXPECT_EQ(Sha256Hex(r.Digest), sha256Hex(bytes));
            return bytes;
        } catch (const PatchError& e) {
            return std::string("error: ") + e.what();
        }
    }

    std::string dir, base, next;
    std::uint64_t patchSize = 0;
};

TEST_F(DeltaPatchTest, APatchRebuildsTheNewFileFromTheOldOneAndIsSmall) {
    EXPECT_LT(patchSize, next.size() / 10);
    EXPECT_EQ(patchSize, testsupport::readFile(dir + "/patch").size());
    EXPECT_TRUE(apply(dir + "/patch", dir + "/base", next.size()) == next);
}

TEST_F(DeltaPatchTest, DecoderMemoryStaysSmallWhateverTheResultSize) {
    const Fd b(dir + "/base"), p(dir + "/patch"), out(dir + "/out", O_RDWR | O_CREAT | O_TRUNC);
    const PatchResult r = ApplyPatch(b.fd, p.fd, out.fd, next.size());
    // The result (over 1 MiB) is decoded in place, not into a window of the decoder's own.
    EXPECT_GT(r.DecoderPeakBytes, 0u);
    EXPECT_LT(r.DecoderPeakBytes, next.size() / 2);
}

long statusKiB(const char* field) {
    std::ifstream in("/proc/self/status");
    const std::string status((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto at = status.find(field);
    return at == std::string::npos ? -1 : std::strtol(status.c_str() + at + std::strlen(field), nullptr, 10);
}

// Base and result are mapped, yet a large result must not stay resident whole:
// the pages behind are let go of as it grows.
TEST_F(DeltaPatchTest, ALargeResultDoesNotStayResident) {
    constexpr std::size_t MiB = 1 << 20, Size = 96 * MiB;
    {
        std::ofstream a(dir + "/bigbase", std::ios::binary), b(dir + "/bignext", std::ios::binary);
        for (std::size_t at = 0; at < Size; at += MiB) {
            std::string block = randomBytes(MiB, static_cast<unsigned>(at / MiB));
            a << block;
            block[at % 4096] ^= 1;
            b << block;
        }
    }
    MakePatch(dir + "/bigbase", dir + "/bignext", dir + "/bigpatch", {1, {}});
    const Fd b(dir + "/bigbase"), p(dir + "/bigpatch"), out(dir + "/bigout", O_RDWR | O_CREAT | O_TRUNC);
    std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts again from here
    const long before = statusKiB("VmHWM:");
    ASSERT_GT(before, 0);
    const PatchResult r = ApplyPatch(b.fd, p.fd, out.fd, Size);
    const long grew = statusKiB("VmHWM:") - before;
    EXPECT_EQ(Sha256Hex(r.Digest), Sha256Hex(Sha256OfFile(dir + "/bignext")));
    // Both files whole would be 192 MiB.
    EXPECT_LT(grew, 48 * 1024) << grew << " KiB";
}

TEST_F(DeltaPatchTest, RefusesPatchesThatDoNotLeadToTheAskedFile) {
    const std::string patch = testsupport::readFile(dir + "/patch");
    std::string flipped = patch;
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0xff);
    testsupport::writeFile(dir + "/flipped", flipped);
    testsupport::writeFile(dir + "/cut", patch.substr(0, patch.size() - 10));
    testsupport::writeFile(dir + "/longer", patch + "tail");
    testsupport::writeFile(dir + "/garbage", randomBytes(4000, 7));
    testsupport::writeFile(dir + "/otherbase", randomBytes(1 << 20, 2));
    struct Case {
        const char* what;
        std::string patch;
        std::string base;
        std::uint64_t size;
    };
    const Case cases[] = {
        {"damaged in the middle", "flipped", "base", next.size()},
        {"cut short", "cut", "base", next.size()},
        {"data after its end", "longer", "base", next.size()},
        {"not a patch at all", "garbage", "base", next.size()},
        {"another size than announced", "patch", "base", next.size() + 1},
        {"another size, smaller", "patch", "base", next.size() - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string got = apply(dir + "/" + c.patch, dir + "/" + c.base, c.size);
        EXPECT_TRUE(got.starts_with("error: ")) << got.substr(0, 80);
    }
    // Applied to another base the patch makes something else: only the digest tells.
    const std::string other = apply(dir + "/patch", dir + "/otherbase", next.size());
    EXPECT_NE(other, next);
}

// A frame of raw blocks of 1 KiB (a block may not be larger than the window)
// whose header asks for a window of 2^windowLog.
std::string rawFrame(const std::string& content, int windowLog) {
    std::string frame = "\x28\xb5\x2f\xfd";
    frame += '\x40'; // a two-byte content size, not a single segment: the window is its own
    frame += static_cast<char>((windowLog - 10) << 3);
    const std::size_t fcs = content.size() - 256;
    frame += static_cast<char>(fcs & 0xff);
    frame += static_cast<char>(fcs >> 8);
    for (std::size_t at = 0; at < content.size(); at += 1024) {
        const std::string piece = content.substr(at, 1024);
        const bool last = at + piece.size() == content.size();
        const std::size_t block = (piece.size() << 3) | (last ? 1 : 0); // raw
        frame += static_cast<char>(block & 0xff);
        frame += static_cast<char>((block >> 8) & 0xff);
        frame += static_cast<char>(block >> 16);
        frame += piece;
    }
    return frame;
}

TEST_F(DeltaPatchTest, TheWindowIsBoundedByTheSizesNotByThePatch) {
    EXPECT_EQ(PatchWindowLog(0, 4096), 12);
    EXPECT_EQ(PatchWindowLog(4097, 10), 13);
    EXPECT_EQ(PatchWindowLog(1, 1), 10);
    const std::string content = randomBytes(4096, 3);
    testsupport::writeFile(dir + "/empty", "");
    struct Case {
        int windowLog;
        bool accepted;
    };
    // The result and base need 2^12; a patch cannot make the decoder take more.
    const Case cases[] = {{12, true}, {11, true}, {13, false}, {31, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windowLog);
        testsupport::writeFile(dir + "/frame", rawFrame(content, c.windowLog));
        const std::string got = apply(dir + "/frame", dir + "/empty", content.size());
        if (c.accepted)
            EXPECT_TRUE(got == content) << got.substr(0, 80);
        else
            EXPECT_TRUE(got.starts_with("error: ")) << got.substr(0, 80);
    }
}

TEST(ProductCache, KeepsOneSetupPerProductPrivatelyAndOnlyForItsVersion) {
    const std::string guid = "{AB000000-0000-4000-8000-00000000000A}";
    const std::string dir = testsupport::testDir();
    testsupport::writeFile(dir + "/v1", "first setup");
    testsupport::writeFile(dir + "/v2", "second setup");
    {
        const Fd v1(dir + "/v1");
        ASSERT_TRUE(KeepSetupBase(guid, v1.fd, "1.0.0.0"));
    }
    const std::string folder = ProductCacheFolder(guid, false);
    ASSERT_FALSE(folder.empty());
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The same product whatever the case of its GUID.
    EXPECT_EQ(ProductCacheFolder("{ab000000-0000-4000-8000-00000000000a}", false), folder);

    const auto keptFor = [&](const std::string& installed) -> std::string {
        const int fd = OpenSetupBase(guid, installed);
        if (fd < 0)
            return "none";
        char buffer[64] = {};
        const auto n = ::read(fd, buffer, sizeof buffer);
        ::close(fd);
        return std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    };
    EXPECT_EQ(keptFor("1.0.0.0"), "first setup");
    EXPECT_EQ(keptFor("1.0.0.1"), "none"); // its setup did not install this version
    {
        const Fd v2(dir + "/v2");
        ASSERT_TRUE(KeepSetupBase(guid, v2.fd, "2.0.0.0"));
    }
    EXPECT_EQ(keptFor("1.0.0.0"), "none"); // replaced, not added
    EXPECT_EQ(keptFor("2.0.0.0"), "second setup");
    {
        const Fd v2(dir + "/v2");
        EXPECT_FALSE(KeepSetupBase(guid, v2.fd, "../2.0")); // a version is no path
        EXPECT_FALSE(KeepSetupBase("", v2.fd, "2.0.0.0"));
    }
    RemoveProductCache(guid);
    EXPECT_NE(::access(folder.c_str(), F_OK), 0);
    EXPECT_EQ(keptFor("2.0.0.0"), "none");
}

TEST(ProductCache, AFolderOthersCanReachIsNotUsed) {
    const std::string guid = "{AC000000-0000-4000-8000-00000000000B}";
    const std::string folder = ProductCacheFolder(guid, true);
    ASSERT_FALSE(folder.empty());
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    EXPECT_EQ(ProductCacheFolder(guid, false), "");
    testsupport::writeFile(testsupport::testDir() + "/v1", "setup");
    const Fd v1(testsupport::testDir() + "/v1");
    EXPECT_FALSE(KeepSetupBase(guid, v1.fd, "1.0.0.0"));
}

} // namespace
