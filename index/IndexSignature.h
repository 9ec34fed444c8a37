#pragma once

// Signed update indexes. A maker signs an index with an Ed25519 private key;
// an application that carries the matching public key accepts only an index
// that verifies under it. The signature is one comment line at the very end:
//
//     <!-- signature ed25519 BASE64 -->
//
// BASE64 (standard alphabet, padded) is the 64-byte signature over every byte
// of the file before that line, line ends included. Nothing but blanks (space,
// tab, CR, LF) may follow it, and the whole file stays within MaxIndexSize.
// The index readers see the line as a tag outside the notes and ignore it, so
// a signed index reads exactly as the unsigned one.
//
// Private key files are text: "ed25519-secret-key " and the base64 of
// libsodium's 64-byte secret key (seed and public key), then a line end.
// Public keys are passed as the base64 of their 32 bytes.
//
// Plain C++ on libsodium; failures throw IndexError with a message for the user.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orveld {

using Ed25519PublicKey = std::array<std::uint8_t, 32>;
using Ed25519Signature = std::array<std::uint8_t, 64>;

// Where a file's signature line is, if it has one.
struct IndexSignatureLine {
    enum State {
        Unsigned,  // no line begins with "<!-- signature"
        Malformed, // such a line exists but is not one well-formed last line
        Present,   // a well-formed signature line ends the file
    };
    State state = Unsigned;
    // Present and Malformed: where the last such line begins; the signed bytes
    // are those before it. Unsigned: the file's size.
    std::size_t start = 0;
    Ed25519Signature signature{}; // Present only
    std::string problem;          // Malformed only: what is wrong, for the user
};

IndexSignatureLine FindIndexSignature(std::string_view file);

// A public key given as base64 text, blanks around it ignored. nullopt when
// it is not the base64 of exactly 32 bytes.
std::optional<Ed25519PublicKey> ParsePublicKey(std::string_view base64);
std::string PublicKeyText(const Ed25519PublicKey& key);

struct IndexVerification {
    enum Verdict { Valid, TooLarge, Unsigned, Malformed, WrongSignature };
    Verdict verdict = Unsigned;
    std::string reason; // empty when Valid, otherwise a sentence for the user

    bool valid() const { return verdict == Valid; }
};

// Checks the file's signature line against key. Never throws for any content.
IndexVerification VerifyIndexSignature(std::string_view file, const Ed25519PublicKey& key);

// A private signing key; its bytes are wiped when it goes.
class IndexSigningKey {
public:
    static IndexSigningKey Generate();
    // The key pair of a 32-byte seed: the same seed gives the same key.
    static IndexSigningKey FromSeed(const std::array<std::uint8_t, 32>& seed);
    // Reads a key file. Throws IndexError when it cannot be read or is no key file.
    static IndexSigningKey Load(const std::string& path);

    IndexSigningKey(const IndexSigningKey& other);
    IndexSigningKey& operator=(const IndexSigningKey& other);
    ~IndexSigningKey();

    // Creates path as a new file of mode 0600 holding the key. Never replaces
    // an existing file or follows a symbolic link: throws IndexError instead.
    void Save(const std::string& path) const;

    Ed25519PublicKey PublicKey() const;

    // The file signed: an existing signature line (well-formed or not, but
    // last) is replaced, otherwise one is added, after a line end when the
    // file does not end in one. Throws IndexError when the file is larger than
    // MaxIndexSize signed, or when text other than blanks follows a line that
    // begins with "<!-- signature".
    std::string SignIndex(std::string_view file) const;

private:
    IndexSigningKey() = default;
    std::array<std::uint8_t, 64> m_secret{};
};

} // namespace orveld
