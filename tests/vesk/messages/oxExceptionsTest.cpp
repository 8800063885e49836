/*
 * Checks that each exception class in ox::ex and ox::ex::http carries the expected numeric code in
 * its errorMessage and the expected what() text. A table of cases pairs a throwing lambda with
 * that code and text. One loop throws each case, catches it as oxException and compares both
 * values. The cases also show that a final period is added to the text, and that "$x" placeholders
 * are filled only when code/value pairs are passed. The later tests catch derived classes through
 * their bases and read back the arguments that some classes keep.
 */
#include "messages/oxExceptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// One table row: a thrower and the code and text its exception must carry.
struct Case {
    // Must throw; if it returns, the loop records a failure instead.
    std::function<void()> thrower;
    // Compared with errorMessage.getErrorValue(); several classes share a code, e.g.
    // MalformedHostname and InvalidEntry both give 2049.
    uint16_t code;
    // Exact what() text, including the period that is added, so "no" is expected as "no.".
    const char* what;
};

TEST(ExClasses, CodesAndTexts) {
    // In the RPCError("$a $a $b", 'a', "1", 'a', "2") row, the second value for 'a' is not used,
    // and "$b" stays because no value is given for 'b'.
    const Case kCases[] = {
        {[] { throw ox::ex::AccessNotAllowed(); }, 1028, "You do not have access to perform that action."},
        {[] { throw ox::ex::AccessNotAllowed("no"); }, 1028, "no."},
        {[] { throw ox::ex::AuthenticationError("a"); }, 16397, "a."},
        {[] { throw ox::ex::ClusterMemberCannotBecomeActiveError("a"); }, 16641, "a."},
        {[] { throw ox::ex::DHCPError("a"); }, 5376, "a."},
        {[] { throw ox::ex::DHCPError(5377, "a"); }, 5377, "a."},
        {[] { throw ox::ex::DHCPObjectNotFound("a"); }, 5379, "a."},
        {[] { throw ox::ex::DuplicateCloudAccountSubscriptionError(); }, 292,
         "This cloud account subscription already exists."},
        {[] { throw ox::ex::FailedPreconditionError("a"); }, 276, "a."},
        {[] { throw ox::ex::InternalError("a"); }, 261, "a."},
        {[] { throw ox::ex::InvalidArgument("'name' must not exceed 8 characters"); }, 293,
         "'name' must not exceed 8 characters."},
        {[] { throw ox::ex::InvalidEntry("a"); }, 2049, "a."},
        {[] { throw ox::ex::MalformedHostname("bad_host-"); }, 2049, "\"bad_host-\" is not a legal hostname."},
        {[] { throw ox::ex::NoCloudAccountSubscriptionsToAddError(); }, 292,
         "This cloud service does not have any account subscriptions that can be added."},
        {[] { throw ox::ex::NotFound("a"); }, 288, "a."},
        {[] { throw ox::ex::NotFoundInDB("a"); }, 16544, "a."},
        {[] { throw ox::ex::NotImplemented("a"); }, 2310, "a."},
        {[] { throw ox::ex::NotSupported("a"); }, 517, "a."},
        {[] { throw ox::ex::NotUnique("a"); }, 16555, "a."},
        {[] { throw ox::ex::ObjectAlreadyExists("a"); }, 289, "a."},
        {[] { throw ox::ex::ParserError("a"); }, 1793, "a."},
        {[] { throw ox::ex::PingError("a"); }, 16431, "a."},
        {[] { throw ox::ex::RPCError("a"); }, 265, "a."},
        {[] { throw ox::ex::RPCError(std::string("central1"), std::string("down")); }, 265,
         "RPC Error from: central1 - Error Message: down."},
        {[] { throw ox::ex::RPCError("Call $c failed", 'c', "x"); }, 265, "Call x failed."},
        {[] { throw ox::ex::RPCError("$a $a $b", 'a', "1", 'a', "2"); }, 265, "1 1 $b."},
        {[] { throw ox::ex::ResolveFailed("a"); }, 518, "a."},
        {[] { throw ox::ex::ScriptNotFoundError("a"); }, 16596, "a."},
        {[] { throw ox::ex::ScriptSignatureError("a"); }, 16598, "a."},
        {[] { throw ox::ex::ScriptTimeoutError("a"); }, 16595, "a."},
        {[] { throw ox::ex::ScriptTimeoutError("Script $s timed out", "backup.sh"); }, 16595,
         "Script backup.sh timed out."},
        {[] { throw ox::ex::ServerAlreadyInDB("ns1"); }, 16551, "The server \"ns1\" is already in use."},
        {[] { throw ox::ex::ServerDisabled("ns1"); }, 16430,
         "This operation is not possible because server \"ns1\" has been detached."},
        {[] { throw ox::ex::UnableToConnectToServer("ns1"); }, 515, "Unable to connect to the server \"ns1\"."},
        {[] { throw ox::ex::UnableToLocateServer("central1"); }, 518, "Unable to locate the server \"central1\"."},
        {[] { throw ox::ex::UnableToRemoveDirError("/tmp/x"); }, 1550, "Error removing directory \"/tmp/x\"."},
        {[] { throw ox::ex::UnableToRemoveFileError("/tmp/y"); }, 1542, "Error deleting file \"/tmp/y\"."},
        {[] { throw ox::ex::UnexpectedDataError("a"); }, 772, "a."},
        {[] { throw ox::ex::Unknown("a"); }, 65535, "a."},
        {[] { throw ox::ex::zoneHasDNSScopesError("a"); }, 4750, "a."},
        {[] { throw ox::ex::zoneRecordSyntaxError("a"); }, 4635, "a."},
        {[] { throw ox::ex::http::HTTPException(600, "a"); }, 600, "a."},
        {[] { throw ox::ex::http::AuthenticationFailed("a"); }, 524, "a."},
        {[] { throw ox::ex::http::NoConnect("a"); }, 515, "a."},
        {[] { throw ox::ex::http::RequestFailed("a"); }, 523, "a."},
        {[] { throw ox::ex::http::RetryableException("a", 3); }, 525, "a."},
        // A text argument is a template without parameters: "$x" stays.
        {[] { throw ox::ex::InvalidArgument("cost $d for $x"); }, 293, "cost $d for $x."},
        {[] { throw ox::ex::UnableToLocateServer("a$sb"); }, 518, "Unable to locate the server \"a$sb\"."},
    };
    // Each row is thrown in its own try block, so a failing row does not stop the rows after it.
    for (const Case& theCase : kCases) {
        try {
            theCase.thrower();
            ADD_FAILURE() << "nothing thrown for " << theCase.what;
        } catch (const oxException& theError) {
            // Catching by the common base lets one handler serve every row; an exception not
            // derived from oxException would escape and abort the test.
            EXPECT_EQ(theError.errorMessage.getErrorValue(), theCase.code) << theCase.what;
            EXPECT_STREQ(theError.what(), theCase.what);
        }
    }
}

