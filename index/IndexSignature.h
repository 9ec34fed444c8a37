#pragma once

// Signed update indexes. A maker signs an index with an Ed25519 private key;
// an application that carries the matching public key (or one of several,
// while the maker moves to a new key) accepts only an index that verifies
// under it. The signature is one comment line at the very end:
//
//     <!-- signature 3 ed25519 name=NAME products=GUID[,GUID...] channel=CHANNEL BASE64 -->
//
// BASE64 (standard alphabet, padded) is the 64-byte signature over
//
//     "orveld index signature 3\n"
//     "name=" NAME "\n" "products=" GUID[,GUID...] "\n" "channel=" CHANNEL "\n"
//     + every byte of the file before that line, line ends included
//
// Each field binds the index to one thing a product checks:
//  - NAME, the index's name (the file name the programs fetch, without ".xml",
//    in UTF-8): a product refuses an index signed for another name, so that a
//    maker's indexes cannot be swapped between the files of one folder.
//  - GUID, the product's identity (its catalog key, CheckGUID), upper case; a
//    maker who serves one index to several products lists each. A product
//    refuses an index whose list does not hold its own GUID (compared without
//    regard to ASCII case), whatever folder or file name it is served under.
//  - CHANNEL, the release channel the index is for, empty for the stable
//    releases: a product refuses an index of another channel.
// The `expires` attribute of the `update` tag (IndexFile.h) is among the
// signed bytes. The fields are read from the line, and believed only once the
// signature over them verifies.
//
// Nothing but blanks (space, tab, CR, LF) may follow the line, and the whole
// file stays within MaxIndexSize. The index readers see the line as a tag
// outside the notes and ignore it, so a signed index reads exactly as the
// unsigned one.
//
// The earlier forms, "<!-- signature ed25519 BASE64 -->" (the bytes alone) and
// "<!-- signature 2 ed25519 name=NAME BASE64 -->" (the name and the bytes, for
// no product in particular), are recognised only to be refused with a message
// that says so.
//
// Private key files are text: "ed25519-secret-key " and the base64 of
// libsodium's 64-byte secret key (seed and public key), then a line end.
// Public keys are passed as the base64 of their 32 bytes; a list of them is
// separated by commas or blanks.
//
// Plain C++ on libsodium; failures throw IndexError with a message for the user.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orveld {

using Ed25519PublicKey = std::array<std::uint8_t, 32>;
using Ed25519Signature = std::array<std::uint8_t, 64>;

// Where a file's signature line is, if it has one.
struct IndexSignatureLine {
    enum State {
        Unsigned,  // no line begins with "<!-- signature"
        Malformed, // such a line exists but is not one well-formed last line
        OldForm,   // a well-formed line of an earlier form ends the file
        Present,   // a well-formed signature line ends the file
    };
    State state = Unsigned;
    // Present and Malformed: where the last such line begins; the signed bytes
    // are those before it. Unsigned: the file's size.
    std::size_t start = 0;
    Ed25519Signature signature{};      // Present and OldForm
    std::string name;                  // Present, and OldForm of the second form
    std::vector<std::string> products; // Present: the GUIDs the line gives, as written
    std::string channel;               // Present: the channel the line gives
    std::string problem;               // Malformed only: what is wrong, for the user
};

IndexSignatureLine FindIndexSignature(std::string_view file);

// A public key given as base64 text, blanks around it ignored. nullopt when
// it is not the base64 of exactly 32 bytes.
std::optional<Ed25519PublicKey> ParsePublicKey(std::string_view base64);
// The keys of a list separated by commas and blanks. Throws IndexError naming
// the first item that is no key, or when the list holds none (messages without
// a full stop, as the engine reports them).
std::vector<Ed25519PublicKey> ParsePublicKeys(std::string_view text);

// One item of a key list, for a maker checking a product's keys: the key, or
// what is wrong with the item (the same sentence ParsePublicKeys throws).
struct PublicKeyItem {
    std::string text;
    std::optional<Ed25519PublicKey> key;
    std::string problem;
};
std::vector<PublicKeyItem> PublicKeyItems(std::string_view text);
std::string PublicKeyText(const Ed25519PublicKey& key);
// "SHA256:" and the unpadded base64 of the key's SHA-256, as ssh shows keys.
std::string PublicKeyFingerprint(const Ed25519PublicKey& key);

// The name an index is signed for, from a file name or a name given: a
// trailing ".xml" (any case) dropped, every space and "_" made a "-", as the
// programs do when they build the index's file name. Throws IndexError when
// what is left is empty or holds a character that cannot stand in the
// signature line (control characters, '"', "<", ">").
std::string IndexSignatureName(std::string_view name);

// What an index is signed for (see the top of this file). Name and channel
// are UTF-8; Products holds at least one GUID.
struct IndexSignedFor {
    std::string Name;
    std::vector<std::string> Products;
    std::string Channel; // empty: the stable releases
};

// What a product checks a signature against: its index name (UTF-8), its own
// GUID and its channel.
struct IndexReader {
    std::string_view Name;
    std::string_view Product;
    std::string_view Channel; // empty: the stable releases
};

struct IndexVerification {
    enum Verdict {
        Valid,
        TooLarge,
        Unsigned,
        Malformed,
        OldForm,
        WrongProduct,
        WrongName,
        WrongChannel,
        WrongSignature,
    };
    Verdict verdict = Unsigned;
    // Empty when Valid, otherwise a sentence for the user, without a full stop
    // (the engine's error box adds one).
    std::string reason;
    // Valid, WrongProduct, WrongName and WrongChannel: which of the keys verified.
    std::size_t key = 0;

    bool valid() const { return verdict == Valid; }
};

inline constexpr std::string_view IndexOldFormText =
    "The update index is signed in an older form; sign it again";
inline constexpr std::string_view IndexOtherProductText = "The update index is signed for another product";

// Checks the file's signature line against keys and what reader expects:
// Valid when one of the keys verifies the line and its fields name reader's
// product, name and channel. When the signature verifies but a field does not
// fit, the verdict says which (the product first: it is the identity).
// Never throws for any content.
IndexVerification VerifyIndexSignature(std::string_view file, std::span<const Ed25519PublicKey> keys,
                                       const IndexReader& reader);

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

    // The file signed for what (see IndexSignatureName for the name): an
    // existing signature line (well-formed or not, but last) is replaced,
    // otherwise one is added, after a line end when the file does not end in
    // one. The GUIDs are written in upper case, each once. Throws IndexError
    // when the file is larger than MaxIndexSize signed, when text other than
    // blanks follows a line that begins with "<!-- signature", when no product
    // is given, or when a field cannot stand in the line.
    std::string SignIndex(std::string_view file, const IndexSignedFor& what) const;

private:
    IndexSigningKey() = default;
    std::array<std::uint8_t, 64> m_secret{};
};

} // namespace orveld
