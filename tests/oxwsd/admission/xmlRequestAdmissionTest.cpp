// What one request may cost from what arrived: a stranger's body limit, the charges of
// body and tree against the budget, the trees that are too large for whoever sent them, a
// session named in the body, the copies of multi-references charged as they are made, the
// measurement that its client left, and who holds a session.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "admission/xmlRequestAdmission.h"
#include "messages/oxErrorCodes.h"
#include "oxHTTPTestSupport.h"
#include "requests/xmlBodyReader.h"
#include "requests/xmlRequest.h"
#include "sessions/xmlConnection.h"
#include "sessions/xmlSessionFixture.h"
#include "sessions/xmlSessionManager.h"
#include "util/oxXMLShape.h"

namespace {

using Verdict = xmlRequestAdmission::Verdict;
constexpr uint64_t kMB = 1024 * 1024;
constexpr uint32_t kContentLimit = 31457280;
const oxIPv6 kAddress(198, 51, 100, 7);

oxHTTPMessage head(uint32_t inLength, bool inChunked = false) {
    oxHTTPMessage theHead = oxhttptest::request(httpPost, "/json");
    theHead.contentLength = inLength;
    theHead.chunked = inChunked;
    return theHead;
}

std::string ones(size_t inBytes) {
    std::string theText = "{\"jsonrpc\":\"2.0\",\"method\":\"x\",\"params\":{\"a\":[1";
    while (theText.size() < inBytes) theText += ",1";
    return theText + "]},\"id\":1}";
}

// The client of a request, whose head names the session (empty: a stranger's), and the
// times it was asked.
struct Asked {
    std::string session;
    int count = 0;
    bool credentials = false;
    bool sessionInBody = false;
    oxIPv6 address = kAddress;
    xmlRequestAdmission::Client client() {
        xmlRequestAdmission::Client theClient;
        theClient.address = address;
        theClient.session = [this] {
            ++count;
            return session;
        };
        theClient.credentials = credentials;
        theClient.sessionInBody = sessionInBody;
        return theClient;
    }
};

Verdict admit(xmlRequestAdmission& ioAdmission, const std::string& inBody, int inForm = xmlRequest::formJSONRPC) {
    return ioAdmission.admitTree(inBody.c_str(), inForm, nullptr);
}

// How the parse of a SOAP body whose copies the admission charges ends.
enum class Parse { done, tooLarge, busy };
Parse parsed(const std::string& inBody, xmlRequestAdmission& ioAdmission) {
    xmlRequest theRequest(inBody.c_str(), "", formatDefault);
    try {
        theRequest.parse(ioAdmission, "");
    } catch (const xmlTreeGrowth::Refused& inRefusal) {
        return inRefusal.isBusy() ? Parse::busy : Parse::tooLarge;
    }
    return Parse::done;
}

TEST(xmlRequestAdmission, AStrangersBodyIsLimitedAndOnlyALargerOneAsksWhoSentIt) {
    xmlRequestAdmission theAdmission(nullptr, 64 * kMB);
    Asked theKnown;
    EXPECT_EQ(theAdmission.admitBody(head(65536), kContentLimit, theKnown.client()), kContentLimit);
    EXPECT_EQ(theAdmission.admitBody(head(0), kContentLimit, theKnown.client()), kContentLimit);
    EXPECT_EQ(theKnown.count, 0);
    EXPECT_EQ(theAdmission.admitBody(head(65537), kContentLimit, theKnown.client()), 65536u);
    EXPECT_EQ(theAdmission.admitBody(head(0, true), kContentLimit, theKnown.client()), 65536u);
    EXPECT_EQ(theKnown.count, 2);
    theKnown.session = "s";
    EXPECT_EQ(theAdmission.admitBody(head(10 * kMB), kContentLimit, theKnown.client()), kContentLimit);
    EXPECT_EQ(theAdmission.admitBody(head(0, true), 1000, theKnown.client()), 1000u);  // below a stranger's
    EXPECT_EQ(theKnown.count, 3);
}

// A form that may name its session in the body is read on, as far as the strangers' part of
// its address could hold the body; a longer announced length is refused unread.
TEST(xmlRequestAdmission, AStrangersBodyThatMayNameItsSessionIsReadUpToItsAddresssPart) {
    auto theBudget = std::make_shared<xmlRequestBudget>(512 * kMB);
    xmlRequestAdmission theAdmission(theBudget, 64 * kMB);
    Asked theStranger;
    theStranger.sessionInBody = true;
    EXPECT_EQ(theAdmission.admitBody(head(300000), kContentLimit, theStranger.client()),
              theBudget->getAddressShare() - 1);
    EXPECT_EQ(theAdmission.admitBody(head(0, true), 1000000, theStranger.client()), 1000000u);
    xmlRequestAdmission theUncounted(nullptr, 64 * kMB);
    EXPECT_EQ(theUncounted.admitBody(head(300000), kContentLimit, theStranger.client()), kContentLimit);
    // Such bodies of other addresses hold half the strangers' quarter at most: a login's
    // body that arrives meanwhile finds the other half.
    std::vector<std::unique_ptr<xmlRequestAdmission>> thePasses;
    for (uint8_t i = 0; i < 8; ++i) {
        Asked theSender;
        theSender.sessionInBody = true;
        theSender.address = oxIPv6(203, 0, 113, i);
        thePasses.push_back(std::make_unique<xmlRequestAdmission>(theBudget, 64 * kMB));
        thePasses.back()->admitBody(head(300000), kContentLimit, theSender.client());
        thePasses.back()->reserveBody(65537);
        if (i < 4) {
            thePasses.back()->reserveBody(theBudget->getAddressShare());
        } else {
            EXPECT_THROW(thePasses.back()->reserveBody(theBudget->getAddressShare()), xmlRequestAdmission::Busy);
        }
    }
    EXPECT_EQ(theBudget->getPastLoginInUse(), theBudget->getPastLoginLimit() + 4 * 65537);
    Asked theLogin;
    theLogin.address = oxIPv6(198, 51, 100, 99);
    theAdmission.admitBody(head(65536), kContentLimit, theLogin.client());
    EXPECT_NO_THROW(theAdmission.reserveBody(65537));
}

TEST(xmlRequestAdmission, ABodyIsChargedAsItsBufferGrows) {
    auto theBudget = std::make_shared<xmlRequestBudget>(16 * kMB);
    xmlRequestAdmission theFirst(theBudget, 64 * kMB);
    xmlRequestAdmission theSecond(theBudget, 64 * kMB);
    Asked theKnown{"s1"};
    Asked theOther{"s2"};
    theFirst.admitBody(head(10 * kMB), 20 * kMB, theKnown.client());
    theFirst.reserveBody(10 * kMB + 1);
    EXPECT_EQ(theBudget->getInUse(), 10 * kMB + 1);
    EXPECT_EQ(theBudget->getHeldBy("s1"), 10 * kMB + 1);
    theSecond.admitBody(head(7 * kMB), 20 * kMB, theOther.client());
    EXPECT_THROW(theSecond.reserveBody(7 * kMB), xmlRequestAdmission::Busy);
    try {
        theSecond.reserveBody(17 * kMB);
        ADD_FAILURE() << "a body larger than the budget was taken";
    } catch (const oxException& theError) {
        EXPECT_EQ(theError.errorMessage.getText(), "Request is too large to accept.");
    }
    theFirst.endRequest();
    EXPECT_EQ(theBudget->getInUse(), 0u);
    theSecond.reserveBody(7 * kMB);
    EXPECT_EQ(theBudget->getInUse(), 7 * kMB);

    // A stranger's body fits the part of its address; a larger one asks who sent it.
    xmlRequestAdmission theThird(theBudget, 64 * kMB);
    Asked theStranger;
    theThird.admitBody(head(0, true), 20 * kMB, theStranger.client());
    EXPECT_EQ(theStranger.count, 1);
    theThird.reserveBody(65536);
    EXPECT_EQ(theBudget->getStrangersInUse(), 65536u);
    EXPECT_EQ(theBudget->getHeldBy(kAddress), 65536u);
    EXPECT_THROW(theThird.reserveBody(5 * kMB), oxException);
    EXPECT_EQ(theStranger.count, 1);  // asked once a request
}

TEST(xmlRequestAdmission, AKnownClientsSmallBodyFindsRoomWhenStrangersHaveSpentItsAddresssPart) {
    auto theBudget = std::make_shared<xmlRequestBudget>(16 * kMB);
    xmlRequestBudget::Charge theStrangers = theBudget->open(kAddress);
    ASSERT_EQ(theStrangers.raiseTo(theBudget->getAddressShare()), xmlRequestBudget::Outcome::taken);
    // A body no larger than a stranger's does not ask who sent it, until the strangers'
    // part of its address has no room for it.
    xmlRequestAdmission theAdmission(theBudget, 64 * kMB);
    Asked theKnown{"s"};
    EXPECT_EQ(theAdmission.admitBody(head(1000), 20 * kMB, theKnown.client()), 20 * kMB);
    EXPECT_EQ(theKnown.count, 0);
    theAdmission.reserveBody(1001);
    EXPECT_EQ(theKnown.count, 1);
    EXPECT_EQ(theBudget->getHeldBy("s"), 1001u);
    EXPECT_EQ(theBudget->getHeldBy(kAddress), theBudget->getAddressShare());
    // A stranger's gets the busy answer; one of another address has room.
    Asked theStranger;
    theAdmission.admitBody(head(1000), 20 * kMB, theStranger.client());
    EXPECT_THROW(theAdmission.reserveBody(1001), xmlRequestAdmission::Busy);
    EXPECT_EQ(theStranger.count, 1);
    theStranger.address = oxIPv6(198, 51, 100, 8);
    theAdmission.admitBody(head(1000), 20 * kMB, theStranger.client());
    EXPECT_NO_THROW(theAdmission.reserveBody(1001));
}

TEST(xmlRequestAdmission, ATreeBeyondItsLimitIsTooLargeBeforeItIsBuilt) {
    auto theBudget = std::make_shared<xmlRequestBudget>(512 * kMB);
    xmlRequestAdmission theAdmission(theBudget, 64 * kMB);
    Asked theKnown{"s"};
    const std::string theOnes = ones(10 * kMB);
    theAdmission.admitBody(head(static_cast<uint32_t>(theOnes.size())), kContentLimit, theKnown.client());
    theAdmission.reserveBody(theOnes.size() + 1);
    EXPECT_EQ(admit(theAdmission, theOnes), Verdict::tooLarge);
    EXPECT_EQ(theAdmission.getCharged(), theOnes.size() + 1);  // the tree's memory was never taken
    // A tree beyond the request's limit is refused though the budget would have room for it.
    const std::string theFewerOnes = ones(kMB);  // some 270 MB of tree
    EXPECT_EQ(admit(theAdmission, theFewerOnes), Verdict::tooLarge);
    EXPECT_EQ(theAdmission.getCharged(), theOnes.size() + 1);

    // One element with more attributes than the cap, in XML and in JSON.
    std::string theXML = "<params><a";
    for (int i = 0; i < 65; ++i) theXML += " b" + std::to_string(i) + "=\"\"";
    EXPECT_EQ(admit(theAdmission, theXML + "/></params>", xmlRequest::formRESTXML), Verdict::tooLarge);
    std::string theJSON = "{\"a\":{\"@m\":\"\"";
    for (int i = 0; i < 64; ++i) theJSON += ",\"@m" + std::to_string(i) + "\":\"\"";
    EXPECT_EQ(admit(theAdmission, theJSON + "}}", xmlRequest::formRESTJSON), Verdict::tooLarge);

    // Within the limits: the tree is charged beside the body.
    const std::string theSmall = ones(1000);
    EXPECT_EQ(admit(theAdmission, theSmall), Verdict::admitted);
    EXPECT_GT(theAdmission.getCharged(), theOnes.size() + 1 + 400 * oxXMLShape::kElementBytes);
    theAdmission.endRequest();
    EXPECT_EQ(theBudget->getInUse(), 0u);
    EXPECT_EQ(admit(theAdmission, "  "), Verdict::admitted);
    EXPECT_EQ(theAdmission.getCharged(), 0u);
}

// A login, a pre-login request or any other that brings nothing but its body builds what a
// login needs; a stranger's command with Basic credentials, which logs in with them, a
// stranger's tree; a known client's what the settings allow. Only a tree larger than a
// login's asks who sent it.
TEST(xmlRequestAdmission, TheTreeOfARequestIsAsLargeAsItsClientMayBuild) {
    const std::string theLogin =
        "{\"jsonrpc\":\"2.0\",\"method\":\"login\",\"params\":{\"loginName\":\"demo\",\"password\":\"demo\"},\"id\":1}";
    const std::string thePadded = ones(8192);  // a login padded to 8 KB: some 2 MB of tree
    const std::string theCommand = ones(300);  // some 100 KB of tree
    const std::string theLarge = ones(20000);  // some 4.8 MB of tree
    const struct {
        const char* who;
        std::string session;
        bool credentials;
        std::vector<Verdict> verdicts;  // of the login, the padded one, the command and the large one
    } kRows[] = {
        {"a stranger",
         "",
         false,
         {Verdict::admitted, Verdict::strangerTooLarge, Verdict::strangerTooLarge, Verdict::strangerTooLarge}},
        {"a stranger with Basic credentials",
         "",
         true,
         {Verdict::admitted, Verdict::tooLarge, Verdict::admitted, Verdict::tooLarge}},
        {"a known client", "s", false, {Verdict::admitted, Verdict::admitted, Verdict::admitted, Verdict::admitted}},
    };
    for (const auto& theRow : kRows) {
        xmlRequestAdmission theAdmission(std::make_shared<xmlRequestBudget>(512 * kMB), 64 * kMB);
        Asked theClient{theRow.session};
        theClient.credentials = theRow.credentials;
        size_t theIndex = 0;
        for (const std::string* theBody : {&theLogin, &thePadded, &theCommand, &theLarge}) {
            theAdmission.admitBody(head(static_cast<uint32_t>(theBody->size())), kContentLimit, theClient.client());
            EXPECT_EQ(admit(theAdmission, *theBody), theRow.verdicts[theIndex]) << theRow.who << ", body " << theIndex;
            if (theIndex == 0) {
                EXPECT_EQ(theClient.count, 0) << theRow.who;
            }
            ++theIndex;
        }
    }
}

TEST(xmlRequestAdmission, AFormsOwnCopiesAreCharged) {
    auto theBudget = std::make_shared<xmlRequestBudget>(512 * kMB);
    xmlRequestAdmission theAdmission(theBudget, 64 * kMB);
    Asked theKnown{"s"};
    std::string theItems;
    for (int i = 0; i < 1000; ++i) theItems += "<item>" + std::to_string(i) + "</item>";
    const std::string theBody = "<params>" + theItems + "</params>";
    auto chargeOf = [&](const std::string& inBody, int inForm) {
        theAdmission.admitBody(head(0), kContentLimit, theKnown.client());
        EXPECT_EQ(admit(theAdmission, inBody, inForm), Verdict::admitted);
        return theAdmission.getCharged();
    };
    // A REST XML body is parsed, then copied into the request.
    EXPECT_EQ(chargeOf(theBody, xmlRequest::formRESTXML), 2 * chargeOf(theBody, xmlRequest::formSOAP));
    // SOAP multi-references are charged for the copies they make, not before.
    const std::string theReferences =
        "<Envelope><Body><cmd><a href=\"#1\"/></cmd><m id=\"1\">" + theItems + "</m></Body></Envelope>";
    EXPECT_EQ(chargeOf(theReferences, xmlRequest::formSOAP), oxXMLShape::ofXML(theReferences.c_str(), {}).treeBytes());
}

// The copies that resolving multi-references makes are charged as they are made and stop
// at the request's tree limit, whatever blanks stand before "href": the measurement never
// sees them. (The body is padded so that the copies that its size allows reach
// beyond that limit.)
TEST(xmlRequestAdmission, MultiReferenceCopiesAreChargedAsTheyAreMadeAndStopAtTheTreeLimit) {
    const uint64_t kMaxTree = 1 * kMB;
    // Every level references the next twice: 2^20 copies of the leaf, unless stopped.
    auto bomb = [&](const std::string& inSeparator, bool inKnownClient) {
        const uint64_t theLimit = inKnownClient ? kMaxTree : xmlRequestAdmission::kLoginTreeSize;
        std::string theText = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><Cmd><!--" +
                              std::string(theLimit / xmlSessionManager::kCopyBytesPerByte, 'p') + "--><r q=\"0\"" +
                              inSeparator + "href=\"#l0\"/>";
        for (int i = 0; i < 20; ++i) {
            const std::string theNext = "#l" + std::to_string(i + 1);
            theText += "<m id=\"l" + std::to_string(i) + "\"><a q=\"1\"" + inSeparator + "href=\"" + theNext +
                       "\"/><b q=\"1\"" + inSeparator + "href='" + theNext + "'/></m>";
        }
        return theText + "<m id=\"l20\"><leaf>x</leaf></m></Cmd></s:Body></s:Envelope>";
    };
    for (const std::string theSeparator : {" ", "\n", "\r\n\t"}) {
        SCOPED_TRACE("separator of " + std::to_string(theSeparator.size()) + " characters, first " +
                     std::to_string(theSeparator.empty() ? 0 : theSeparator[0]));
        for (const bool theKnownClient : {true, false}) {
            auto theBudget = std::make_shared<xmlRequestBudget>(512 * kMB);
            xmlRequestAdmission theAdmission(theBudget, kMaxTree);
            Asked theClient{theKnownClient ? "s" : ""};
            const std::string theBody = bomb(theSeparator, theKnownClient);
            theAdmission.admitBody(head(static_cast<uint32_t>(theBody.size())), kContentLimit, theClient.client());
            theAdmission.reserveBody(theBody.size() + 1);
            ASSERT_EQ(admit(theAdmission, theBody, xmlRequest::formSOAP), Verdict::admitted);
            EXPECT_EQ(parsed(theBody, theAdmission), Parse::tooLarge);
            // What was charged stayed within the request's limit: a known client's, or what
            // a login needs.
            const uint64_t theLimit = theKnownClient ? kMaxTree : xmlRequestAdmission::kLoginTreeSize;
            EXPECT_LE(theAdmission.getCharged(), theBody.size() + 1 + theLimit);
            EXPECT_GT(theAdmission.getCharged(), theBody.size() + 1 + theLimit / 2);
            EXPECT_EQ(theBudget->getInUse(), theAdmission.getCharged());
        }
    }
}

// The honest request of a few hundred bytes with one multi-reference passes, from a
// stranger too, and is charged for its one copy; one whose copies find no room in the
// budget is busy.
TEST(xmlRequestAdmission, AFewCopiesPassAndABudgetWithoutRoomForThemIsBusy) {
    const std::string theBody =
        "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body>"
        "<ns:AddDNSZone xmlns:ns=\"urn:x\"><name>example.</name><text href=\"#id1\"/></ns:AddDNSZone>"
        "<multiRef id=\"id1\">a comment</multiRef></soapenv:Body></soapenv:Envelope>";
    auto theBudget = std::make_shared<xmlRequestBudget>(16 * kMB);
    xmlRequestAdmission theAdmission(theBudget, 64 * kMB);
    Asked theStranger;
    theAdmission.admitBody(head(static_cast<uint32_t>(theBody.size())), kContentLimit, theStranger.client());
    ASSERT_EQ(admit(theAdmission, theBody, xmlRequest::formSOAP), Verdict::admitted);
    const uint64_t theMeasured = theAdmission.getCharged();
    EXPECT_EQ(parsed(theBody, theAdmission), Parse::done);
    // The reader's own memory (one step for a small body) and the copy.
    EXPECT_EQ(theAdmission.getCharged(),
              theMeasured + xmlBodyReader::kChargeStep + oxXMLShape::kNodeBytes + std::string("a comment").size());
    EXPECT_EQ(theStranger.count, 0);

    // The budget spent meanwhile: what the reading takes is refused as busy.
    theAdmission.admitBody(head(static_cast<uint32_t>(theBody.size())), kContentLimit, theStranger.client());
    ASSERT_EQ(admit(theAdmission, theBody, xmlRequest::formSOAP), Verdict::admitted);
    xmlRequestBudget::Charge theRest = theBudget->open(oxIPv6(192, 0, 2, 9));
    theRest.becomeKnown("another");
    ASSERT_EQ(theRest.raiseTo(theBudget->getLimit() - theBudget->getInUse()), xmlRequestBudget::Outcome::taken);
    EXPECT_EQ(parsed(theBody, theAdmission), Parse::busy);
}

// A session that the body names where the dispatch reads it makes a stranger's request a
// known client's when it lives: its body may be larger than a stranger's and its tree the
// settings' size, and its memory counts toward the session's user. A body over a stranger's size
// that names no live session gets strangerTooLarge.
class xmlRequestAdmissionBodySession : public oxtest::SessionFixture {};

TEST_F(xmlRequestAdmissionBodySession, ASessionNamedInTheBodyMakesTheRequestKnown) {
    const std::string theLive = login("demo", "demo");
    const std::string theComment(70000, 'c');
    auto jsonCall = [&](const std::string& inSession, const std::string& inComment) {
        return "{\"jsonrpc\":\"2.0\",\"method\":\"AddDNSZone\",\"params\":{\"session\":\"" + inSession +
               "\",\"name\":\"z.example.\",\"comment\":\"" + inComment + "\"},\"id\":1}";
    };
    auto soapCall = [&](const std::string& inSession, const std::string& inComment) {
        return "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><n:AddDNSZone "
               "xmlns:n=\"w\"><n:session>" +
               inSession + "</n:session><n:comment>" + inComment + "</n:comment></n:AddDNSZone></s:Body></s:Envelope>";
    };
    const struct {
        const char* what;
        std::string body;
        int form;
        Verdict verdict;
    } kRows[] = {
        {"JSON-RPC, live, 70 KB", jsonCall(theLive, theComment), xmlRequest::formJSONRPC, Verdict::admitted},
        {"SOAP, live, 70 KB", soapCall(theLive, theComment), xmlRequest::formSOAP, Verdict::admitted},
        {"JSON-RPC, live, a tree beyond a login's", jsonCall(theLive, std::string(30000, 'c')), xmlRequest::formJSONRPC,
         Verdict::admitted},
        {"JSON-RPC, gone, 70 KB", jsonCall("x" + theLive, theComment), xmlRequest::formJSONRPC,
         Verdict::strangerTooLarge},
        {"SOAP, none, 70 KB", soapCall("", theComment), xmlRequest::formSOAP, Verdict::strangerTooLarge},
        {"JSON-RPC, gone, a tree beyond a login's", jsonCall("x" + theLive, std::string(30000, 'c')),
         xmlRequest::formJSONRPC, Verdict::strangerTooLarge},
    };
    for (const auto& theRow : kRows) {
        auto theBudget = std::make_shared<xmlRequestBudget>(512 * kMB);
        xmlRequestAdmission theAdmission(theBudget, 64 * kMB,
                                         [this](const std::string& inId) { return itsManager.getSessionUser(inId); });
        Asked theStranger;
        theStranger.sessionInBody = true;
        const uint32_t theLimit = theAdmission.admitBody(head(static_cast<uint32_t>(theRow.body.size())), kContentLimit,
                                                         theStranger.client());
        EXPECT_GE(theLimit, theRow.body.size()) << theRow.what;
        theAdmission.reserveBody(theRow.body.size() + 1);
        EXPECT_EQ(admit(theAdmission, theRow.body, theRow.form), theRow.verdict) << theRow.what;
        if (theRow.verdict == Verdict::admitted) {
            EXPECT_EQ(theBudget->getHeldBy(itsManager.getSessionUser(theLive)), theAdmission.getCharged())
                << theRow.what;
            EXPECT_EQ(theBudget->getStrangersInUse(), 0u) << theRow.what;
        }
    }
}

// The requests of one user share its part of the budget, whichever of its sessions they
// run under, named by the head or by the body (the user: the login name ignoring case at its
// central server, whether its sessions came with Basic credentials or a login): its only
// request may take more than the part, and then a second one finds the part spent, while
// another user's has room.
class xmlRequestAdmissionUserShare : public oxtest::SessionFixture {};

TEST_F(xmlRequestAdmissionUserShare, TheSessionsOfOneUserShareItsPart) {
    const std::string theFirst = login("demo", "demo");
    const std::string theSecond = login("DEMO", "demo");
    const std::string theLoggedIn = login("Demo", "demo", "", xmlSession::none);
    const std::string theOther = login("admin", "admin-secret");
    auto theBudget = std::make_shared<xmlRequestBudget>(16 * kMB);  // a user's part: 2 MB
    auto admission = [&] {
        return std::make_unique<xmlRequestAdmission>(
            theBudget, 64 * kMB, [this](const std::string& inId) { return itsManager.getSessionUser(inId); });
    };
    auto theLarge = admission();
    Asked theFirstHead{theFirst};
    theLarge->admitBody(head(3 * kMB), kContentLimit, theFirstHead.client());
    ASSERT_NO_THROW(theLarge->reserveBody(3 * kMB));
    EXPECT_EQ(theBudget->getHeldBy(itsManager.getSessionUser(theSecond)), 3 * kMB);

    auto theByHead = admission();
    Asked theSecondHead{theSecond};
    theByHead->admitBody(head(kMB), kContentLimit, theSecondHead.client());
    EXPECT_THROW(theByHead->reserveBody(kMB), xmlRequestAdmission::Busy);

    auto theByLogin = admission();
    Asked theLoginHead{theLoggedIn};
    theByLogin->admitBody(head(kMB), kContentLimit, theLoginHead.client());
    EXPECT_THROW(theByLogin->reserveBody(kMB), xmlRequestAdmission::Busy);

    auto theByBody = admission();
    Asked theStranger;
    theStranger.sessionInBody = true;
    const std::string theBody = "{\"jsonrpc\":\"2.0\",\"method\":\"AddDNSZone\",\"params\":{\"session\":\"" +
                                theSecond + "\",\"comment\":\"" + std::string(70000, 'c') + "\"},\"id\":1}";
    theByBody->admitBody(head(static_cast<uint32_t>(theBody.size())), kContentLimit, theStranger.client());
    theByBody->reserveBody(theBody.size() + 1);
    EXPECT_EQ(admit(*theByBody, theBody), Verdict::busy);

    auto theOtherUser = admission();
    Asked theOtherHead{theOther};
    theOtherUser->admitBody(head(kMB), kContentLimit, theOtherHead.client());
    EXPECT_NO_THROW(theOtherUser->reserveBody(kMB));
    EXPECT_EQ(theBudget->getHeldBy(itsManager.getSessionUser(theOther)), kMB);
}

TEST(xmlRequestAdmission, ABudgetWithoutRoomAnswersBusy) {
    auto theBudget = std::make_shared<xmlRequestBudget>(16 * kMB);
    xmlRequestBudget::Charge theHeld = theBudget->open(kAddress);
    theHeld.becomeKnown("another");
    ASSERT_EQ(theHeld.raiseTo(15 * kMB), xmlRequestBudget::Outcome::taken);
    xmlRequestAdmission theAdmission(theBudget, 16 * kMB);
    Asked theKnown{"s"};
    const std::string theBody = ones(20000);
    theAdmission.admitBody(head(static_cast<uint32_t>(theBody.size())), kContentLimit, theKnown.client());
    theAdmission.reserveBody(theBody.size() + 1);
    EXPECT_EQ(admit(theAdmission, theBody), Verdict::busy);
    theHeld.release();
    EXPECT_EQ(admit(theAdmission, theBody), Verdict::admitted);
}

TEST(xmlRequestAdmission, AMeasurementWhoseClientLeftIsAbandoned) {
    xmlRequestAdmission theAdmission(nullptr, 4096 * kMB);
    Asked theKnown{"s"};
    theAdmission.admitBody(head(0, true), kContentLimit, theKnown.client());
    std::string theBody = "{\"a\":[\"x\"";
    while (theBody.size() < 3 * oxXMLShape::kProbeInterval) theBody += ",\"xxxxxxxxxxxxxxxxxxxxxxxxxx\"";
    theBody += "]}";
    int theAsked = 0;
    EXPECT_EQ(theAdmission.admitTree(theBody.c_str(), xmlRequest::formJSONRPC, [&] { return ++theAsked == 2; }),
              Verdict::clientGone);
    EXPECT_EQ(theAsked, 2);
    EXPECT_EQ(theAdmission.admitTree(theBody.c_str(), xmlRequest::formJSONRPC, [] { return false; }),
              Verdict::admitted);
}

}  // namespace
