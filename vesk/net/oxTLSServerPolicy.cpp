/*
 * Builds the server TLS context in the constructor and throws oxException at the first step that
 * OpenSSL refuses.
 */
#include "net/oxTLSServerPolicy.h"

#include "debug/oxAssert.h"
#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "net/oxTLSLocalPolicy.h"

oxTLSServerPolicy::oxTLSServerPolicy(const std::string& inCertificateFile, const std::string& inKeyFile)
    : itsProtocolVersion(oxTLSLocalPolicy::TLSv1_2), itsCertificateFile(inCertificateFile), itsKeyFile(inKeyFile) {
    OX_ASSERT(itsProtocolVersion == oxTLSLocalPolicy::TLSv1_2);
    setContext(SSL_CTX_new(TLS_server_method()));
    // Without a context nothing can be served: the same error as the client policy gives.
    if (!itsContext) throw oxException(oxErr_cryptoInit, "Failed to create TLS context");
    SSL_CTX* theContext = itsContext.get();
    // Only the cipher list is set, so the TLS 1.3 suites stay OpenSSL's defaults.
    if (SSL_CTX_set_cipher_list(theContext, itsCipherList.c_str()) != 1)
        throw oxException(oxErr_netFailure, "Failed to set cipher list.");
    // An empty name skips this step, so a context may have no certificate or key.
    if (!itsCertificateFile.empty() &&
        SSL_CTX_use_certificate_file(theContext, itsCertificateFile.c_str(), SSL_FILETYPE_PEM) != 1)
        throw oxException(oxErr_netFailure, "Failed to set certificate.");
    // The key comes after the certificate, so OpenSSL checks it against that certificate.
    if (!itsKeyFile.empty() && SSL_CTX_use_PrivateKey_file(theContext, itsKeyFile.c_str(), SSL_FILETYPE_PEM) != 1)
        throw oxException(oxErr_netFailure, "Failed to set private key.");
}
