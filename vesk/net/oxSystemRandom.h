#pragma once
// The operating system's random source for Crypto++ (key generation, RSA-OAEP padding,
// key material, stored-password salts and session ids), read with getrandom(2): no
// descriptor is opened, so a daemon that has used up its descriptors still makes keys
// and ids (Crypto++'s own generators open /dev/urandom for every object).

#include <cryptopp/cryptlib.h>

#include <cstddef>
#include <cstdint>

class oxSystemRandom : public CryptoPP::RandomNumberGenerator {
public:
    // Fills the block from the kernel's generator; throws CryptoPP::OS_RNG_Err when the
    // kernel refuses (never for a shortage of descriptors).
    void GenerateBlock(CryptoPP::byte* outBlock, size_t inSize) override;
    std::string AlgorithmName() const override { return "getrandom"; }
};
