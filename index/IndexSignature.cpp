/*
 * Adds and checks the Ed25519 signature line at the end of an update index, and loads and saves
 * the signing key file. SignIndex and VerifyIndexSignature build the same message: a context line,
 * then name, products and channel lines, then every byte before the signature line. The verifier
 * takes those fields from the line and believes them only after some given key verifies the
 * message. FindIndexSignature is the only parser of the line and tells apart the current form, two
 * older forms (reported, never checked) and malformed text. Each libsodium call is preceded by
 * RequireSodium.
 */
#include "IndexSignature.h"

#include "AsciiText.h"
#include "IndexFile.h"
#include "Sha256.h"
#include "Sodium.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orveld {

namespace {

// Any line that begins with this counts as the signature line, whatever follows; the three
// prefixes below only tell its forms apart.
constexpr std::string_view Marker = "<!-- signature";
constexpr std::string_view Prefix = "<!-- signature 3 ed25519 ";
constexpr std::string_view SecondPrefix = "<!-- signature 2 ed25519 name=";
constexpr std::string_view FirstPrefix = "<!-- signature ed25519 ";
constexpr std::string_view Suffix = " -->";
// Put before the fields and the bytes, so that a signature of this kind can
// never be taken for a signature of anything else made with the same key.
constexpr std::string_view Context = "orveld index signature 3\n";
// A key file's content is this tag followed by the base64 of the 64-byte libsodium secret key
// (seed, then public key).
constexpr std::string_view KeyFileTag = "ed25519-secret-key ";
// A key file is one short line; anything much larger is not one.
constexpr std::size_t MaxKeyFileSize = 4096;

// CR is a blank so that a CR LF line end never becomes part of the line's text or of the tail
// after it.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Empty text counts as blank, so a signature line with nothing after its line end passes the tail
// check.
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
    // A 64-byte signature is 88 padded characters and a 32-byte key is 44; text that decodes to
    // fewer bytes passes libsodium but fails the length comparison.
    RequireSodium();
    std::size_t length = 0;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return false;
    return length == out.size();
}

template <std::size_t N>
std::string encodeBase64(const std::array<std::uint8_t, N>& bytes,
                         int variant = sodium_base64_VARIANT_ORIGINAL) {
    RequireSodium();
    // The encoded length includes a terminating NUL: 32 bytes give 45 here and 44 characters of
    // text, so the strlen cut drops the NUL, and for the unpadded variant any slack.
    std::string text(sodium_base64_ENCODED_LEN(N, variant), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), variant);
    text.resize(std::strlen(text.c_str()));
    return text;
}

// A field that can stand in the signature line: one token of the comment that
// neither ends the comment nor the tag, nor the list it is in.
bool fitsTheLine(std::string_view field, bool inList) {
    // The unsigned cast lets bytes from 128 up through and refuses space, tab, CR, LF and every
    // control character. An empty field passes, which is how an empty channel is allowed.
    return std::none_of(field.begin(), field.end(), [&](char c) {
        return static_cast<unsigned char>(c) <= ' ' || c == '"' || c == '<' || c == '>' ||
               (inList && c == ',');
    });
}

// An empty name would write "name=", which FindIndexSignature refuses as malformed.
void checkSignatureName(std::string_view name) {
    if (name.empty())
        throw IndexError("The name to sign the update index for is empty.");
    if (!fitsTheLine(name, false))
        throw IndexError("The name \"" + std::string(name) +
                         "\" cannot be signed: it holds a blank, a control character, a double quote, "
                         "\"<\" or \">\".");
}

// {"{A}","{B}"} gives "{A},{B}", with no blanks; an empty list gives "". Both callers pass only
// non-empty items.
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items)
        out += (out.empty() ? "" : ",") + item;
    return out;
}

// The reverse of joined: "a,,b" gives three items with an empty middle one, and "" gives one empty
// item, so "products=" alone reads as malformed.
std::vector<std::string> split(std::string_view list) {
    std::vector<std::string> items;
    std::size_t at = 0;
    for (;;) {
        const std::size_t comma = list.find(',', at);
        items.emplace_back(list.substr(at, comma == std::string_view::npos ? comma : comma - at));
        if (comma == std::string_view::npos)
            return items;
        at = comma + 1;
    }
}

