/*
 * Computes SHA-256 digests through OpenSSL's EVP interface, and converts them to and from
 * hexadecimal text. A Sha256 owns one digest context: the constructor creates and starts it,
 * Update feeds bytes, and Final takes the digest and starts the context again. Sha256OfFile
 * streams a file through one hasher.
 */
#include "Sha256.h"

#include "AsciiText.h"
#include "IndexFile.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace orveld {

namespace {

[[noreturn]] void hashFailed() {
    throw std::runtime_error("The cryptography library could not compute a SHA-256 digest.");
}

// Fetched once: an implicit fetch at every start would look the algorithm up again.
const EVP_MD* sha256Algorithm() {
    // A static local, fetched on the first call only; a failed fetch stays null, so every later
    // call throws too.
    static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (!md)
        hashFailed();
    return md;
}

void start(EVP_MD_CTX* context) {
    if (EVP_DigestInit_ex(context, sha256Algorithm(), nullptr) != 1)
        hashFailed();
}

} // namespace

void Sha256::Free::operator()(evp_md_ctx_st* context) const {
    EVP_MD_CTX_free(context);
}

Sha256::Sha256() : m_context(EVP_MD_CTX_new()) {
    if (!m_context)
        hashFailed();
    start(m_context.get());
}

Sha256::~Sha256() = default;

void Sha256::Update(const void* data, std::size_t size) {
    // A zero size skips the library call entirely.
    if (size != 0 && EVP_DigestUpdate(m_context.get(), data, size) != 1)
        hashFailed();
}

Sha256Digest Sha256::Final() {
    Sha256Digest digest{};
    unsigned int length = 0;
    // The digest must fill exactly the 32 bytes of the array.
    if (EVP_DigestFinal_ex(m_context.get(), digest.data(), &length) != 1 || length != digest.size())
        hashFailed();
    // Starting again here lets the same object hash a new message after Final.
    start(m_context.get());
    return digest;
}

std::string Sha256Hex(const Sha256Digest& digest) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(digest.size() * 2);
    for (const std::uint8_t b : digest) {
        // High nibble first: byte 0xA7 gives "a" then "7".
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
        // Example: "a7" gives hi 10 and lo 7, so the byte is 10 << 4 | 7 = 0xA7.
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
    // fread returns 0 both at end of file and on error; ferror below tells the two apart.
    while ((got = std::fread(buf.data(), 1, buf.size(), file.get())) > 0)
        hasher.Update(buf.data(), got);
    if (std::ferror(file.get()))
        throw IndexError("Cannot read file \"" + path + "\". " + std::strerror(errno) + '.');
    return hasher.Final();
}

} // namespace orveld
