#pragma once
// The signature check of update packages: RSASSA-PKCS1-v1_5 with SHA-256 over the whole
// file, by an RSA public key given as the hexadecimal text of its DER
// SubjectPublicKeyInfo. The key is the preference "UpdateSigningKey"; its default is
// kDefaultUpdateSigningKey, whose private half signs the packages of the default setup.

#include <string>

// 2048 bits; 584 hexadecimal digits.
extern const char* const kDefaultUpdateSigningKey;

// True only when the file's content carries a valid signature by the key. A key or
// signature that does not decode, a signature of the wrong length, a file that cannot
// be read: false, with the reason logged at level 0. Never throws.
bool uaVerifySignature(const std::string& inPath, const std::string& inSignatureHex, const std::string& inKeyHex);
// The same for a file open for reading from its start (inName only for the log); reads it
// to its end. outReadError, when given, gets the errno of a read that failed (0 else).
bool uaVerifySignature(int inFd, const std::string& inName, const std::string& inSignatureHex,
                       const std::string& inKeyHex, int* outReadError = nullptr);

// True when the text decodes to an RSA public key (for checking a configured key).
bool uaIsValidSigningKey(const std::string& inKeyHex);
