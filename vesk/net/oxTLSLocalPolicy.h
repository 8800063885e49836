#pragma once
// The client-side TLS policy: TLS 1.2 at least, the system trust store plus an optional CA
// file or directory. Mode 1 tolerates a CA name that cannot be loaded (and an empty name
// sets it).

#include "net/oxTLSPolicy.h"

class oxTLSLocalPolicy : public oxTLSPolicy {
public:
    static constexpr int TLSv1_2 = 2;
    static constexpr const char* kCipherList = "ALL:!COMPLEMENTOFDEFAULT:!eNULL";
    static constexpr const char* kCipherSuites =
        "TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_GCM_SHA256";

    // Throws oxException 272 or 516 (after emptying the OpenSSL error queue into the log).
    oxTLSLocalPolicy(int inMode, const std::string& inCAFile);

    int getMode() const override { return itsMode; }
    std::string getFileName() const override { return itsCAFile; }

private:
    void build();

    int itsMode;
    std::string itsCAFile;
};
