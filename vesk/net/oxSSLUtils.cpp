/*
 * Wraps the OpenSSL library behind static helpers. A one-time initialize loads its strings,
 * ciphers and digests, seeds its random generator and stores a client policy that getSharedPolicy
 * hands out under a mutex. Certificate host checks prefer DNS subjectAltNames, fall back to the
 * last commonName, and compare names with at most one wildcard in the leftmost label. ASN.1
 * strings and X.509 names are printed into a memory BIO and copied out as text. The OpenSSL error
 * queue is drained into the log at a detail level that depends on the log settings.
 */
#include "net/oxSSLUtils.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <mutex>

#include "debug/oxAssert.h"
#include "debug/oxInfoLog.h"
#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "net/oxTLSLocalPolicy.h"
#include "util/oxStringUtils.h"

namespace {

// Buffer size for one error string or one cipher description; both OpenSSL calls stop at this size
// and keep the text terminated.
constexpr size_t kErrorTextSize = 300;
constexpr unsigned long kASN1PrintFlags = 0x31F;
constexpr unsigned long kNamePrintFlags = 0x82031F;

// Function-local statics are built on first call, so the mutex and the policy exist whatever order
// static initializers run in.
std::mutex& policyMutex() {
    static std::mutex theMutex;
    return theMutex;
}
std::shared_ptr<oxTLSLocalPolicy>& sharedPolicy() {
    static std::shared_ptr<oxTLSLocalPolicy> thePolicy;
    return thePolicy;
}
// The exchange lets only the first initialize do the set-up; a second caller running at the same
// time returns true at once, possibly before the policy has been stored.
std::atomic<bool> gInitialized{false};

// Adds a trailing dot so "a.b" and "a.b." compare equal; an empty name stays empty.
std::string fullyQualified(const std::string& inName) {
    return inName.empty() || inName.back() == '.' ? inName : inName + ".";
}

// The leftmost label and the rest after its dot (the whole name when it has none).
void splitLeftmost(const std::string& inName, std::string& outLabel, std::string& outRest) {
    const size_t theDot = inName.find('.');
    outLabel = inName.substr(0, theDot);
    outRest = theDot == std::string::npos ? inName : inName.substr(theDot + 1);
}

// theData points into the BIO's own memory, so the string is copied out before the caller frees
// the BIO.
std::string bioText(BIO* inBIO) {
    char* theData = nullptr;
    const long theLength = BIO_get_mem_data(inBIO, &theData);
    return theLength > 0 ? std::string(theData, static_cast<size_t>(theLength)) : std::string();
}

}  // namespace

// Frees the OpenSSL state held for the calling thread only.
void oxSSLUtils::cleanupThread() { OPENSSL_thread_stop(); }

void oxSSLUtils::cleanupMainThread() {}

bool oxSSLUtils::initialize() {
    if (gInitialized.exchange(true)) return true;
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS,
                        nullptr);
    RAND_poll();
    // The policy is built before the lock is taken, so the lock covers only the pointer
    // assignment.
    auto thePolicy = std::make_shared<oxTLSLocalPolicy>(1, std::string());
    const std::lock_guard<std::mutex> theLock(policyMutex());
    sharedPolicy() = std::move(thePolicy);
    return true;
}

std::shared_ptr<oxTLSLocalPolicy> oxSSLUtils::getSharedPolicy() {
    const std::lock_guard<std::mutex> theLock(policyMutex());
    return sharedPolicy();
}

bool oxSSLUtils::matchHostName(const std::string& inPresented, const std::string& inReference) {
    const std::string thePresented = fullyQualified(inPresented);
    const std::string theReference = fullyQualified(inReference);
    std::string thePresentedLabel, thePresentedRest, theReferenceLabel, theReferenceRest;
    splitLeftmost(thePresented, thePresentedLabel, thePresentedRest);
    const size_t theStar = thePresentedLabel.find('*');
    if (theStar == std::string::npos) return oxStringUtils::equalString(thePresented, theReference);

    // A wildcard needs a parent domain: "*" alone, or "a*", matches nothing.
    if (thePresentedRest.empty()) return false;
    splitLeftmost(theReference, theReferenceLabel, theReferenceRest);
    const std::string thePrefix = thePresentedLabel.substr(0, theStar);
    const std::string thePostfix = thePresentedLabel.substr(theStar + 1);
    if (!thePrefix.empty() || !thePostfix.empty()) {
        // Keeps prefix and postfix from overlapping: "ab*ba" against "aba" would pass both the
        // start and end tests, but 3 < 4 refuses it.
        if (theReferenceLabel.size() < thePrefix.size() + thePostfix.size()) return false;
        if (!oxStringUtils::startsWith(theReferenceLabel, thePrefix)) return false;
        if (!oxStringUtils::endsWith(theReferenceLabel, thePostfix)) return false;
    }
    return oxStringUtils::equalString(thePresentedRest, theReferenceRest);
}

