/*
 * Checks the TLS helpers without a network: how presented host names match reference names, and
 * how certificates built in memory pass the host check. It also covers client and server policies
 * loading CA and certificate files, and the shared policy set up by initialize. makeCertificate
 * builds each self-signed certificate from a common name and a subjectAltName text, so each case
 * varies only those two inputs. A file that cannot be loaded surfaces as an oxException, and the
 * tests catch it to compare both its error code and its message.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>
#include <vector>

#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "net/oxSSLUtils.h"
#include "net/oxTLSLocalPolicy.h"
#include "net/oxTLSServerPolicy.h"
#include "oxTestSupport.h"

namespace {

TEST(SSLUtils, HostNameMatching) {
    struct Case {
        const char* presented;
        const char* reference;
        bool matches;
    };
    // The table shows the rules. Case and a trailing dot on either side are ignored. A star covers
    // exactly one label and may match nothing within it ("w*" matches "w"), but the letters around
    // it must both fit. A presented name without a dot matches no wildcard, and two empty names
    // match.
    const std::vector<Case> theCases{
        {"*.example.com", "www.example.com", true},
        {"*.example.com", "WWW.Example.COM.", true},
        {"*.example.com.", "mail.example.com", true},
        {"*.example.com", "example.com", false},      // not the bare remainder
        {"*.example.com", "a.b.example.com", false},  // one label only
        {"w*.example.com", "www.example.com", true},
        {"w*.example.com", "w.example.com", true},  // the letter alone
        {"w*.example.com", "mail.example.com", false},
        {"*w.example.com", "www.example.com", true},
        {"w*w.example.com", "w.example.com", false},  // shorter than prefix and postfix
        {"*", "host", false},                         // a wildcard without a dot
        {"a*", "ab", false},
        {"host.example.com", "HOST.example.com.", true},
        {"host.example.com", "other.example.com", false},
        {"", "", true},
    };
    // Each failure prints the presented and reference name of its row.
    for (const Case& theCase : theCases)
        EXPECT_EQ(oxSSLUtils::matchHostName(theCase.presented, theCase.reference), theCase.matches)
            << theCase.presented << " / " << theCase.reference;
}

// A self-signed certificate with the common name and DNS subjectAltNames given.
std::shared_ptr<X509> makeCertificate(const std::string& inCommonName, const std::string& inAltNames) {
    // The P-256 key is freed by its unique_ptr when the function returns, after it has signed the
    // certificate.
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> theKey(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::shared_ptr<X509> theCertificate(X509_new(), X509_free);
    // Version value 2 is X.509 v3, which extensions such as subjectAltName need. The certificate
    // is valid from now for 3600 s.
    X509_set_version(theCertificate.get(), 2);
    X509_gmtime_adj(X509_getm_notBefore(theCertificate.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(theCertificate.get()), 3600);
    X509_set_pubkey(theCertificate.get(), theKey.get());
    X509_NAME* theName = X509_get_subject_name(theCertificate.get());
    X509_NAME_add_entry_by_txt(theName, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Test Org"), -1, -1,
                               0);
    // An empty common name leaves only the organisation in the subject.
    if (!inCommonName.empty())
        X509_NAME_add_entry_by_txt(theName, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(inCommonName.c_str()), -1, -1, 0);
    // Issuer and subject are the same name, and the certificate is signed with its own key below.
    X509_set_issuer_name(theCertificate.get(), theName);
    if (!inAltNames.empty()) {
        X509V3_CTX theContext;
        X509V3_set_ctx_nodb(&theContext);
        // The context names the certificate as its own issuer and subject. The extension is built
        // from a text such as "DNS:a, DNS:b"; X509_add_ext stores a copy, so the built one is
        // freed here.
        X509V3_set_ctx(&theContext, theCertificate.get(), theCertificate.get(), nullptr, nullptr, 0);
        X509_EXTENSION* theExtension =
            X509V3_EXT_conf_nid(nullptr, &theContext, NID_subject_alt_name, inAltNames.c_str());
        X509_add_ext(theCertificate.get(), theExtension, -1);
        X509_EXTENSION_free(theExtension);
    }
    // Signing comes last because a field or extension changed after it would not be covered by the
    // signature.
    X509_sign(theCertificate.get(), theKey.get(), EVP_sha256());
    return theCertificate;
}

TEST(SSLUtils, CertificateHostCheck) {
    const auto theWithAltNames = makeCertificate("central.example.com", "DNS:*.example.net, DNS:central.example.org");
    EXPECT_EQ(oxSSLUtils::verifyHostName(theWithAltNames, "a.example.net"), oxErr_noError);
    EXPECT_EQ(oxSSLUtils::verifyHostName(theWithAltNames, "central.example.org"), oxErr_noError);
    // DNS entries that do not match refuse even when the common name would match.
    EXPECT_EQ(oxSSLUtils::verifyHostName(theWithAltNames, "central.example.com"), oxErr_netFailure);

    const auto theCommonNameOnly = makeCertificate("central.example.com", "");
    EXPECT_EQ(oxSSLUtils::verifyHostName(theCommonNameOnly, "central.example.com"), oxErr_noError);
    EXPECT_EQ(oxSSLUtils::verifyHostName(theCommonNameOnly, "other.example.com"), oxErr_netFailure);
    // With neither a common name nor a DNS entry there is nothing to match, so the check refuses.
    EXPECT_EQ(oxSSLUtils::verifyHostName(makeCertificate("", ""), "central.example.com"), oxErr_netFailure);
    // nameToText gives the subject in one line, entries in the order they were added, with " = "
    // inside and ", " between them.
    EXPECT_EQ(oxSSLUtils::nameToText(X509_get_subject_name(theCommonNameOnly.get())),
              "O = Test Org, CN = central.example.com");
}

TEST(TLSPolicy, ClientPolicyAndCAFiles) {
    // An empty CA name gives mode 1. The context still exists, requires TLS 1.2 at least, and
    // createSSL makes a connection object that SSL_free releases.
    const oxTLSLocalPolicy theDefault(0, "");
    EXPECT_EQ(theDefault.getMode(), 1);  // no CA name
    EXPECT_NE(theDefault.getContext(), nullptr);
    EXPECT_EQ(SSL_CTX_get_min_proto_version(theDefault.getContext().get()), TLS1_2_VERSION);
    std::unique_ptr<SSL, void (*)(SSL*)> theSSL(theDefault.createSSL(), SSL_free);
    EXPECT_NE(theSSL, nullptr);

    // With 1 as the first argument, a CA file that cannot be loaded is kept by name only. With 0
    // the constructor throws oxErr_cryptoInit naming the file, and ADD_FAILURE is reached only if
    // it does not throw.
    const oxTLSLocalPolicy theTolerant(1, "/nonexistent/ca.pem");
    EXPECT_EQ(theTolerant.getFileName(), "/nonexistent/ca.pem");
    try {
        oxTLSLocalPolicy theStrict(0, "/nonexistent/ca.pem");
        ADD_FAILURE();
    } catch (const oxException& theError) {
        EXPECT_EQ(theError.errorMessage.getErrorValue(), oxErr_cryptoInit);
        EXPECT_STREQ(theError.what(), "Certificate Authority file \"/nonexistent/ca.pem\" could not be loaded.");
    }
    oxtest::TempDir theDir;
    // A directory path loads and gives mode 0.
    const oxTLSLocalPolicy theDirectory(0, theDir.str());  // a directory loads as a lookup path
    EXPECT_EQ(theDirectory.getMode(), 0);
}

TEST(TLSPolicy, ServerPolicyFiles) {
    // Empty certificate and key names build a policy in mode 0 at TLS 1.2. A certificate file that
    // cannot be loaded throws oxErr_netFailure instead.
    const oxTLSServerPolicy theBare("", "");
    EXPECT_EQ(theBare.getMode(), 0);
    EXPECT_EQ(theBare.getProtocolVersion(), oxTLSLocalPolicy::TLSv1_2);
    try {
        oxTLSServerPolicy theMissing("/nonexistent/cert.pem", "");
        ADD_FAILURE();
    } catch (const oxException& theError) {
        EXPECT_EQ(theError.errorMessage.getErrorValue(), oxErr_netFailure);
        EXPECT_STREQ(theError.what(), "Failed to set certificate.");
    }
    oxSSLUtils::logErrors();
}

TEST(SSLUtils, SharedPolicyAndBIOQueries) {
    // A second initialize returns true as well. The shared policy then exists in mode 1, the mode
    // of a client policy without a CA name. getSSL on a memory BIO that carries no SSL throws.
    EXPECT_TRUE(oxSSLUtils::initialize());
    EXPECT_TRUE(oxSSLUtils::initialize());
    ASSERT_NE(oxSSLUtils::getSharedPolicy(), nullptr);
    EXPECT_EQ(oxSSLUtils::getSharedPolicy()->getMode(), 1);
    const std::shared_ptr<BIO> thePlain(BIO_new(BIO_s_mem()), BIO_free);
    EXPECT_THROW(oxSSLUtils::getSSL(thePlain), oxException);
}

}  // namespace
