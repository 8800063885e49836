#include "net/oxRSACryptor.h"

#include <cryptopp/hex.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>
#include <openssl/crypto.h>

#include "net/oxSystemRandom.h"

namespace {

using OAEPEncryptor = CryptoPP::RSAES<CryptoPP::OAEP<CryptoPP::SHA1>>::Encryptor;
using OAEPDecryptor = CryptoPP::RSAES<CryptoPP::OAEP<CryptoPP::SHA1>>::Decryptor;

// DER of a key as upper-case hex without separators.
template <typename Key>
std::string toHex(const Key& inKey) {
    std::string theText;
    CryptoPP::HexEncoder theEncoder(new CryptoPP::StringSink(theText), true);
    inKey.Save(theEncoder);
    theEncoder.MessageEnd();
    return theText;
}

template <typename Key>
void fromHex(const std::string& inText, Key& outKey) {
    CryptoPP::StringSource theSource(inText, true, new CryptoPP::HexDecoder);
    outKey.Load(theSource);
}

// Crypto++ makes the OAEP encoding object on first use behind fences that do not order
// its making for other threads (ThreadSanitizer sees a race when two connections encrypt
// at once); made here under a static's own guard, every later use finds it made.
void prepareOAEP() {
    static const bool theReady = [] {
        CryptoPP::Singleton<CryptoPP::OAEP<CryptoPP::SHA1>>().Ref();
        return true;
    }();
    (void)theReady;
}

}  // namespace

oxRSACryptor::~oxRSACryptor() {
    if (!itsPrivateKey.empty()) OPENSSL_cleanse(itsPrivateKey.data(), itsPrivateKey.size());
}

bool oxRSACryptor::generateKeyPair(uint16_t inBits) {
    itsKeyBits = inBits;
    try {
        oxSystemRandom theRandom;
        CryptoPP::InvertibleRSAFunction theParameters;
        theParameters.Initialize(theRandom, inBits, CryptoPP::Integer(kPublicExponent));
        const CryptoPP::RSA::PrivateKey thePrivate(theParameters);
        const CryptoPP::RSA::PublicKey thePublic(theParameters);
        itsPrivateKey = toHex(thePrivate);
        itsPublicKey = toHex(thePublic);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

int oxRSACryptor::encrypt(const void* inData, int inLength, void* outData) {
    try {
        if (inLength < 0) return 0;
        prepareOAEP();
        oxSystemRandom theRandom;
        CryptoPP::RSA::PublicKey theKey;
        fromHex(itsPublicKey, theKey);
        const OAEPEncryptor theEncryptor(theKey);
        if (static_cast<size_t>(inLength) > theEncryptor.FixedMaxPlaintextLength()) return 0;
        theEncryptor.Encrypt(theRandom, static_cast<const CryptoPP::byte*>(inData), static_cast<size_t>(inLength),
                             static_cast<CryptoPP::byte*>(outData));
        return static_cast<int>(theEncryptor.FixedCiphertextLength());
    } catch (const std::exception&) {
        return 0;
    }
}

int oxRSACryptor::decrypt(const void* inData, int inLength, void* outData) {
    try {
        prepareOAEP();
        oxSystemRandom theRandom;
        CryptoPP::RSA::PrivateKey theKey;
        fromHex(itsPrivateKey, theKey);
        const OAEPDecryptor theDecryptor(theKey);
        // Only one whole block is a ciphertext; anything else is refused before decoding.
        if (inLength < 0 || static_cast<size_t>(inLength) != theDecryptor.FixedCiphertextLength()) return 0;
        const CryptoPP::DecodingResult theResult =
            theDecryptor.Decrypt(theRandom, static_cast<const CryptoPP::byte*>(inData), static_cast<size_t>(inLength),
                                 static_cast<CryptoPP::byte*>(outData));
        return theResult.isValidCoding ? static_cast<int>(theResult.messageLength) : 0;
    } catch (const std::exception&) {
        return 0;
    }
}
