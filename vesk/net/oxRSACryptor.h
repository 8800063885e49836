#pragma once
// The RSA key pair of the secure channel as text, and its RSA operations: key generation
// (public exponent 17), RSAES-OAEP with SHA-1 (MGF1 with SHA-1, empty label). The private
// key is the upper-case hex text of its PKCS #8 DER encoding, the public key that of its
// X.509 SubjectPublicKeyInfo (584 characters for 2048 bits). Key pairs are never stored.

#include <cstdint>
#include <string>

class oxRSACryptor {
public:
    static constexpr uint32_t kPublicExponent = 17;

    oxRSACryptor() = default;
    // Wipes the private key text.
    virtual ~oxRSACryptor();

    oxRSACryptor(const oxRSACryptor&) = default;
    oxRSACryptor& operator=(const oxRSACryptor&) = default;

    // Makes a fresh pair of inBits bits into both texts; false on any failure.
    bool generateKeyPair(uint16_t inBits);
    // Encrypts under itsPublicKey into outData (room for one RSA block); the ciphertext
    // length, 0 on any failure (also for a plaintext too long for the key).
    int encrypt(const void* inData, int inLength, void* outData);
    // Decrypts one RSA block with itsPrivateKey into outData (room for one RSA block); the
    // plaintext length, 0 for an invalid ciphertext or any failure.
    int decrypt(const void* inData, int inLength, void* outData);

    std::string itsPrivateKey;
    std::string itsPublicKey;
    uint16_t itsKeyBits = 0;
};
