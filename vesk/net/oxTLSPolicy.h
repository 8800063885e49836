#pragma once
// A TLS context policy: the OpenSSL context shared by every connection made with it. The
// policies are immutable once built; their context may be shared between threads.

#include <openssl/ssl.h>

#include <memory>
#include <string>

class oxTLSPolicy {
public:
    using Context = std::shared_ptr<SSL_CTX>;

    oxTLSPolicy() = default;
    virtual ~oxTLSPolicy() = default;
    oxTLSPolicy(const oxTLSPolicy&) = delete;
    oxTLSPolicy& operator=(const oxTLSPolicy&) = delete;

    virtual int getMode() const = 0;
    virtual std::string getFileName() const = 0;
    // A new connection object on the context (owned by the caller); null on failure.
    virtual SSL* createSSL() const;
    virtual Context getContext() const { return itsContext; }

protected:
    // Takes ownership of a new context; null is kept as no context.
    void setContext(SSL_CTX* inContext);

    Context itsContext;
};