// The line's fields cannot hold a line break (fitsTheLine), so each stands alone on its line and
// no two field sets give the same message. The 32 reserved bytes cover the three labels and line
// breaks, 25 bytes.
std::string signedMessage(std::string_view name, std::string_view products, std::string_view channel,
                          std::string_view bytes) {
    std::string message;
    message.reserve(Context.size() + 32 + name.size() + products.size() + channel.size() + bytes.size());
    message += Context;
    message.append("name=").append(name).append("\n");
    message.append("products=").append(products).append("\n");
    message.append("channel=").append(channel).append("\n");
    message += bytes;
    return message;
}

bool verifies(const Ed25519Signature& signature, std::string_view message, const Ed25519PublicKey& key) {
    RequireSodium();
    return crypto_sign_verify_detached(signature.data(),
                                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                       key.data()) == 0;
}

// The first key of keys that verifies; keys.size() when none does.
std::size_t verifyingKey(const Ed25519Signature& signature, std::string_view message,
                         std::span<const Ed25519PublicKey> keys) {
    // Keys are tried in the given order; the index reaches the caller in the verification result.
    std::size_t k = 0;
    while (k < keys.size() && !verifies(signature, message, keys[k]))
        ++k;
    return k;
}

// The last line that begins with the marker, and what follows its end.
struct MarkerLine {
    std::size_t start = std::string_view::npos;
    std::string_view line; // without its line end
    bool onlyBlanksAfter = true;
};

// Searching from the end for a line break followed by the marker makes the last such line count; a
// marker after leading blanks on its line is not found. The line keeps a CR, which trimBlanks
// later removes.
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
    // No line break after the line, or only blanks after it, both allow the line as the file's
    // last.
    m.onlyBlanksAfter = end == std::string_view::npos || allBlank(file.substr(end));
    return m;
}

// As ssh does with a private key: a key others could have read may be known
// to them, and signing with it in silence would hide that.
void refuseUnsafeKeyFile(int fd, const std::string& path) {
    // fstat on the open descriptor examines the very file that will be read. The 077 mask refuses
    // any group or other bit: 0640 is refused, 0600 and 0400 pass. The descriptor is closed before
    // throwing because the caller does not close it.
    struct stat st {};
    std::string problem;
    if (::fstat(fd, &st) != 0) {
        problem = "Cannot examine the key file \"" + path + "\". " + std::strerror(errno) + '.';
    } else if (!S_ISREG(st.st_mode)) {
        problem = "The key file \"" + path + "\" is not a regular file.";
    } else if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        problem = std::string("Permissions ") + mode + " for '" + path +
                  "' are too open. A signing key must be readable by its owner only: chmod 600 '" + path +
                  "'.";
    }
    if (!problem.empty()) {
        ::close(fd);
        throw IndexError(problem);
    }
}

std::string sizeText(std::size_t n) {
    return std::to_string(n) + " bytes";
}

} // namespace

