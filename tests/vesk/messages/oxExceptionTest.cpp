/*
 * Checks the exception that carries an oxErrorMessage, whose what() text is filled in once from a
 * template and its $-parameters at construction. Because of that, later changes to the public
 * errorMessage, and copies, leave what() as it was. The tests cover construction from a code only
 * or a null text, parameters that fill or leave placeholders, building from an existing message,
 * and catching a derived fixed-code class as the base. The last two tests pin each error code's
 * number with no number used twice, and check that the shared templates all end with the same
 * support request.
 */
#include "messages/oxException.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

TEST(Exception, WhatIsTheFinishedTextMadeOnce) {
    try {
        // Parameter 's' fills "$s", and the finished text reaches the handler through
        // std::exception::what().
        throw oxException(oxErr_netConnect, "Unable to connect to the server \"$s\".", 's', "central1");
    } catch (const std::exception& theError) {
        EXPECT_STREQ(theError.what(), "Unable to connect to the server \"central1\".");
    }

    oxException theInvalid(oxErr_invalidArgument, "Invalid Arguments");
    // A full stop is added to the finished text when the template lacks one; the template already
    // ending in '.' above got none.
    EXPECT_STREQ(theInvalid.what(), "Invalid Arguments.");
    EXPECT_EQ(theInvalid.errorMessage.getTemplate(), "Invalid Arguments");  // the template keeps its form

    // Changing the public message of a caught exception leaves what() alone.
    theInvalid.errorMessage.setText("Something else");
    theInvalid.errorMessage.setErrorValue(1);
    EXPECT_STREQ(theInvalid.what(), "Invalid Arguments.");

    // The copy carries both the finished text and the changed error value.
    const oxException theCopy = theInvalid;
    EXPECT_STREQ(theCopy.what(), "Invalid Arguments.");
    EXPECT_EQ(theCopy.errorMessage.getErrorValue(), 1);
}

TEST(Exception, CodeOnlyIsEmptyButKeepsItsCode) {
    const oxException theStopped(oxErr_stopped);
    // With only a code, the finished text is empty, no full stop is added, and the message counts
    // as empty.
    EXPECT_STREQ(theStopped.what(), "");
    EXPECT_TRUE(theStopped.errorMessage.isEmpty());
    EXPECT_EQ(theStopped.errorMessage.getErrorValue(), 257);
    // A null template also gives empty text rather than failing.
    EXPECT_STREQ(oxException(oxErr_timeout, static_cast<const char*>(nullptr)).what(), "");
    // A code of -1 is stored as 65535, which the next line shows to be oxErr_unknown.
    EXPECT_EQ(oxException(-1).errorMessage.getErrorValue(), 65535);
    EXPECT_EQ(oxException(-1).errorMessage.getErrorValue(), oxErr_unknown);
}

TEST(Exception, ConstructorsCarryCodeTemplateAndParameters) {
    const oxException theTwo(oxErr_unexpectedToken, "Error in file \"$f\" line $l. Unexpected token \"$t\".", 'f',
                             "a.cfg", 'l', "7");
    EXPECT_EQ(theTwo.errorMessage.getErrorValue(), 1795);
    // A placeholder without a matching parameter, here $t, stays in the text as written.
    EXPECT_STREQ(theTwo.what(), "Error in file \"a.cfg\" line 7. Unexpected token \"$t\".");

    const oxException theSameCode(oxErr_openFile, "Error opening file \"$f\".", 'f', "first", 'f', "second");
    // When the same letter is given twice, the first value fills the placeholder.
    EXPECT_STREQ(theSameCode.what(), "Error opening file \"first\".");

    // A text given as std::string is a template without parameters: "$" stays.
    const oxException theText(oxErr_invalidArgument, std::string("'$name' must not exceed 8 characters"));
    EXPECT_STREQ(theText.what(), "'$name' must not exceed 8 characters.");

    // The message keeps all three parameters although the template uses only $s. The exception
    // built from it compares equal to it and fills in only $s.
    const oxErrorMessage theMessage(oxErr_tooManyConnections,
                                    "Unable to connect to the server \"$s\". Too many open connections.", 's', "c1",
                                    'a', "x", 'b', "y");
    const oxException theFromMessage(theMessage);
    EXPECT_EQ(theFromMessage.errorMessage.getErrorValue(), 1030);
    EXPECT_EQ(theFromMessage.errorMessage.getParamCount(), 3u);
    EXPECT_TRUE(theFromMessage.errorMessage == theMessage);
    EXPECT_STREQ(theFromMessage.what(), "Unable to connect to the server \"c1\". Too many open connections.");
}

TEST(Exception, DerivedClassesKeepTheirOwnCodeAndCatchAsBase) {
    // The shape every fixed-code error class takes.
    struct NotFound : oxException {
        explicit NotFound(const std::string& inText) : oxException(oxErr_notFound, inText) {}
    };
    try {
        throw NotFound("Element x cannot be found");
    } catch (const oxException& theError) {
        EXPECT_EQ(theError.errorMessage.getErrorValue(), oxErr_notFound);
        EXPECT_STREQ(theError.what(), "Element x cannot be found.");
    }
}

