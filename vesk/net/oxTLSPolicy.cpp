/*
 * Hands out SSL objects from the shared context, which SSL_CTX_free releases once its last holder
 * lets go.
 */
#include "net/oxTLSPolicy.h"

SSL* oxTLSPolicy::createSSL() const { return itsContext ? SSL_new(itsContext.get()) : nullptr; }

void oxTLSPolicy::setContext(SSL_CTX* inContext) {
    itsContext = inContext ? Context(inContext, SSL_CTX_free) : Context();
}
