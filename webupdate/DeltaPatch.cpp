#include "DeltaPatch.h"

#define ZSTD_STATIC_LINKING_ONLY // the decoder option that decodes into the caller's buffer
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orveld {

namespace {

constexpr std::size_t ReadPiece = 1024 * 1024;
// What the decoder is given at once while applying; see ApplyPatch.
constexpr std::size_t FeedPiece = 512;
// How much of the result is written between releases of the mapped pages.
constexpr std::uint64_t DropEvery = 16 * 1024 * 1024;

std::string systemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// A read-only or writable mapping of a whole file; an empty file maps to nothing.
class Mapping {
public:
    Mapping(int fd, std::uint64_t size, bool writable, const char* what) : m_size(size) {
        if (size == 0)
            return;
        void* at = ::mmap(nullptr, size, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
        if (at == MAP_FAILED)
            throw PatchError(systemError(std::string("Cannot map the ") + what));
        m_data = static_cast<unsigned char*>(at);
        // Read front to back: the kernel may drop what lies behind.
        ::madvise(m_data, size, MADV_SEQUENTIAL);
    }
    ~Mapping() {
        if (m_data)
            ::munmap(m_data, m_size);
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    unsigned char* data() const { return m_data; }
    std::uint64_t size() const { return m_size; }
    // Unmaps the pages of the first `length` bytes from this process; the file
    // keeps their contents (the mapping is shared), and a later access maps
    // them in again from the page cache.
    void release(std::uint64_t length) const {
        static const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
        length -= length % page;
        if (m_data && length > 0)
            ::madvise(m_data, length, MADV_DONTNEED);
    }

private:
    unsigned char* m_data = nullptr;
    std::uint64_t m_size = 0;
};

std::uint64_t sizeOf(int fd, const char* what) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw PatchError(systemError(std::string("Cannot read the size of the ") + what));
    if (!S_ISREG(st.st_mode))
        throw PatchError(std::string("The ") + what + " is not a regular file");
    return static_cast<std::uint64_t>(st.st_size);
}

struct FdCloser {
    int fd = -1;
    ~FdCloser() {
        if (fd >= 0)
            ::close(fd);
    }
};

void check(std::size_t code, const char* doing) {
    if (ZSTD_isError(code))
        throw PatchError(std::string(doing) + ": " + ZSTD_getErrorName(code));
}

// Counts what the decoder allocates, so that its bound can be shown.
struct AllocationCount {
    std::uint64_t current = 0;
    std::uint64_t peak = 0;
};

void* countedAlloc(void* opaque, std::size_t size) {
    auto* count = static_cast<AllocationCount*>(opaque);
    auto* block = static_cast<std::uint64_t*>(std::malloc(size + 16));
    if (!block)
        return nullptr;
    block[0] = size;
    count->current += size;
    count->peak = std::max(count->peak, count->current);
    return block + 2;
}

void countedFree(void* opaque, void* address) {
    if (!address)
        return;
    auto* block = static_cast<std::uint64_t*>(address) - 2;
    static_cast<AllocationCount*>(opaque)->current -= block[0];
    std::free(block);
}

void writeAll(int fd, const void* data, std::size_t size, const std::string& path) {
    const auto* at = static_cast<const char*>(data);
    while (size > 0) {
        const auto n = ::write(fd, at, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw PatchError(systemError("Cannot write " + path));
        at += n;
        size -= static_cast<std::size_t>(n);
    }
}

// A patch must say how large its result is, that size must be the signed one,
// and its window must stay within what the sizes call for. The decoder checks
// the window too, but not when a whole small frame is at hand at once.
void checkHeader(const char* data, std::size_t size, std::uint64_t resultSize, int windowLog) {
    ZSTD_frameHeader header{};
    const std::size_t status = ZSTD_getFrameHeader(&header, data, size);
    if (ZSTD_isError(status) || status != 0 || header.frameType != ZSTD_frame)
        throw PatchError("The patch is not a zstd frame");
    if (header.frameContentSize == ZSTD_CONTENTSIZE_UNKNOWN)
        throw PatchError("The patch does not say how large its result is");
    if (header.frameContentSize != resultSize)
        throw PatchError("The patch makes " + std::to_string(header.frameContentSize) +
                         " bytes, the index says " + std::to_string(resultSize));
    if (header.windowSize > (std::uint64_t{1} << windowLog))
        throw PatchError("The patch asks for a window of " + std::to_string(header.windowSize) +
                         " bytes, more than its files need");
}

} // namespace

int PatchWindowLog(std::uint64_t baseSize, std::uint64_t resultSize) {
    const std::uint64_t larger = std::max(baseSize, resultSize);
    int log = ZSTD_WINDOWLOG_MIN;
    while (log < ZSTD_WINDOWLOG_MAX && (std::uint64_t{1} << log) < larger)
        ++log;
    return log;
}

std::uint64_t MakePatch(const std::string& basePath, const std::string& newPath, const std::string& patchPath,
                        const PatchMaking& making) {
    FdCloser base{::open(basePath.c_str(), O_RDONLY | O_CLOEXEC)};
    if (base.fd < 0)
        throw PatchError(systemError("Cannot open " + basePath));
    FdCloser input{::open(newPath.c_str(), O_RDONLY | O_CLOEXEC)};
    if (input.fd < 0)
        throw PatchError(systemError("Cannot open " + newPath));
    const Mapping reference(base.fd, sizeOf(base.fd, "earlier file"), false, "earlier file");
    const std::uint64_t total = sizeOf(input.fd, "new file");

    const std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> cctx(ZSTD_createCCtx(), ZSTD_freeCCtx);
    if (!cctx)
        throw PatchError("Cannot make a compression context");
    check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, making.Level), "Compression level");
    check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_enableLongDistanceMatching, 1), "Long matching");
    check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_windowLog, PatchWindowLog(reference.size(), total)),
          "Window");
    check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_checksumFlag, 1), "Checksum");
    check(ZSTD_CCtx_setPledgedSrcSize(cctx.get(), total), "Size");
    if (reference.size() > 0)
        check(ZSTD_CCtx_refPrefix(cctx.get(), reference.data(), reference.size()), "Reference");

    FdCloser out{::open(patchPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
    if (out.fd < 0)
        throw PatchError(systemError("Cannot create " + patchPath));
    std::vector<char> inBuffer(ReadPiece);
    std::vector<char> outBuffer(ZSTD_CStreamOutSize());
    std::uint64_t done = 0, written = 0;
    for (;;) {
        const auto n = ::read(input.fd, inBuffer.data(), inBuffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw PatchError(systemError("Cannot read " + newPath));
        done += static_cast<std::uint64_t>(n);
        const bool last = n == 0;
        ZSTD_inBuffer in{inBuffer.data(), static_cast<std::size_t>(n), 0};
        for (;;) {
            ZSTD_outBuffer o{outBuffer.data(), outBuffer.size(), 0};
            const std::size_t left =
                ZSTD_compressStream2(cctx.get(), &o, &in, last ? ZSTD_e_end : ZSTD_e_continue);
            check(left, "Making the patch");
            writeAll(out.fd, o.dst, o.pos, patchPath);
            written += o.pos;
            if (last ? left == 0 : in.pos == in.size)
                break;
        }
        if (making.Progress)
            making.Progress(done, total);
        if (last)
            break;
    }
    if (done != total)
        throw PatchError(newPath + " changed while the patch was made");
    if (::fsync(out.fd) != 0)
        throw PatchError(systemError("Cannot write " + patchPath));
    return written;
}

PatchResult ApplyPatch(int baseFd, int patchFd, int outFd, std::uint64_t resultSize) {
    if (resultSize == 0)
        throw PatchError("A patch result must not be empty");
    const std::uint64_t baseSize = sizeOf(baseFd, "base file");
    const Mapping reference(baseFd, baseSize, false, "base file");
    if (::ftruncate(outFd, 0) != 0 || ::ftruncate(outFd, static_cast<off_t>(resultSize)) != 0)
        throw PatchError(systemError("Cannot make room for the patched file"));
    const Mapping result(outFd, resultSize, true, "patched file");

    AllocationCount count;
    const ZSTD_customMem memory{countedAlloc, countedFree, &count};
    const std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> dctx(ZSTD_createDCtx_advanced(memory),
                                                                     ZSTD_freeDCtx);
    if (!dctx)
        throw PatchError("Cannot make a decompression context");
    // The window bound comes from sizes the caller vouches for, never from the patch.
    const int windowLog = PatchWindowLog(baseSize, resultSize);
    check(ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_windowLogMax, windowLog), "Window limit");
    // Decoding into the whole mapped result needs no window buffer of its own.
    check(ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_stableOutBuffer, 1), "Output mode");
    if (baseSize > 0)
        check(ZSTD_DCtx_refPrefix(dctx.get(), reference.data(), baseSize), "Base");

    std::vector<char> inBuffer(ReadPiece);
    ZSTD_outBuffer out{result.data(), resultSize, 0};
    Sha256 hasher;
    std::uint64_t hashed = 0, dropped = 0;
    // Hashes what the decoder wrote while its pages are still in, and every
    // DropEvery bytes lets go of the pages behind: resident memory stays near
    // that much however large the files are.
    const auto advance = [&] {
        hasher.Update(result.data() + hashed, out.pos - hashed);
        hashed = out.pos;
        if (hashed - dropped >= DropEvery) {
            result.release(hashed);
            reference.release(baseSize);
            dropped = hashed;
        }
    };
    bool headerChecked = false;
    std::size_t pending = 1; // what the decoder still wants; 0 at the end of the frame
    for (;;) {
        const auto n = ::read(patchFd, inBuffer.data(), inBuffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw PatchError(systemError("Cannot read the patch"));
        if (n == 0)
            break;
        if (pending == 0)
            throw PatchError("The patch goes on after its end");
        if (!headerChecked) {
            checkHeader(inBuffer.data(), static_cast<std::size_t>(n), resultSize, windowLog);
            headerChecked = true;
        }
        // Small pieces of the patch at a time: a piece of a few bytes can stand
        // for a whole block of the result, so the piece bounds what one call writes.
        for (std::size_t at = 0; at < static_cast<std::size_t>(n);) {
            ZSTD_inBuffer in{inBuffer.data() + at, std::min<std::size_t>(FeedPiece, n - at), 0};
            while (in.pos < in.size) {
                pending = ZSTD_decompressStream(dctx.get(), &out, &in);
                check(pending, "Applying the patch");
                advance();
                if (pending == 0) {
                    if (in.pos < in.size || at + in.size < static_cast<std::size_t>(n))
                        throw PatchError("The patch goes on after its end");
                    break;
                }
                if (out.pos == out.size && in.pos == in.size)
                    break;
            }
            at += in.size;
        }
    }
    if (pending != 0)
        throw PatchError("The patch ends early");
    if (out.pos != resultSize)
        throw PatchError("The patch made " + std::to_string(out.pos) + " bytes, the index says " +
                         std::to_string(resultSize));
    return {hasher.Final(), count.peak};
}

} // namespace orveld