IndexSignatureLine FindIndexSignature(std::string_view file) {
    IndexSignatureLine result;
    const MarkerLine m = findMarkerLine(file);
    if (m.start == std::string_view::npos) {
        // With no signature line the whole file counts as content.
        result.start = file.size();
        return result;
    }
    result.start = m.start;
    result.state = IndexSignatureLine::Malformed;
    if (!m.onlyBlanksAfter) {
        result.problem = "Text other than blanks follows the signature line of the update index";
        return result;
    }
    const std::string_view line = trimBlanks(m.line);
    // The suffix must end the trimmed line, so " -->" followed by CR LF still matches.
    const bool closed = line.ends_with(Suffix);
    // The fields between a prefix and the suffix, split at single spaces.
    const auto fieldsAfter = [&](std::string_view prefix) -> std::vector<std::string_view> {
        if (!closed || !line.starts_with(prefix) || line.size() < prefix.size() + Suffix.size())
            return {};
        std::string_view rest = line.substr(prefix.size(), line.size() - prefix.size() - Suffix.size());
        std::vector<std::string_view> fields;
        for (;;) {
            const std::size_t space = rest.find(' ');
            fields.push_back(rest.substr(0, space));
            if (space == std::string_view::npos)
                return fields;
            rest.remove_prefix(space + 1);
        }
    };
    // The older forms only report OldForm; their signatures are never verified.
    if (const auto f = fieldsAfter(FirstPrefix); f.size() == 1 && decodeBase64(f[0], result.signature)) {
        result.state = IndexSignatureLine::OldForm;
        return result;
    }
    if (const auto f = fieldsAfter(SecondPrefix);
        f.size() == 2 && !f[0].empty() && decodeBase64(f[1], result.signature)) {
        result.name = f[0];
        result.state = IndexSignatureLine::OldForm;
        return result;
    }
    const auto f = fieldsAfter(Prefix);
    // Four fields in fixed order; the name needs at least one character after "name=", while the
    // channel may be empty.
    bool wellFormed = f.size() == 4 && f[0].starts_with("name=") && f[0].size() > 5 &&
                      f[1].starts_with("products=") && f[2].starts_with("channel=") &&
                      decodeBase64(f[3], result.signature);
    if (wellFormed) {
        // 9, 5 and 8 are the lengths of "products=", "name=" and "channel=".
        result.products = split(f[1].substr(9));
        wellFormed = std::none_of(result.products.begin(), result.products.end(),
                                  [](const std::string& p) { return p.empty(); });
    }
    if (!wellFormed) {
        // Clearing keeps a half-read product list out of a Malformed result.
        result.products.clear();
        result.problem = "The signature line of the update index is not \"<!-- signature 3 ed25519 name=NAME "
                         "products=GUID channel=CHANNEL BASE64 -->\" with a 64-byte signature";
        return result;
    }
    result.name = f[0].substr(5);
    result.channel = f[2].substr(8);
    result.state = IndexSignatureLine::Present;
    return result;
}

std::optional<Ed25519PublicKey> ParsePublicKey(std::string_view base64) {
    Ed25519PublicKey key{};
    if (!decodeBase64(trimBlanks(base64), key))
        return std::nullopt;
    return key;
}

// Items are separated by any comma, space, tab, CR or LF, and runs of separators give nothing, so
// "K1, K2\n" is two items. A bad item is kept with its problem so a caller can show every one.
std::vector<PublicKeyItem> PublicKeyItems(std::string_view text) {
    std::vector<PublicKeyItem> items;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find_first_of(", \t\r\n", at), text.size());
        const std::string_view item = text.substr(at, end - at);
        at = end + 1;
        if (item.empty())
            continue;
        PublicKeyItem k{std::string(item), ParsePublicKey(item), {}};
        if (!k.key)
            k.problem = "The public key \"" + k.text + "\" is not the base64 text of an Ed25519 public key";
        items.push_back(std::move(k));
    }
    return items;
}

// The first bad item throws; text of separators only throws as holding no key.
std::vector<Ed25519PublicKey> ParsePublicKeys(std::string_view text) {
    std::vector<Ed25519PublicKey> keys;
    for (const PublicKeyItem& item : PublicKeyItems(text)) {
        if (!item.key)
            throw IndexError(item.problem);
        keys.push_back(*item.key);
    }
    if (keys.empty())
        throw IndexError("The public key \"" + std::string(text) + "\" holds no key");
    return keys;
}

std::string PublicKeyText(const Ed25519PublicKey& key) {
    return encodeBase64(key);
}

