#include "IndexSignature.h"

#include "IndexFile.h"
#include "Sodium.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orveld {

namespace {

constexpr std::string_view Marker = "<!-- signature";
constexpr std::string_view Prefix = "<!-- signature ed25519 ";
constexpr std::string_view Suffix = " -->";
constexpr std::string_view KeyFileTag = "ed25519-secret-key ";
// A key file is one short line; anything much larger is not one.
constexpr std::size_t MaxKeyFileSize = 4096;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool allBlank(std::string_view s) {
    for (const char c : s) {
        if (!isBlank(c))
            return false;
    }
    return true;
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Decodes padded standard base64 into exactly out.size() bytes; nothing else
// may stand in text.
template <std::size_t N> bool decodeBase64(std::string_view text, std::array<std::uint8_t, N>& out) {
    RequireSodium();
    std::size_t length = 0;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return false;
    return length == out.size();
}

template <std::size_t N> std::string encodeBase64(const std::array<std::uint8_t, N>& bytes) {
    RequireSodium();
    std::string text(sodium_base64_ENCODED_LEN(N, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1); // the terminator
    return text;
}

// The last line that begins with the marker, and what follows its end.
struct MarkerLine {
    std::size_t start = std::string_view::npos;
    std::string_view line; // without its line end
    bool onlyBlanksAfter = true;
};

MarkerLine findMarkerLine(std::string_view file) {
    MarkerLine m;
    const std::size_t nl = file.rfind(std::string("\n").append(Marker));
    if (nl != std::string_view::npos)
        m.start = nl + 1;
    else if (file.starts_with(Marker))
        m.start = 0;
    else
        return m;
    const std::size_t end = file.find('\n', m.start);
    m.line = file.substr(m.start, end == std::string_view::npos ? std::string_view::npos : end - m.start);
    m.onlyBlanksAfter = end == std::string_view::npos || allBlank(file.substr(end));
    return m;
}

std::string sizeText(std::size_t n) {
    return std::to_string(n) + " bytes";
}

} // namespace

IndexSignatureLine FindIndexSignature(std::string_view file) {
    IndexSignatureLine result;
    const MarkerLine m = findMarkerLine(file);
    if (m.start == std::string_view::npos) {
        result.start = file.size();
        return result;
    }
    result.start = m.start;
    result.state = IndexSignatureLine::Malformed;
    if (!m.onlyBlanksAfter) {
        result.problem = "Text other than blanks follows the signature line of the update index.";
        return result;
    }
    std::string_view line = trimBlanks(m.line);
    if (!line.starts_with(Prefix) || !line.ends_with(Suffix) || line.size() < Prefix.size() + Suffix.size() ||
        !decodeBase64(line.substr(Prefix.size(), line.size() - Prefix.size() - Suffix.size()),
                      result.signature)) {
        result.problem =
            "The signature line of the update index is not \"<!-- signature ed25519 BASE64 -->\" "
            "with a 64-byte signature.";
        return result;
    }
    result.state = IndexSignatureLine::Present;
    return result;
}

std::optional<Ed25519PublicKey> ParsePublicKey(std::string_view base64) {
    Ed25519PublicKey key{};
    if (!decodeBase64(trimBlanks(base64), key))
        return std::nullopt;
    return key;
}

std::string PublicKeyText(const Ed25519PublicKey& key) {
    return encodeBase64(key);
}

IndexVerification VerifyIndexSignature(std::string_view file, const Ed25519PublicKey& key) {
    if (file.size() > MaxIndexSize)
        return {IndexVerification::TooLarge, "The update index is too large: " + sizeText(file.size()) +
                                                 ", at most " + sizeText(MaxIndexSize) + " are accepted."};
    const IndexSignatureLine sig = FindIndexSignature(file);
    if (sig.state == IndexSignatureLine::Unsigned)
        return {IndexVerification::Unsigned, "The update index is not signed."};
    if (sig.state == IndexSignatureLine::Malformed)
        return {IndexVerification::Malformed, sig.problem};
    RequireSodium();
    if (crypto_sign_verify_detached(sig.signature.data(), reinterpret_cast<const unsigned char*>(file.data()),
                                    sig.start, key.data()) != 0)
        return {IndexVerification::WrongSignature,
                "The signature of the update index does not match the expected key: the index was signed "
                "with another key or changed after signing."};
    return {IndexVerification::Valid, {}};
}

IndexSigningKey IndexSigningKey::Generate() {
    RequireSodium();
    IndexSigningKey key;
    Ed25519PublicKey pk{};
    crypto_sign_keypair(pk.data(), key.m_secret.data());
    return key;
}

IndexSigningKey IndexSigningKey::FromSeed(const std::array<std::uint8_t, 32>& seed) {
    RequireSodium();
    IndexSigningKey key;
    Ed25519PublicKey pk{};
    crypto_sign_seed_keypair(pk.data(), key.m_secret.data(), seed.data());
    return key;
}

IndexSigningKey IndexSigningKey::Load(const std::string& path) {
    // Non-blocking, so that a FIFO or a device cannot hold the open; refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw IndexError("Cannot open the key file \"" + path + "\". " + std::strerror(errno) + '.');
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw IndexError("The key file \"" + path + "\" is not a regular file.");
    }
    std::string text(MaxKeyFileSize + 1, '\0');
    std::size_t got = 0;
    for (;;) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            sodium_memzero(text.data(), text.size());
            throw IndexError("Cannot read the key file \"" + path + "\". " + std::strerror(err) + '.');
        }
        if (n == 0 || (got += static_cast<std::size_t>(n)) == text.size())
            break;
    }
    ::close(fd);

    IndexSigningKey key;
    const std::string_view content = trimBlanks(std::string_view(text.data(), got));
    bool ok = got <= MaxKeyFileSize && content.starts_with(KeyFileTag) &&
              decodeBase64(content.substr(KeyFileTag.size()), key.m_secret);
    sodium_memzero(text.data(), text.size());
    if (ok) {
        // The second half is the public key of the first: a damaged file shows here.
        std::array<std::uint8_t, 32> seed{};
        Ed25519PublicKey pk{};
        std::array<std::uint8_t, 64> again{};
        crypto_sign_ed25519_sk_to_seed(seed.data(), key.m_secret.data());
        crypto_sign_seed_keypair(pk.data(), again.data(), seed.data());
        ok = sodium_memcmp(again.data(), key.m_secret.data(), again.size()) == 0;
        sodium_memzero(seed.data(), seed.size());
        sodium_memzero(again.data(), again.size());
    }
    if (!ok)
        throw IndexError("The file \"" + path + "\" is not an Ed25519 signing key.");
    return key;
}

