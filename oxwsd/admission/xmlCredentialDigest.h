#pragma once
// A keyed digest of a user's credentials, by which the daemon knows them again without
// keeping anything of the password: HMAC-SHA-256, under a key drawn when the object is made
// and never stored, of the user (xmlSessionManager::userOf), the login name as sent and the
// password, each with its length so that no two sets of parts read as one. Digests are
// compared in constant time.

#include <array>
#include <cstddef>
#include <string>

class xmlCredentialDigest {
public:
    static constexpr size_t kSize = 32;
    using Digest = std::array<unsigned char, kSize>;

    // A login name and its password, as a request carries them.
    struct Credentials {
        const std::string& loginName;
        const std::string& password;
    };

    xmlCredentialDigest();
    // Wipes the key.
    ~xmlCredentialDigest();
    xmlCredentialDigest(const xmlCredentialDigest&) = delete;
    xmlCredentialDigest& operator=(const xmlCredentialDigest&) = delete;

    Digest of(const std::string& inUser, const Credentials& inCredentials) const;
    static bool same(const Digest& inA, const Digest& inB);

private:
    std::array<unsigned char, kSize> itsKey{};
};