// The "SHA256:" prefix followed by 43 unpadded base64 characters of the key's SHA-256, the
// fingerprint form ssh-keygen shows.
std::string PublicKeyFingerprint(const Ed25519PublicKey& key) {
    Sha256 h;
    h.Update(key.data(), key.size());
    return "SHA256:" + encodeBase64(h.Final(), sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
}

// "My App_Beta.XML" gives "My-App-Beta"; the suffix test ignores case. A tab or a quote left in
// the name still throws in checkSignatureName.
std::string IndexSignatureName(std::string_view name) {
    if (name.size() >= 4 && equalsIgnoringAsciiCase(name.substr(name.size() - 4), ".xml"))
        name.remove_suffix(4);
    std::string out(name);
    for (char& c : out) {
        if (c == ' ' || c == '_')
            c = '-';
    }
    checkSignatureName(out);
    return out;
}

// Checks run in a fixed order (size, form, signature, product, name, channel) and the first
// failure is returned; from the product check on, the result also carries the index of the key
// that verified.
IndexVerification VerifyIndexSignature(std::string_view file, std::span<const Ed25519PublicKey> keys,
                                       const IndexReader& reader) {
    if (file.size() > MaxIndexSize)
        return {IndexVerification::TooLarge, "The update index is too large: " + sizeText(file.size()) +
                                                 ", at most " + sizeText(MaxIndexSize) + " are accepted"};
    const IndexSignatureLine sig = FindIndexSignature(file);
    if (sig.state == IndexSignatureLine::Unsigned)
        return {IndexVerification::Unsigned, "The update index is not signed"};
    if (sig.state == IndexSignatureLine::Malformed)
        return {IndexVerification::Malformed, sig.problem};
    if (sig.state == IndexSignatureLine::OldForm)
        return {IndexVerification::OldForm, std::string(IndexOldFormText)};
    // The line's fields are believed only once the signature over them verifies.
    const std::string message =
        signedMessage(sig.name, joined(sig.products), sig.channel, file.substr(0, sig.start));
    const std::size_t k = verifyingKey(sig.signature, message, keys);
    if (k == keys.size())
        return {IndexVerification::WrongSignature,
                "The signature of the update index does not match the expected key: the index was signed "
                "with another key, or changed after signing"};
    // Products match ignoring case; an empty reader Product never matches.
    const bool forProduct =
        !reader.Product.empty() && std::any_of(sig.products.begin(), sig.products.end(), [&](const auto& p) {
            return equalsIgnoringAsciiCase(p, reader.Product);
        });
    if (!forProduct)
        return {IndexVerification::WrongProduct, std::string(IndexOtherProductText), k};
    if (sig.name != reader.Name)
        return {IndexVerification::WrongName,
                "The update index is signed for \"" + sig.name + "\", not for \"" + std::string(reader.Name) +
                    "\"",
                k};
    // Channels compare exactly; empty means the stable releases on both sides.
    if (sig.channel != reader.Channel) {
        const auto channelText = [](std::string_view c) {
            return c.empty() ? std::string("the stable releases") : "the channel \"" + std::string(c) + '"';
        };
        return {IndexVerification::WrongChannel,
                "The update index is signed for " + channelText(sig.channel) + ", not for " +
                    channelText(reader.Channel),
                k};
    }
    return {IndexVerification::Valid, {}, k};
}

// The public key is not kept: the secret key's second half holds it, and PublicKey reads it from
// there.
IndexSigningKey IndexSigningKey::Generate() {
    RequireSodium();
    IndexSigningKey key;
    Ed25519PublicKey pk{};
    crypto_sign_keypair(pk.data(), key.m_secret.data());
    return key;
}

// The same seed always gives the same key.
IndexSigningKey IndexSigningKey::FromSeed(const std::array<std::uint8_t, 32>& seed) {
    RequireSodium();
    IndexSigningKey key;
    Ed25519PublicKey pk{};
    crypto_sign_seed_keypair(pk.data(), key.m_secret.data(), seed.data());
    return key;
}

// O_NONBLOCK keeps open from waiting on a pipe; refuseUnsafeKeyFile then refuses anything that is
// not a regular file.
IndexSigningKey IndexSigningKey::Load(const std::string& path) {
    // Not through a link, and without waiting on a pipe: what is read must be
    // the private file itself.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0 && errno == ELOOP)
        throw IndexError("The key file \"" + path + "\" is a symbolic link; give the file itself.");
    if (fd < 0)
        throw IndexError("Cannot open the key file \"" + path + "\". " + std::strerror(errno) + '.');
    refuseUnsafeKeyFile(fd, path);
    // One byte more than the limit is read, so a larger file is recognized without reading all of
    // it.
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
        // A full buffer ends the loop with got at 4097, which the size test below refuses.
        if (n == 0 || (got += static_cast<std::size_t>(n)) == text.size())
            break;
    }
    ::close(fd);

    IndexSigningKey key;
    // Trimming accepts the line break that Save writes.
    const std::string_view content = trimBlanks(std::string_view(text.data(), got));
    bool ok = got <= MaxKeyFileSize && content.starts_with(KeyFileTag) &&
              decodeBase64(content.substr(KeyFileTag.size()), key.m_secret);
    // The text copy is wiped whether decoding succeeded or not.
    sodium_memzero(text.data(), text.size());
    if (ok) {
        // The second half is the public key of the first: a damaged file shows here.
        std::array<std::uint8_t, 32> seed{};
        Ed25519PublicKey pk{};
        std::array<std::uint8_t, 64> again{};
        // Rebuilding the key pair from the seed and comparing all 64 bytes catches a damaged
        // public half; sodium_memcmp compares in constant time.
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

// Every copy of the key wipes its secret when destroyed.
IndexSigningKey::~IndexSigningKey() {
    sodium_memzero(m_secret.data(), m_secret.size());
}

void IndexSigningKey::Save(const std::string& path) const {
    // O_EXCL makes creation fail on any existing path, and mode 0600 gives the file the
    // permissions Load demands (the umask can only remove bits).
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
    // fsync makes a failed flush to disk an error like a failed write.
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && err == 0)
        err = errno;
    sodium_memzero(text.data(), text.size());
    // A file that failed to write is removed so no partial key stays behind.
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

// Re-signing replaces any line that begins with the marker, whatever its form.
std::string IndexSigningKey::SignIndex(std::string_view file, const IndexSignedFor& what) const {
    checkSignatureName(what.Name);
    std::vector<std::string> products;
    for (const std::string& given : what.Products) {
        if (given.empty() || !fitsTheLine(given, true))
            throw IndexError(
                "The product \"" + given +
                "\" cannot be signed for: give its GUID, as {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.");
        // Products are upper-cased and duplicates dropped in first-seen order:
        // {"{ab}","{AB}","{cd}"} gives "{AB},{CD}".
        const std::string product = upperAscii(given);
        if (std::find(products.begin(), products.end(), product) == products.end())
            products.push_back(product);
    }
    if (products.empty())
        throw IndexError("An update index is signed for the GUID of at least one product.");
    // The channel is checked like a list item, so it may hold no comma; an empty channel passes.
    if (!fitsTheLine(what.Channel, true))
        throw IndexError("The channel \"" + what.Channel +
                         "\" cannot be signed for: it holds a blank, a control character, a double quote, "
                         "a comma, \"<\" or \">\".");
    const MarkerLine m = findMarkerLine(file);
    if (!m.onlyBlanksAfter)
        throw IndexError(
            "The update index has text after its signature line; remove one or the other first.");
    std::string out(file.substr(0, m.start == std::string_view::npos ? file.size() : m.start));
    // Without a final line break the signature line would join the last content line; the added CR
    // LF is part of the signed bytes, matching what the verifier takes.
    if (!out.empty() && out.back() != '\n')
        out += "\r\n";
    const std::string productList = joined(products);
    Ed25519Signature sig{};
    RequireSodium();
    const std::string message = signedMessage(what.Name, productList, what.Channel, out);
    crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), m_secret.data());
    out += Prefix;
    out += "name=" + what.Name;
    out += " products=" + productList;
    out += " channel=" + what.Channel;
    out += ' ';
    out += encodeBase64(sig);
    out += Suffix;
    out += "\r\n";
    // The limit is checked on the whole signed result, so VerifyIndexSignature does not refuse it
    // as too large.
    if (out.size() > MaxIndexSize)
        throw IndexError("The signed update index would be " + sizeText(out.size()) + ", more than the " +
                         sizeText(MaxIndexSize) + " an index may have.");
    return out;
}

} // namespace orveld
