// The request context: which fields make the credentials, and its reset.

#include <gtest/gtest.h>

#include "sessions/xmlConnection.h"

namespace {

// A Basic-credentials record that each credentials row copies and changes in one field, so any
// mismatch comes from that field alone.
xmlConnection basicRecord() {
    xmlConnection theRecord;
    theRecord.server = "central";
    theRecord.loginName = "alice";
    theRecord.setPassword("secret");
    theRecord.authType = xmlSession::basic;
    return theRecord;
}

// A fresh record starts with the session counted as borrowed and API version 0; the reset test
// below expects these same values back.
TEST(xmlConnection, constructionValues) {
    const xmlConnection theRecord;
    EXPECT_TRUE(theRecord.server.empty() && theRecord.loginName.empty() && theRecord.password.empty());
    EXPECT_TRUE(theRecord.sessionId.empty() && theRecord.clientAddress.empty());
    EXPECT_EQ(theRecord.clientType, clientUnknown);
    EXPECT_EQ(theRecord.authType, xmlSession::none);
    EXPECT_FALSE(theRecord.singleSignOn);
    EXPECT_TRUE(theRecord.sessionBorrowed);
    EXPECT_EQ(theRecord.apiVersion, 0);
}

// Only the auth type, login name, password, server and single-sign-on flag make up the
// credentials; the name and server compare case by case ("alice" against "Alice" differs).
TEST(xmlConnection, credentialsAreKindNamePasswordServerAndSingleSignOn) {
    struct row {
        const char* itsName;
        void (*itsChange)(xmlConnection&);
        bool itsSame;
    };
    const row kRows[] = {
        {"session id", [](xmlConnection& c) { c.sessionId = "x"; }, true},
        {"client address", [](xmlConnection& c) { c.clientAddress = "10.0.0.1:5"; }, true},
        {"client type", [](xmlConnection& c) { c.clientType = clientWebApp; }, true},
        {"borrowed flag", [](xmlConnection& c) { c.sessionBorrowed = false; }, true},
        {"api version", [](xmlConnection& c) { c.apiVersion = 2; }, true},
        {"auth type", [](xmlConnection& c) { c.authType = xmlSession::negotiate; }, false},
        {"login name case", [](xmlConnection& c) { c.loginName = "Alice"; }, false},
        {"password", [](xmlConnection& c) { c.setPassword("secreT"); }, false},
        {"longer password", [](xmlConnection& c) { c.setPassword("secret!"); }, false},
        {"server", [](xmlConnection& c) { c.server = "Central"; }, false},
        {"single sign-on", [](xmlConnection& c) { c.singleSignOn = true; }, false},
    };
    const xmlConnection theHeld = basicRecord();
    // The held record stays unchanged, so each row compares one altered copy against the plain
    // Basic record.
    for (const row& theRow : kRows) {
        xmlConnection theRequest = basicRecord();
        theRow.itsChange(theRequest);
        EXPECT_EQ(theHeld.sameCredentials(theRequest), theRow.itsSame) << theRow.itsName;
    }
}

// Copy-assignment carries the session state as well as the credentials, and a reset of the
// original must not touch the copy.
TEST(xmlConnection, resetAndCopy) {
    xmlConnection theRecord = basicRecord();
    theRecord.sessionId = "id";
    theRecord.sessionBorrowed = false;
    theRecord.apiVersion = 2;
    xmlConnection theCopy;
    theCopy = theRecord;
    EXPECT_TRUE(theCopy.sameCredentials(theRecord));
    EXPECT_EQ(theCopy.sessionId, "id");
    EXPECT_FALSE(theCopy.sessionBorrowed);
    // Reset empties the credentials and session id and sets the borrowed flag and API version back
    // to their construction values.
    theRecord.reset();
    EXPECT_TRUE(theRecord.password.empty() && theRecord.loginName.empty() && theRecord.sessionId.empty());
    EXPECT_TRUE(theRecord.sessionBorrowed);
    EXPECT_EQ(theRecord.apiVersion, 0);
    // The copy still holds "secret" after the original's reset, so the two records do not share
    // their password.
    EXPECT_EQ(theCopy.password, "secret");
}

}  // namespace
