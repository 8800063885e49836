// The update agent's signature check over package files of growing size: the file is fed
// to the verifier in pieces, so time grows with the size and memory does not.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "uaSignature.h"

namespace {

// Prepares, outside the timed loop, a file of inSize bytes with a matching signature and public
// key, both hex-encoded as uaVerifySignature takes them.
struct SignedFile {
    std::string path;
    std::string signatureHex;
    std::string keyHex;

    explicit SignedFile(size_t inSize) {
        CryptoPP::AutoSeededRandomPool theRng;
        CryptoPP::RSA::PrivateKey thePrivate;
        // Generating a 2048-bit key is slow, which is one reason it happens only in setup.
        thePrivate.GenerateRandomWithKeySize(theRng, 2048);
        CryptoPP::RSA::PublicKey thePublic(thePrivate);
        std::string theDer;
        CryptoPP::StringSink theDerSink(theDer);
        thePublic.DEREncode(theDerSink);
        // The public key is DER-encoded and then hex-encoded into keyHex.
        CryptoPP::StringSource(theDer, true, new CryptoPP::HexEncoder(new CryptoPP::StringSink(keyHex)));

        const std::string theContent(inSize, 'p');
        char theName[] = "/tmp/uaSignatureBenchXXXXXX";
        // mkstemp creates a unique file and replaces the XXXXXX in theName; the descriptor is
        // closed because the content is written through an ofstream.
        const int theFd = ::mkstemp(theName);
        ::close(theFd);
        path = theName;
        std::ofstream(path, std::ios::binary) << theContent;

        CryptoPP::RSASS<CryptoPP::PKCS1v15, CryptoPP::SHA256>::Signer theSigner(thePrivate);
        std::string theSignature;
        // The signature uses PKCS#1 v1.5 with SHA-256 over the in-memory content, which holds the
        // same bytes written to the file.
        CryptoPP::StringSource(theContent, true,
                               new CryptoPP::SignerFilter(theRng, theSigner, new CryptoPP::StringSink(theSignature)));
        CryptoPP::StringSource(theSignature, true, new CryptoPP::HexEncoder(new CryptoPP::StringSink(signatureHex)));
    }
    // Removes the temporary file when the benchmark's fixture goes away.
    ~SignedFile() { std::remove(path.c_str()); }
};

void BM_VerifyPackageSignature(benchmark::State& ioState) {
    const SignedFile theFile(static_cast<size_t>(ioState.range(0)));
    for (auto theStep : ioState) {
        const bool theValid = uaVerifySignature(theFile.path, theFile.signatureHex, theFile.keyHex);
        // A rejected signature marks the run as failed instead of reporting timings for a failing
        // check.
        if (!theValid) ioState.SkipWithError("signature not accepted");
        benchmark::DoNotOptimize(theValid);
    }
    // Bytes per iteration equal the file size, so the rate shows how verification scales with
    // size.
    ioState.SetBytesProcessed(ioState.iterations() * ioState.range(0));
}
// Sizes of 64 KiB, 1 MiB, 16 MiB and 75 MiB; for example, 16 << 20 is 16,777,216 bytes.
BENCHMARK(BM_VerifyPackageSignature)
    ->Arg(64 * 1024)
    ->Arg(1 << 20)
    ->Arg(16 << 20)
    ->Arg(75 << 20)
    ->Unit(benchmark::kMillisecond);

}  // namespace