uint16_t oxSSLUtils::verifyHostName(const std::shared_ptr<X509>& inCertificate, const std::string& inHost) {
    OX_ASSERT(inCertificate.get());
    if (!inCertificate) return oxErr_netFailure;
    using NameList = std::unique_ptr<GENERAL_NAMES, void (*)(GENERAL_NAMES*)>;
    const NameList theNames(
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(inCertificate.get(), NID_subject_alt_name, nullptr, nullptr)),
        [](GENERAL_NAMES* inList) { GENERAL_NAMES_free(inList); });
    // Once any DNS name is present, the commonName is never consulted, even when none of the DNS
    // names matched.
    bool theHadDNS = false;
    // theNames is null when the certificate has no subjectAltName extension, and then the loop
    // does not run.
    for (int i = 0; theNames && i < sk_GENERAL_NAME_num(theNames.get()); ++i) {
        const GENERAL_NAME* theName = sk_GENERAL_NAME_value(theNames.get(), i);
        if (theName->type != GEN_DNS) continue;
        theHadDNS = true;
        if (matchHostName(asn1ToText(theName->d.dNSName), inHost)) return oxErr_noError;
    }
    if (theHadDNS) return oxErr_netFailure;

    X509_NAME* theSubject = X509_get_subject_name(inCertificate.get());
    if (!theSubject) return oxErr_netFailure;
    int theLast = -1;
    // Each call returns the next commonName index after i, or -1 when none is left, so the loop
    // ends holding the last one.
    for (int i = X509_NAME_get_index_by_NID(theSubject, NID_commonName, -1); i >= 0;
         i = X509_NAME_get_index_by_NID(theSubject, NID_commonName, i))
        theLast = i;
    if (theLast < 0) return oxErr_netFailure;
    ASN1_STRING* theCommonName = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(theSubject, theLast));
    return matchHostName(asn1ToText(theCommonName), inHost) ? oxErr_noError : oxErr_netFailure;
}

std::string oxSSLUtils::asn1ToText(ASN1_STRING* inText) {
    const std::unique_ptr<BIO, int (*)(BIO*)> theBIO(BIO_new(BIO_s_mem()), BIO_free);
    // Empty text when the BIO cannot be made or the string is null.
    if (!theBIO || !inText) return std::string();
    ASN1_STRING_print_ex(theBIO.get(), inText, kASN1PrintFlags);
    return bioText(theBIO.get());
}

std::string oxSSLUtils::nameToText(X509_NAME* inName) {
    const std::unique_ptr<BIO, int (*)(BIO*)> theBIO(BIO_new(BIO_s_mem()), BIO_free);
    if (!theBIO || !inName) return std::string();
    X509_NAME_print_ex(theBIO.get(), inName, 0, kNamePrintFlags);
    return bioText(theBIO.get());
}

SSL* oxSSLUtils::getSSL(const std::shared_ptr<BIO>& inBIO) {
    SSL* theSSL = nullptr;
    // theSSL stays null when inBIO is empty or reports no connection, and the throw follows.
    if (inBIO) BIO_get_ssl(inBIO.get(), &theSSL);
    if (!theSSL) throw oxException(oxErr_internal, "The network endpoint is not ready for TLS.");
    return theSSL;
}

std::string oxSSLUtils::getCipherDescription(const std::shared_ptr<BIO>& inBIO) {
    const SSL_CIPHER* theCipher = SSL_get_current_cipher(getSSL(inBIO));
    OX_ASSERT_TEXT(theCipher, "A TLS session has not been established.");
    // Release builds skip the assertion and return empty text instead.
    if (!theCipher) return std::string();
    char theText[kErrorTextSize] = {};
    SSL_CIPHER_description(theCipher, theText, sizeof(theText));
    return theText;
}

void oxSSLUtils::logErrors() {
    // ERR_get_error pops the oldest entry; the loop ends when it returns 0, leaving the queue
    // empty.
    while (const unsigned long theCode = ERR_get_error()) {
        if (!oxInfoLog::isLevelDisabled(5)) {
            char theText[kErrorTextSize] = {};
            ERR_error_string_n(theCode, theText, sizeof(theText));
            oxInfoLog::log(5, "SSL error: \"%s\".", theText);
        } else {
            const char* theReason = ERR_reason_error_string(theCode);
            oxInfoLog::log(4, "SSL error: \"%s\".", theReason ? theReason : std::to_string(theCode).c_str());
        }
    }
}
