#pragma once
// Test fixtures of the update agent: a signing key made for the tests (OpenSSL, so the
// agent's Crypto++ check meets an independent signer), signed package archives built
// with the system's tar, and upload bodies written byte by byte.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace uatest {

// One 2048-bit key pair for the whole test program.
class Signer {
public:
    static Signer& instance();
    // The public half as hexadecimal DER SubjectPublicKeyInfo.
    const std::string& publicKeyHex() const { return itsPublicKeyHex; }
    // RSASSA-PKCS1-v1_5 with SHA-256, as 512 hexadecimal digits.
    std::string sign(const std::string& inContent) const;
    std::string signFile(const std::string& inPath) const;

private:
    Signer();
    void* itsKey = nullptr;
    std::string itsPublicKeyHex;
};

// A tar (or, with a name ending in ".tgz", a gzip-compressed tar) archive of a directory
// named like inPackageName less its extension, holding an executable "run.sh" with the
// script text and the other files (name, text) beside it. Built in inWorkDir; returns
// the archive's bytes.
std::string makePackage(const std::string& inWorkDir, const std::string& inPackageName, const std::string& inScript,
                        const std::vector<std::pair<std::string, std::string>>& inFiles = {});

// The SHA-256 of the bytes as lower-case hexadecimal.
std::string sha256Hex(const std::string& inContent);

// An upload body: uint8 type, three NUL-terminated texts, uint32 big-endian size, data.
std::string uploadBody(uint8_t inType, const std::string& inName, const std::string& inArgs,
                       const std::string& inSignature, uint32_t inSize, const std::string& inData);

}  // namespace uatest