// A ScopeNotFound can be caught as NotFound, but it keeps code 5380 rather than NotFound's 288.
TEST(ExClasses, ScopeNotFoundIsANotFoundWithItsOwnCode) {
    try {
        throw ox::ex::ScopeNotFound(oxIPv6(10, 0, 0, 0));
    } catch (const ox::ex::NotFound& theError) {
        EXPECT_EQ(theError.errorMessage.getErrorValue(), 5380);
        EXPECT_STREQ(theError.what(), "Scope with address \"10.0.0.0\" not found on server.");
    }
    // The address read from "2001:db8::" shows as "2001:db8::0" in the text.
    EXPECT_STREQ(ox::ex::ScopeNotFound(oxIPv6("2001:db8::")).what(),
                 "Scope with address \"2001:db8::0\" not found on server.");
}

TEST(ExClasses, ExtraMembersKeepTheirArguments) {
    // Besides building the text, LeasesNotInPool keeps both addresses, which getFrom and getTo
    // return.
    const ox::ex::LeasesNotInPool theLeases(oxIPv6(10, 0, 0, 5), oxIPv6(10, 0, 0, 9));
    EXPECT_STREQ(theLeases.what(), "Leases not in pool, from=<10.0.0.5>, to<10.0.0.9>.");
    EXPECT_EQ(theLeases.errorMessage.getErrorValue(), 8194);
    EXPECT_EQ(theLeases.getFrom(), oxIPv6(10, 0, 0, 5));
    EXPECT_EQ(theLeases.getTo(), oxIPv6(10, 0, 0, 9));
    EXPECT_EQ(ox::ex::MalformedHostname("h").getHostName(), "h");
    EXPECT_EQ(ox::ex::UnableToLocateServer("central1").getServerName(), "central1");
    EXPECT_EQ(ox::ex::ServerDisabled("s").getServerName(), "s");
    // The stored value is returned as given, even when it is negative.
    EXPECT_EQ(ox::ex::http::RetryableException("r", -7).getValue(), -7);
    try {
        throw ox::ex::http::RetryableException("r", 42);
    } catch (const ox::ex::http::HTTPException& theError) {
        EXPECT_EQ(theError.errorMessage.getErrorValue(), 525);
    }
    try {
        throw ox::ex::DHCPObjectNotFound("lease");
    } catch (const ox::ex::DHCPError& theError) {
        // Caught as DHCPError, the exception keeps DHCPObjectNotFound's code 5379, not the 5376
        // that DHCPError gets without a code.
        EXPECT_EQ(theError.errorMessage.getErrorValue(), 5379);
    }
}

}  // namespace
