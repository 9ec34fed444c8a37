#pragma once

// SHA-256 digests of downloads and of the files an index describes, as the
// `sha256` attribute of `setup` and `portable` lines carries them: 64
// hexadecimal digits, written in lower case, read in either case.
//
// The hasher is fed while a download is written, so a file is never read a
// second time for its digest. OpenSSL's libcrypto does the hashing: it uses the
// processor's SHA instructions where there are any, several times the speed of
// a portable implementation, so hashing keeps up with a fast download.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace orveld {

using Sha256Digest = std::array<std::uint8_t, 32>;

// Incremental SHA-256. Feed any number of pieces, then take the digest once;
// after Final() the hasher starts over. Throws std::runtime_error when the
// library fails (it does not for valid input).
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void Update(const void* data, std::size_t size);
    void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
    Sha256Digest Final();

private:
    struct Free {
        void operator()(evp_md_ctx_st* context) const;
    };
    std::unique_ptr<evp_md_ctx_st, Free> m_context;
};

// 64 lower-case hexadecimal digits.
std::string Sha256Hex(const Sha256Digest& digest);

// The digest a `sha256` attribute gives: exactly 64 hexadecimal digits of
// either case, nothing around them. nullopt for anything else.
std::optional<Sha256Digest> ParseSha256(std::string_view hex);

// The digest of a local file, read in pieces. Throws IndexError naming the
// file when it cannot be read.
Sha256Digest Sha256OfFile(const std::string& path);

} // namespace orveld
