/*
 * Derives the key at construction: random text is hashed with SHA-256 into the key, and the text
 * is then wiped. `of` feeds an HMAC-SHA-256 under that key, and `same` compares two digests
 * without early exit.
 */
#include "admission/xmlCredentialDigest.h"

#include <cstdint>

#include <cryptopp/hmac.h>
#include <cryptopp/misc.h>
#include <cryptopp/sha.h>

#include "base/oxCryptor.h"

xmlCredentialDigest::xmlCredentialDigest() {
    // Drawn from the process's random source: each character of the text carries six bits.
    std::string theDrawn = oxCryptor::rand_string(2 * kSize);
    // 2 * kSize characters give 64 × 6 = 384 random bits, which SHA-256 folds into exactly the 32
    // key bytes.
    CryptoPP::SHA256().CalculateDigest(itsKey.data(), reinterpret_cast<const CryptoPP::byte*>(theDrawn.data()),
                                       theDrawn.size());
    oxCryptor::wipe(theDrawn);
}

xmlCredentialDigest::~xmlCredentialDigest() { CryptoPP::SecureWipeArray(itsKey.data(), itsKey.size()); }

xmlCredentialDigest::Digest xmlCredentialDigest::of(const std::string& inUser, const Credentials& inCredentials) const {
    CryptoPP::HMAC<CryptoPP::SHA256> theMac(itsKey.data(), itsKey.size());
    for (const std::string* thePart : {&inUser, &inCredentials.loginName, &inCredentials.password}) {
        const uint64_t theLength = thePart->size();
        // The length is fed before each part, so user "ab" with login "c" and user "a" with login
        // "bc" differ (lengths 2,1 against 1,2).
        theMac.Update(reinterpret_cast<const CryptoPP::byte*>(&theLength), sizeof(theLength));
        theMac.Update(reinterpret_cast<const CryptoPP::byte*>(thePart->data()), thePart->size());
    }
    Digest theDigest;
    theMac.Final(theDigest.data());
    return theDigest;
}

bool xmlCredentialDigest::same(const Digest& inA, const Digest& inB) {
    return CryptoPP::VerifyBufsEqual(inA.data(), inB.data(), inA.size());
}
