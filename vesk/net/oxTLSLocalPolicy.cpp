/*
 * Builds the client TLS context in the constructor; an oxException from build has the OpenSSL
 * error queue logged before it goes on to the caller.
 */
#include "net/oxTLSLocalPolicy.h"

#include <sys/stat.h>

#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "net/oxSSLUtils.h"

oxTLSLocalPolicy::oxTLSLocalPolicy(int inMode, const std::string& inCAFile) : itsMode(inMode), itsCAFile(inCAFile) {
    try {
        build();
    } catch (const oxException&) {
        oxSSLUtils::logErrors();
        throw;
    }
}

void oxTLSLocalPolicy::build() {
    setContext(SSL_CTX_new(TLS_client_method()));
    if (!itsContext) throw oxException(oxErr_cryptoInit, "Failed to create TLS context");
    SSL_CTX* theContext = itsContext.get();
    SSL_CTX_set_min_proto_version(theContext, TLS1_2_VERSION);
    if (SSL_CTX_set_default_verify_paths(theContext) != 1)
        throw oxException(oxErr_netFailure, "Error loading trust store.");
    if (SSL_CTX_set_cipher_list(theContext, kCipherList) != 1)
        throw oxException(oxErr_netFailure, "Failed to set cipher list.");
    // The cipher list governs TLS 1.2; the suites govern TLS 1.3.
    if (SSL_CTX_set_ciphersuites(theContext, kCipherSuites) != 1)
        throw oxException(oxErr_netFailure, "Failed to set cipher suites.");
    // Without a CA name only the system trust store is used, and the mode becomes 1.
    if (itsCAFile.empty()) {
        itsMode = 1;
        return;
    }
    struct stat theInfo {};
    // A path that stat reports as a directory is loaded as a CA directory; anything else,
    // including a path stat cannot read, is loaded as a file.
    const bool theIsDirectory = ::stat(itsCAFile.c_str(), &theInfo) == 0 && S_ISDIR(theInfo.st_mode);
    const int theLoaded = theIsDirectory ? SSL_CTX_load_verify_dir(theContext, itsCAFile.c_str())
                                         : SSL_CTX_load_verify_file(theContext, itsCAFile.c_str());
    if (theLoaded != 1 && itsMode != 1)
        throw oxException(oxErr_cryptoInit, "Certificate Authority file \"$f\" could not be loaded.", 'f', itsCAFile);
}