// Each code's number is pinned, so a changed enumerator fails here, and the set below catches two
// names sharing one number.
TEST(ErrorCodes, TableValues) {
    struct Code {
        oxErrorCode code;
        unsigned value;
    };
    const std::vector<Code> theCodes = {
        {oxErr_noError, 0},
        {oxErr_stopped, 257},
        {oxErr_timeout, 258},
        {oxErr_noMemory, 259},
        {oxErr_resFull, 260},
        {oxErr_internal, 261},
        {oxErr_commandFailed, 262},
        {oxErr_environment, 263},
        {oxErr_internalAlt, 264},
        {oxErr_rpc, 265},
        {oxErr_cryptoInit, 272},
        {oxErr_failedPrecondition, 276},
        {oxErr_notFound, 288},
        {oxErr_alreadyExists, 289},
        {oxErr_subscription, 292},
        {oxErr_invalidArgument, 293},
        {oxErr_noPeer, 513},
        {oxErr_netBroken, 514},
        {oxErr_netConnect, 515},
        {oxErr_netFailure, 516},
        {oxErr_notSupported, 517},
        {oxErr_hostNotFound, 518},
        {oxErr_httpRequestFailed, 523},
        {oxErr_httpAuthenticationFailed, 524},
        {oxErr_httpRetryable, 525},
        {oxErr_invalidAuthority, 770},
        {oxErr_unsupportedRequest, 771},
        {oxErr_unexpectedData, 772},
        {oxErr_handlerNotRunning, 773},
        {oxErr_notRegistered, 774},
        {oxErr_versionMismatch, 775},
        {oxErr_accessNotAllowed, 1028},
        {oxErr_tooManyConnections, 1030},
        {oxErr_fingerprint, 1031},
        {oxErr_boundElsewhere, 1035},
        {oxErr_incomingDisabled, 1037},
        {oxErr_fileNotFound, 1537},
        {oxErr_openFile, 1538},
        {oxErr_readFile, 1540},
        {oxErr_writeFile, 1541},
        {oxErr_deleteFile, 1542},
        {oxErr_fileInfo, 1544},
        {oxErr_fileExists, 1545},
        {oxErr_createDirectory, 1546},
        {oxErr_removeDirectory, 1550},
        {oxErr_parser, 1793},
        {oxErr_unterminatedComment, 1794},
        {oxErr_unexpectedToken, 1795},
        {oxErr_expectedInteger, 1810},
        {oxErr_incorrectFormat, 1812},
        {oxErr_recordData, 1834},
        {oxErr_invalidEntry, 2049},
        {oxErr_notImplemented, 2310},
        {oxErr_crashDumpDisabled, 4096},
        {oxErr_zoneRecordSyntax, 4635},
        {oxErr_zoneHasDNSScopes, 4750},
        {oxErr_wsInvalidCommand, 5001},
        {oxErr_wsMissingSessionId, 5002},
        {oxErr_wsInvalidSession, 5003},
        {oxErr_wsAuthenticationNeeded, 5005},
        {oxErr_wsDownloadFailed, 5050},
        {oxErr_dhcp, 5376},
        {oxErr_dhcpObjectNotFound, 5379},
        {oxErr_scopeNotFound, 5380},
        {oxErr_xmlParserBase, 6000},
        {oxErr_leasesNotInPool, 8194},
        {oxErr_controlScript, 12289},
        {oxErr_centralNotice, 16393},
        {oxErr_authentication, 16397},
        {oxErr_serverDisabled, 16430},
        {oxErr_ping, 16431},
        {oxErr_notFoundInDB, 16544},
        {oxErr_serverAlreadyInDB, 16551},
        {oxErr_notUnique, 16555},
        {oxErr_scriptTimeout, 16595},
        {oxErr_scriptNotFound, 16596},
        {oxErr_scriptSignature, 16598},
        {oxErr_clusterMemberCannotBecomeActive, 16641},
        {oxErr_invalidRequest, 32600},
        {oxErr_parseError, 32700},
        {oxErr_unknown, 65535},
    };
    std::set<unsigned> theSeen;
    for (const Code& theCode : theCodes) {
        EXPECT_EQ(theCode.code, theCode.value);
        // insert returns false for a number already seen, and the message names the repeated code.
        EXPECT_TRUE(theSeen.insert(theCode.code).second) << "code used twice: " << theCode.code;
    }
}

TEST(ErrorCodes, SharedTemplatesEndWithTheSupportRequest) {
    // Each shared template must end with this sentence, which starts with two spaces after the
    // previous sentence's full stop.
    const std::string theRequest =
        std::string("  Please notify Kestrane Technical Support at ") + kOxSupportAddress + ".";
    for (const char* theText :
         {kOxUnspecifiedErrorText, kOxInternalErrorAtText, kOxInternalErrorText, kOxUnexpectedExceptionText}) {
        const std::string theTemplate = theText;
        ASSERT_GT(theTemplate.size(), theRequest.size());
        EXPECT_EQ(theTemplate.substr(theTemplate.size() - theRequest.size()), theRequest) << theTemplate;
    }
    // rfind at position 0 returns 0 only when the string starts with the given prefix.
    EXPECT_EQ(std::string(kOxUnspecifiedErrorText).rfind("An unspecified error \"$e\" occurred.  Please", 0), 0u);
    EXPECT_EQ(std::string(kOxInternalErrorAtText).rfind("An internal error occurred in \"$f\" line \"$l\".  Please", 0),
              0u);
    // Filling $e gives the sentence followed by the request, and since the template already ends
    // with '.', no extra full stop is added.
    EXPECT_STREQ(oxException(oxErr_internal, kOxUnspecifiedErrorText, 'e', "261").what(),
                 ("An unspecified error \"261\" occurred." + theRequest).c_str());
}

}  // namespace
