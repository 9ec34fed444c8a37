// Feeds arbitrary bytes to the signature line reader, the verifier, the signer,
// the expiry reader and writer, the maker's warnings and the `sha256`
// attribute, and checks what holds for every input. The key is a throwaway one
// made from a fixed seed; the seeds folder holds indexes signed with it for
// the name "MyApp" and the products Product and Second (and some in the
// earlier forms), so mutations start from signatures that verify.

#include "AsciiText.h"
#include "IndexFile.h"
#include "IndexSignature.h"
#include "IndexTrust.h"
#include "Sha256.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace orveld;

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

constexpr std::string_view Name = "MyApp";
constexpr std::string_view Product = "{1A000000-0000-4000-8000-000000000001}";
constexpr std::string_view Second = "{2B000000-0000-4000-8000-000000000002}";
const IndexSignedFor& signedFor() {
    static const IndexSignedFor what{std::string(Name), {std::string(Product), std::string(Second)}, {}};
    return what;
}

const IndexSigningKey& fuzzKey() {
    static const IndexSigningKey key = [] {
        std::array<std::uint8_t, 32> seed{};
        seed.fill(7);
        return IndexSigningKey::FromSeed(seed);
    }();
    return key;
}

const IndexSigningKey& otherKey() {
    static const IndexSigningKey key = [] {
        std::array<std::uint8_t, 32> seed{};
        seed.fill(9);
        return IndexSigningKey::FromSeed(seed);
    }();
    return key;
}

void checkDigest(const std::optional<IndexEntry>& entry) {
    if (!entry)
        return;
    if (const auto digest = ParseSha256(entry->Sha256))
        check(Sha256Hex(*digest) == lowerAscii(entry->Sha256));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    const IndexSigningKey& key = fuzzKey();

    const IndexSignatureLine line = FindIndexSignature(file);
    check(line.start <= file.size());
    if (line.state == IndexSignatureLine::Unsigned)
        check(line.start == file.size());
    check((line.state == IndexSignatureLine::Malformed) == !line.problem.empty());
    if (line.state != IndexSignatureLine::Unsigned)
        check(file.substr(line.start).starts_with("<!-- signature") &&
              (line.start == 0 || file[line.start - 1] == '\n'));
    if (line.state == IndexSignatureLine::Present) {
        check(!line.name.empty() && line.name.find(' ') == std::string::npos);
        check(!line.products.empty());
        for (const std::string& p : line.products)
            check(!p.empty() && p.find_first_of(" ,") == std::string::npos);
        check(line.channel.find(' ') == std::string::npos);
    }

    const Ed25519PublicKey keys[] = {otherKey().PublicKey(), key.PublicKey()};
    const IndexReader reader{Name, Product, {}};
    const IndexVerification v = VerifyIndexSignature(file, keys, reader);
    check(v.valid() == v.reason.empty());
    check((v.verdict == IndexVerification::OldForm) == (line.state == IndexSignatureLine::OldForm));
    // A field is named wrong only of a line that verifies.
    if (v.verdict == IndexVerification::WrongProduct || v.verdict == IndexVerification::WrongName ||
        v.verdict == IndexVerification::WrongChannel)
        check(line.state == IndexSignatureLine::Present && v.key == 1);
    if (v.valid()) {
        // Ed25519 signatures are deterministic: a valid one is the one we make.
        check(line.state == IndexSignatureLine::Present && v.key == 1);
        const std::string again =
            key.SignIndex(file.substr(0, line.start), {line.name, line.products, line.channel});
        check(FindIndexSignature(again).signature == line.signature);
        // Bound to its name, product and channel: anyone else refuses it.
        check(VerifyIndexSignature(file, keys, {"OtherApp", Product, {}}).verdict ==
              IndexVerification::WrongName);
        check(
            VerifyIndexSignature(file, keys, {Name, "{3C000000-0000-4000-8000-000000000003}", {}}).verdict ==
            IndexVerification::WrongProduct);
        check(VerifyIndexSignature(file, keys, {Name, Product, "beta"}).verdict ==
              IndexVerification::WrongChannel);
        check(!VerifyIndexSignature(file, std::span(keys, 1), reader).valid());
        check(VerifyIndexSignature(file, keys, {Name, lowerAscii(Product), {}}).valid());
    }
    if (v.verdict == IndexVerification::WrongName)
        check(line.name != Name);

    try {
        const std::string signedFile = key.SignIndex(file, signedFor());
        const IndexSignatureLine made = FindIndexSignature(signedFile);
        check(made.state == IndexSignatureLine::Present && made.name == Name);
        check(made.products == signedFor().Products && made.channel.empty());
        check(VerifyIndexSignature(signedFile, keys, reader).valid());
        check(VerifyIndexSignature(signedFile, keys, {Name, Second, {}}).valid());
        // The signer keeps every byte before the old line and at most adds a line end.
        const std::string_view kept =
            file.substr(0, line.state == IndexSignatureLine::Unsigned ? file.size() : line.start);
        check(signedFile.starts_with(kept));
        check(made.start == kept.size() ||
              (made.start == kept.size() + 2 && !kept.empty() && kept.back() != '\n'));
        // Signing what is signed changes nothing.
        check(key.SignIndex(signedFile, signedFor()) == signedFile);
    } catch (const IndexError&) {
    }

    // An expiry set is the one read back, and a trusted index is refused from
    // that second on.
    const std::chrono::sys_seconds when{std::chrono::seconds(1'900'000'000)};
    try {
        const std::string expiring = SetIndexExpiry(file, when);
        check(ReadIndexExpiry(expiring) == when);
        check(CheckIndexExpiry(expiring, when - std::chrono::seconds(1)) == when);
        bool refused = false;
        try {
            CheckIndexExpiry(expiring, when);
        } catch (const IndexError&) {
            refused = true;
        }
        check(refused);
    } catch (const IndexError&) {
    }
    try {
        if (const auto expires = ReadIndexExpiry(file))
            check(ParseIndexExpiry(FormatIndexExpiry(*expires)) == expires);
    } catch (const IndexError&) {
    }
    try {
        for (const std::string& warning : IndexWarnings(file))
            check(warning.starts_with("line "));
    } catch (const IndexError&) {
        check(file.size() > MaxIndexSize);
    }

    try {
        const UpdateIndex index = ReadUpdateIndex(file);
        checkDigest(index.Setup);
        checkDigest(index.Portable);
    } catch (const IndexError&) {
    }

    // The first bytes as a digest for the writer: accepted only as 64 hex
    // digits, and then read back in lower case.
    IndexFileRecord record;
    record.Version = "1.0";
    record.SetupName = "setup.exe";
    record.SetupSha256 = std::string(file.substr(0, 64));
    try {
        const std::string read = ReadUpdateIndex(BuildIndexFile(record)).Setup->Sha256;
        check(record.SetupSha256.empty()
                  ? read.empty()
                  : ParseSha256(record.SetupSha256) && read == lowerAscii(record.SetupSha256));
    } catch (const IndexError&) {
        check(!record.SetupSha256.empty() && !ParseSha256(record.SetupSha256));
    }
    return 0;
}