IndexSigningKey::IndexSigningKey(const IndexSigningKey& other) : m_secret(other.m_secret) {}

IndexSigningKey& IndexSigningKey::operator=(const IndexSigningKey& other) {
    m_secret = other.m_secret;
    return *this;
}

IndexSigningKey::~IndexSigningKey() {
    sodium_memzero(m_secret.data(), m_secret.size());
}

void IndexSigningKey::Save(const std::string& path) const {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int err = errno;
        if (err == EEXIST)
            throw IndexError("The file \"" + path + "\" already exists; a key file is never overwritten.");
        throw IndexError("Cannot create the key file \"" + path + "\". " + std::strerror(err) + '.');
    }
    std::string text = std::string(KeyFileTag) + encodeBase64(m_secret) + '\n';
    std::size_t done = 0;
    int err = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            err = errno;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && err == 0)
        err = errno;
    sodium_memzero(text.data(), text.size());
    if (err != 0) {
        ::unlink(path.c_str());
        throw IndexError("Cannot write the key file \"" + path + "\". " + std::strerror(err) + '.');
    }
}

Ed25519PublicKey IndexSigningKey::PublicKey() const {
    Ed25519PublicKey pk{};
    crypto_sign_ed25519_sk_to_pk(pk.data(), m_secret.data());
    return pk;
}

std::string IndexSigningKey::SignIndex(std::string_view file) const {
    const MarkerLine m = findMarkerLine(file);
    if (!m.onlyBlanksAfter)
        throw IndexError(
            "The update index has text after its signature line; remove one or the other first.");
    std::string out(file.substr(0, m.start == std::string_view::npos ? file.size() : m.start));
    if (!out.empty() && out.back() != '\n')
        out += "\r\n";
    Ed25519Signature sig{};
    RequireSodium();
    crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(out.data()), out.size(),
                         m_secret.data());
    out += Prefix;
    out += encodeBase64(sig);
    out += Suffix;
    out += "\r\n";
    if (out.size() > MaxIndexSize)
        throw IndexError("The signed update index would be " + sizeText(out.size()) + ", more than the " +
                         sizeText(MaxIndexSize) + " an index may have.");
    return out;
}

} // namespace orveld
