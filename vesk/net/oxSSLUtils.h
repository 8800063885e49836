#pragma once
// Helpers around the TLS and crypto library: per-thread clean-up at the end of every
// thread, the process-wide client policy, certificate host-name checks, certificate and
// cipher texts and the OpenSSL error queue.

#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <string>

class oxTLSLocalPolicy;

class oxSSLUtils {
public:
    // Releases the calling thread's state of the TLS and crypto library. Reports nothing;
    // harmless on a thread that never used the library. Called at the end of every thread.
    static void cleanupThread();
    // End hook of the main thread object; the library cleans up the main thread itself.
    static void cleanupMainThread();

    // Fills the shared client policy (mode 1, no CA file) once per process; always true.
    // Meant to run before other threads use the policy.
    static bool initialize();
    // The shared client policy; empty until initialize ran.
    static std::shared_ptr<oxTLSLocalPolicy> getSharedPolicy();

    // Compares ignoring ASCII case, both names fully qualified; a "*" in the presented
    // leftmost label stands for any run of characters (none included) inside that label.
    static bool matchHostName(const std::string& inPresented, const std::string& inReference);
    // 0 when a DNS subjectAltName (or, without any, the last commonName) matches the host,
    // else 516.
    static uint16_t verifyHostName(const std::shared_ptr<X509>& inCertificate, const std::string& inHost);
    static std::string asn1ToText(ASN1_STRING* inText);
    // One line, entries separated by ", ", blanks around each "=".
    static std::string nameToText(X509_NAME* inName);
    // The connection of a TLS BIO; throws oxException 261 when it has none.
    static SSL* getSSL(const std::shared_ptr<BIO>& inBIO);
    // The current cipher's description; empty (and a failed check) before the handshake.
    static std::string getCipherDescription(const std::shared_ptr<BIO>& inBIO);
    // Empties the OpenSSL error queue into the log.
    static void logErrors();
};
