/*
 * Checks the Sha256 hasher against fixed digests, uneven piecewise input and file input, and
 * checks ParseSha256 against well-formed and malformed hex. hexOf, a one-shot lower-case digest,
 * is the reference the other tests compare with.
 */
#include "Sha256.h"

#include "IndexFile.h"
#include "TestSupport.h"

#include <string>

using orveld::ParseSha256;
using orveld::Sha256;
using orveld::Sha256Hex;

namespace {

std::string hexOf(std::string_view bytes) {
    Sha256 h;
    h.Update(bytes);
    return Sha256Hex(h.Final());
}

TEST(Sha256, GivesTheStandardDigests) {
    EXPECT_EQ(hexOf(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hexOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hexOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
    // A million "a" fed in uneven pieces, as a download arrives.
    Sha256 h;
    std::size_t fed = 0;
    // Piece sizes run 1, 8, 57, 400, 2801, 9635 and on, always between 1 and 9973, so pieces end
    // at varied offsets.
    for (std::size_t piece = 1; fed < 1'000'000; piece = piece * 7 % 9973 + 1) {
        // The last piece is cut to what remains, so exactly one million bytes go in.
        const std::size_t n = std::min(piece, 1'000'000 - fed);
        h.Update(std::string(n, 'a'));
        fed += n;
    }
    // The expected digest below requires that a null, zero-length update change nothing.
    h.Update(nullptr, 0);
    EXPECT_EQ(Sha256Hex(h.Final()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    // Final() starts the hasher over.
    EXPECT_EQ(Sha256Hex(h.Final()), hexOf(""));
}

TEST(Sha256, ParsesOnlySixtyFourHexDigits) {
    const std::string lower = hexOf("abc");
    std::string upper = lower;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Upper-case digits parse, and the output is lower case either way.
    ASSERT_TRUE(ParseSha256(upper));
    EXPECT_EQ(Sha256Hex(*ParseSha256(upper)), lower);
    EXPECT_EQ(Sha256Hex(*ParseSha256(lower)), lower);

    // Each entry is wrong in one way: empty, 63 or 65 digits, a space before or after, a non-hex
    // digit, or a 0x prefix.
    const std::string bad[] = {
        "",
        lower.substr(1),
        lower + "0",
        " " + lower,
        lower.substr(0, 63) + "g",
        lower.substr(0, 63) + " ",
        "0x" + lower.substr(2),
    };
    for (const auto& text : bad)
        EXPECT_FALSE(ParseSha256(text)) << '"' << text << '"';
}

TEST(Sha256, HashesFilesInPieces) {
    const std::string path = testsupport::testDir() + "/setup.exe";
    std::string bytes;
    // Byte values cycle through 0 to 250, zeros included.
    for (int i = 0; i < 300'000; ++i)
        bytes += static_cast<char>(i * 31 % 251);
    testsupport::writeFile(path, bytes);
    EXPECT_EQ(Sha256Hex(orveld::Sha256OfFile(path)), hexOf(bytes));

    try {
        orveld::Sha256OfFile(testsupport::testDir() + "/absent.exe");
        ADD_FAILURE() << "hashed a missing file";
    } catch (const orveld::IndexError& e) {
        // The message must carry the quoted file name followed by the failure reason.
        EXPECT_THAT(e.what(), testing::HasSubstr("absent.exe\". No such file"));
    }
    EXPECT_THROW(orveld::Sha256OfFile(testsupport::testDir()), orveld::IndexError);
}

} // namespace
