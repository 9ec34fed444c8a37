#include "Sha256.h"

#include "AsciiText.h"
#include "IndexFile.h"
#include "Sodium.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace orveld {

Sha256::Sha256() : m_state(std::make_unique<crypto_hash_sha256_state>()) {
    RequireSodium();
    crypto_hash_sha256_init(m_state.get());
}

Sha256::~Sha256() = default;

void Sha256::Update(const void* data, std::size_t size) {
    if (size != 0)
        crypto_hash_sha256_update(m_state.get(), static_cast<const unsigned char*>(data), size);
}

Sha256Digest Sha256::Final() {
    Sha256Digest digest{};
    crypto_hash_sha256_final(m_state.get(), digest.data());
    crypto_hash_sha256_init(m_state.get());
    return digest;
}

std::string Sha256Hex(const Sha256Digest& digest) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(digest.size() * 2);
    for (const std::uint8_t b : digest) {
        hex += Digits[b >> 4];
        hex += Digits[b & 15];
    }
    return hex;
}

std::optional<Sha256Digest> ParseSha256(std::string_view hex) {
    Sha256Digest digest{};
    if (hex.size() != digest.size() * 2)
        return std::nullopt;
    for (std::size_t i = 0; i < digest.size(); ++i) {
        const int hi = hexDigitValue(hex[2 * i]);
        const int lo = hexDigitValue(hex[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        digest[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return digest;
}

Sha256Digest Sha256OfFile(const std::string& path) {
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    const std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        throw IndexError("Cannot open file \"" + path + "\". " + std::strerror(errno) + '.');
    Sha256 hasher;
    std::array<char, 64 * 1024> buf;
    std::size_t got;
    while ((got = std::fread(buf.data(), 1, buf.size(), file.get())) > 0)
        hasher.Update(buf.data(), got);
    if (std::ferror(file.get()))
        throw IndexError("Cannot read file \"" + path + "\". " + std::strerror(errno) + '.');
    return hasher.Final();
}

} // namespace orveld
