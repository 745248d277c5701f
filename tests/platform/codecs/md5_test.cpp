// MD5 against the RFC 1321 test suite, across block boundaries and splits, and the content seal.
#include "platform/codecs/md5.h"
#include "platform/codecs/seal.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {
std::string Hex(const unsigned char digest[16])
{
    std::string out;
    char two[3];
    for (int i = 0; i < 16; i++) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        out += two;
    }
    return out;
}

// The digest of `text` given to MD5Update in pieces of `piece` bytes (0: all at once).
std::string Digest(const std::string& text, size_t piece = 0)
{
    MD5_CTX context;
    MD5Init(&context);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    if (piece == 0) piece = text.size() > 0 ? text.size() : 1;
    for (size_t i = 0; i < text.size(); i += piece)
        MD5Update(&context, bytes + i, uint32_t(std::min(piece, text.size() - i)));
    unsigned char digest[16];
    MD5Final(digest, &context);
    return Hex(digest);
}

TEST(Md5Test, Rfc1321TestSuite)
{
    const struct {
        const char* text;
        const char* digest;
    } kSuite[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : kSuite) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.digest, Digest(c.text));
        for (size_t piece : {1, 3, 63, 64, 65}) EXPECT_EQ(c.digest, Digest(c.text, piece));
    }
}

TEST(Md5Test, PaddingAtBlockBoundaries)
{
    // Lengths around the 56-byte padding limit and the 64-byte block: each split gives the
    // same digest as one call.
    for (size_t n : {55, 56, 57, 63, 64, 65, 119, 120, 128, 1000}) {
        std::string text(n, 'x');
        for (size_t i = 0; i < n; i++) text[i] = char('a' + i * 7 % 26);
        std::string whole = Digest(text);
        for (size_t piece : {1, 7, 56, 64, 100}) ASSERT_EQ(whole, Digest(text, piece)) << n << " by " << piece;
    }
    // A million 'a's (a well-known digest) in odd-sized pieces: most blocks are taken straight
    // from the input, the rest through the buffer.
    EXPECT_EQ("7707d6ae4e027c70eea2a935c2296f21", Digest(std::string(1000000, 'a'), 4099));
}

TEST(Md5Test, FinalClearsTheContext)
{
    MD5_CTX context;
    MD5Init(&context);
    MD5Update(&context, reinterpret_cast<const unsigned char*>("abc"), 3);
    unsigned char digest[16];
    MD5Final(digest, &context);
    const MD5_CTX zero = {};
    EXPECT_EQ(0, std::memcmp(&zero, &context, sizeof context));
}

TEST(Md5Test, SealOfNoBytesAndOfSplitInput)
{
    BeginScellement();
    EXPECT_EQ(0x5E65753Bu, EndScellement()) << "d41d8cd9 ^ 8f00b204 ^ e9800998 ^ ecf8427e";

    BeginScellement();
    AddScellement("abc", 3);
    uint32_t whole = EndScellement();
    EXPECT_EQ(0x90015098u ^ 0x3cd24fb0u ^ 0xd6963f7du ^ 0x28e17f72u, whole);
    BeginScellement();
    AddScellement("a", 1);
    AddScellement("", 0);
    AddScellement("b", 1);
    AddScellement("c", 1);
    EXPECT_EQ(whole, EndScellement());

    // A new seal starts from the beginning whatever came before.
    BeginScellement();
    AddScellement("zzz", 3);
    BeginScellement();
    AddScellement("abc", 3);
    EXPECT_EQ(whole, EndScellement());
}
}  // namespace
