// The two libraries the secure channel and the package check could use, side by side on
// this machine: AES-128 in CFB mode with full-block feedback (the channel's cipher) in
// pieces of one protocol packet and of one socket read, and SHA-256 (the package hash)
// in large pieces. The channel and the signature check take the faster of each pair.

#include <benchmark/benchmark.h>
#include <cryptopp/aes.h>
#include <cryptopp/modes.h>
#include <cryptopp/sha.h>
#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr uint8_t kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr uint8_t kIV[16] = {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
// Bytes run through each cipher per iteration, in pieces of the benchmark's argument.
constexpr size_t kStretch = 8 * 1024 * 1024;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

void setBytes(benchmark::State& ioState) {
    ioState.SetBytesProcessed(static_cast<int64_t>(ioState.iterations()) * static_cast<int64_t>(kStretch));
}

template <typename Process>
void runPieces(benchmark::State& ioState, Process&& inProcess) {
    const auto thePiece = static_cast<size_t>(ioState.range(0));
    std::vector<uint8_t> theData(thePiece, 0x5A);
    for (auto theStep : ioState) {
        for (size_t theDone = 0; theDone < kStretch; theDone += thePiece) inProcess(theData.data(), thePiece);
        benchmark::DoNotOptimize(theData.data());
    }
    setBytes(ioState);
}

// The OpenSSL EVP form of the cipher, one direction.
void runOpenSSLCFB(benchmark::State& ioState, bool inEncrypt) {
    CipherContext theContext(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    EVP_CipherInit_ex(theContext.get(), EVP_aes_128_cfb128(), nullptr, kKey, kIV, inEncrypt ? 1 : 0);
    runPieces(ioState, [&](uint8_t* ioData, size_t inLength) {
        int theOut = 0;
        EVP_CipherUpdate(theContext.get(), ioData, &theOut, ioData, static_cast<int>(inLength));
    });
}

// The Crypto++ form, one direction (the channel's own).
template <typename Direction>
void runCryptoPPCFB(benchmark::State& ioState) {
    Direction theCipher(kKey, sizeof(kKey), kIV);
    runPieces(ioState, [&](uint8_t* ioData, size_t inLength) { theCipher.ProcessData(ioData, ioData, inLength); });
}

void BM_CFBDecrypt_OpenSSL(benchmark::State& ioState) { runOpenSSLCFB(ioState, false); }
void BM_CFBDecrypt_CryptoPP(benchmark::State& ioState) {
    runCryptoPPCFB<CryptoPP::CFB_Mode<CryptoPP::AES>::Decryption>(ioState);
}
void BM_CFBEncrypt_OpenSSL(benchmark::State& ioState) { runOpenSSLCFB(ioState, true); }
void BM_CFBEncrypt_CryptoPP(benchmark::State& ioState) {
    runCryptoPPCFB<CryptoPP::CFB_Mode<CryptoPP::AES>::Encryption>(ioState);
}

void BM_SHA256_OpenSSL(benchmark::State& ioState) {
    DigestContext theContext(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_DigestInit_ex(theContext.get(), EVP_sha256(), nullptr);
    runPieces(ioState, [&](uint8_t* inData, size_t inLength) { EVP_DigestUpdate(theContext.get(), inData, inLength); });
}

void BM_SHA256_CryptoPP(benchmark::State& ioState) {
    CryptoPP::SHA256 theHash;
    runPieces(ioState, [&](uint8_t* inData, size_t inLength) { theHash.Update(inData, inLength); });
}

// One protocol packet of the central server (30000 bytes), one socket read of the
// channel (64 KiB) and one large file read (1 MiB).
BENCHMARK(BM_CFBDecrypt_OpenSSL)->Arg(30000)->Arg(64 * 1024);
BENCHMARK(BM_CFBDecrypt_CryptoPP)->Arg(30000)->Arg(64 * 1024);
BENCHMARK(BM_CFBEncrypt_OpenSSL)->Arg(30000)->Arg(64 * 1024);
BENCHMARK(BM_CFBEncrypt_CryptoPP)->Arg(30000)->Arg(64 * 1024);
BENCHMARK(BM_SHA256_OpenSSL)->Arg(1024 * 1024);
BENCHMARK(BM_SHA256_CryptoPP)->Arg(1024 * 1024);

}  // namespace
