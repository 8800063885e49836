/*
 * Test helpers for update packages. One process-wide RSA-2048 key signs content with SHA-256 and
 * gives signatures and its DER public key as lower-case hex, matching what the verifier takes.
 * makePackage lays out a build directory with a run.sh script and extra files, then archives it
 * with tar using fixed times, owners and order. sha256Hex and uploadBody give the digest and the
 * byte layout of an upload request, so tests can build both valid and malformed requests.
 */
#include "uaTestPackages.h"

#include <sys/stat.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "oxTestSupport.h"
#include "threads/oxExec.h"

namespace uatest {

namespace {

// Two lower-case digits per byte, high nibble first: 0xA5 gives "a5".
std::string toHex(const unsigned char* inData, size_t inLength) {
    static const char kDigits[] = "0123456789abcdef";
    std::string theText;
    for (size_t i = 0; i < inLength; ++i) {
        theText += kDigits[inData[i] >> 4];
        theText += kDigits[inData[i] & 15];
    }
    return theText;
}

// Each text field ends in a NUL, so an empty text still takes one byte.
void appendText(std::string& ioBody, const std::string& inText) {
    ioBody += inText;
    ioBody += '\0';
}

}  // namespace

// A function-local static, so the key is made once on first use and shared by every test in the
// process; C++ makes its initialisation run once even across threads.
Signer& Signer::instance() {
    static Signer theSigner;
    return theSigner;
}

Signer::Signer() {
    EVP_PKEY* theKey = EVP_RSA_gen(2048);
    if (theKey == nullptr) throw std::runtime_error("no test key");
    itsKey = theKey;
    unsigned char* theDer = nullptr;
    // With a null buffer pointer, i2d_PUBKEY allocates the DER bytes itself, which is why
    // OPENSSL_free releases them after they are turned into hex.
    const int theLength = i2d_PUBKEY(theKey, &theDer);
    itsPublicKeyHex = toHex(theDer, static_cast<size_t>(theLength));
    OPENSSL_free(theDer);
}

std::string Signer::sign(const std::string& inContent) const {
    EVP_MD_CTX* theContext = EVP_MD_CTX_new();
    size_t theLength = 0;
    // theLength goes in as the buffer's capacity and comes back as the real signature size, 256
    // bytes for this 2048-bit key, which becomes 512 hex digits.
    std::vector<unsigned char> theSignature(512);
    theLength = theSignature.size();
    const bool theDone =
        EVP_DigestSignInit(theContext, nullptr, EVP_sha256(), nullptr, static_cast<EVP_PKEY*>(itsKey)) == 1 &&
        EVP_DigestSign(theContext, theSignature.data(), &theLength,
                       reinterpret_cast<const unsigned char*>(inContent.data()), inContent.size()) == 1;
    // The context is freed before the possible throw, so a failed signing does not leak it.
    EVP_MD_CTX_free(theContext);
    if (!theDone) throw std::runtime_error("signing failed");
    return toHex(theSignature.data(), theLength);
}

std::string Signer::signFile(const std::string& inPath) const { return sign(oxtest::readFile(inPath)); }

std::string makePackage(const std::string& inWorkDir, const std::string& inPackageName, const std::string& inScript,
                        const std::vector<std::pair<std::string, std::string>>& inFiles) {
    // The last four characters are taken as the extension: "pkg.tgz" gives the directory "pkg",
    // built in inWorkDir/build-pkg.tgz/pkg with pkg/run.sh, and archived as build-pkg.tgz/pkg.tgz.
    const std::string theDirName = inPackageName.substr(0, inPackageName.size() - 4);
    const std::string theBuild = inWorkDir + "/build-" + inPackageName;
    std::filesystem::create_directories(theBuild + "/" + theDirName);
    const std::string theScript = theBuild + "/" + theDirName + "/run.sh";
    oxtest::writeFile(theScript, inScript);
    ::chmod(theScript.c_str(), 0755);
    for (const auto& [theName, theText] : inFiles)
        oxtest::writeFile(theBuild + "/" + theDirName + "/" + theName, theText);
    const std::string theArchive = theBuild + "/" + inPackageName;
    const std::string theExtension = inPackageName.substr(inPackageName.size() - 4);
    // Only a .tgz or .TGZ name is gzip-compressed; any other four-character extension gives a
    // plain tar.
    const bool theCompressed = theExtension == ".tgz" || theExtension == ".TGZ";
    oxExec theExec;
    // Fixed times, order and owners: the same script always gives the same bytes, and so
    // the same signature, whenever the archive is made.
    std::vector<std::string> theArgv = {"tar",
                                        "--mtime=@0",
                                        "--sort=name",
                                        "--owner=0",
                                        "--group=0",
                                        "--numeric-owner",
                                        theCompressed ? "-czf" : "-cf",
                                        theArchive,
                                        "-C",
                                        theBuild,
                                        theDirName};
    // Both a failure to run tar and a non-zero exit status throw, so a test never signs a missing
    // or partial archive.
    if (!theExec.execute(theArgv, 30000, nullptr) || theExec.getExitCode() != 0) {
        throw std::runtime_error("tar failed");
    }
    return oxtest::readFile(theArchive);
}

std::string sha256Hex(const std::string& inContent) {
    unsigned char theDigest[EVP_MAX_MD_SIZE];
    unsigned int theLength = 0;
    if (EVP_Digest(inContent.data(), inContent.size(), theDigest, &theLength, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
    return toHex(theDigest, theLength);
}

// Layout: one type byte, then name, arguments and signature each ending in a NUL, then the size as
// four bytes, then the data. inSize need not equal inData's length, so a test can declare a size
// the data does not have.
std::string uploadBody(uint8_t inType, const std::string& inName, const std::string& inArgs,
                       const std::string& inSignature, uint32_t inSize, const std::string& inData) {
    std::string theBody(1, static_cast<char>(inType));
    appendText(theBody, inName);
    appendText(theBody, inArgs);
    appendText(theBody, inSignature);
    // Most significant byte first: 258 gives the bytes 00 00 01 02.
    for (int theShift = 24; theShift >= 0; theShift -= 8) theBody += static_cast<char>((inSize >> theShift) & 0xFF);
    return theBody + inData;
}

}  // namespace uatest
