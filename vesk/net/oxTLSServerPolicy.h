#pragma once
// The server-side TLS policy: a context with the server cipher list and, when named, a PEM
// certificate and private key.

#include "net/oxTLSPolicy.h"

class oxTLSServerPolicy : public oxTLSPolicy {
public:
    static constexpr const char* kCipherList = "HIGH:!COMPLEMENTOFDEFAULT:!aNULL:!eNULL:!PSK:@STRENGTH";

    // Throws oxException 272 (no context) or 516.
    oxTLSServerPolicy(const std::string& inCertificateFile, const std::string& inKeyFile);

    int getMode() const override { return 0; }
    std::string getFileName() const override { return itsCertificateFile; }
    virtual std::string getKeyFileName() const { return itsKeyFile; }
    int getProtocolVersion() const { return itsProtocolVersion; }

private:
    int itsProtocolVersion;
    std::string itsCertificateFile;
    std::string itsKeyFile;
    std::string itsCipherList = kCipherList;
};
