// What one request may cost before its body is read and before its tree is built: a
// stranger's body limit, the charges of body and tree against the budget, the trees that
// are too large, the measurement that its client left, and the busy answer in each form.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "messages/oxErrorCodes.h"
#include "oxHTTPTestSupport.h"
#include "util/oxXMLShape.h"
#include "xmlConnection.h"
#include "xmlRequestAdmission.h"

namespace {

using Verdict = xmlRequestAdmission::Verdict;
// One mebibyte, 1048576 bytes. Budgets, body limits and tree sizes below are written in these
// units, so 16 * kMB is 16777216 bytes.
constexpr uint64_t kMB = 1024 * 1024;

// Only the head reaches admitBody, so a test's body size is just this announced Content-Length. A
// chunked head carries length 0 here because a body in chunks announces none.
oxHTTPMessage head(uint32_t inLength, bool inChunked = false) {
    oxHTTPMessage theHead = oxhttptest::request(httpPost, "/json");
    theHead.contentLength = inLength;
    theHead.chunked = inChunked;
    return theHead;
}

// Builds a JSON-RPC request whose params array gets one more element for each two bytes of ",1"
// until the text reaches inBytes. Larger sizes therefore give proportionally larger trees. The
// closing "]},\"id\":1}" makes the result about 10 bytes longer than inBytes.
std::string ones(size_t inBytes) {
    std::string theText = "{\"jsonrpc\":\"2.0\",\"method\":\"x\",\"params\":{\"a\":[1";
    while (theText.size() < inBytes) theText += ",1";
    return theText + "]},\"id\":1}";
}

// A question that counts how often it was asked.
struct Asked {
    // What every question made by question() returns. The tests set it true to stand for a known
    // sender.
    bool answer = false;
    int count = 0;
    // The lambda captures this, so the Asked must outlive each question it hands out. Each call
    // bumps count, which lets a test check whether admission asked at all and how often.
    xmlRequestAdmission::Question question() {
        return [this] {
            ++count;
            return answer;
        };
    }
};

TEST(xmlRequestAdmission, AStrangersBodyIsLimitedAndOnlyALargerOneAsksWhoSentIt) {
    xmlRequestAdmission theAdmission(nullptr, 64 * kMB);
    // This is 30 * kMB. Announcements of at most 65536 bytes get this whole limit without any
    // question, as the first two expectations show.
    const uint32_t kLimit = 31457280;
    Asked theKnown;
    EXPECT_EQ(theAdmission.admitBody(head(65536), kLimit, theKnown.question()), kLimit);
    EXPECT_EQ(theAdmission.admitBody(head(0), kLimit, theKnown.question()), kLimit);
    EXPECT_EQ(theKnown.count, 0);
    // One byte past 65536, or a chunked body whose length is unknown, makes admission ask. The
    // answer false cuts the limit to 65536.
    EXPECT_EQ(theAdmission.admitBody(head(65537), kLimit, theKnown.question()), 65536u);
    EXPECT_EQ(theAdmission.admitBody(head(0, true), kLimit, theKnown.question()), 65536u);
    EXPECT_EQ(theKnown.count, 2);
    theKnown.answer = true;
    // With the answer true, a 10 MB announcement gets the full limit.
    EXPECT_EQ(theAdmission.admitBody(head(10 * kMB), kLimit, theKnown.question()), kLimit);
    EXPECT_EQ(theAdmission.admitBody(head(0, true), 1000, theKnown.question()), 1000u);  // below a stranger's
    // Only three announcements asked: the 65537-byte one, the first chunked one and the 10 MB one.
    EXPECT_EQ(theKnown.count, 3);
}

TEST(xmlRequestAdmission, ABodyIsChargedBeforeItIsRead) {
    // One 16 MB budget is shared by both admissions, so what theFirst holds limits theSecond.
    auto theBudget = std::make_shared<xmlRequestBudget>(16 * kMB);
    xmlRequestAdmission theFirst(theBudget, 64 * kMB);
    xmlRequestAdmission theSecond(theBudget, 64 * kMB);
    Asked theKnown{true};
    theFirst.admitBody(head(10 * kMB), 20 * kMB, theKnown.question());
    theFirst.reserveBody(10 * kMB + 1);
    EXPECT_EQ(theBudget->getInUse(), 10 * kMB + 1);
    theSecond.admitBody(head(7 * kMB), 20 * kMB, theKnown.question());
    // Adding 7 MB to the 10 MB + 1 already held passes 16 MB, but an empty budget could take it,
    // so the answer is busy.
    EXPECT_THROW(theSecond.reserveBody(7 * kMB), xmlRequestAdmission::Busy);
    try {
        // 17 MB is more than the whole 16 MB budget, so it can never fit. The test expects the
        // too-large message rather than busy.
        theSecond.reserveBody(17 * kMB);
        ADD_FAILURE() << "a body larger than the budget was taken";
    } catch (const oxException& theError) {
        EXPECT_EQ(theError.errorMessage.getText(), "Request is too large to accept.");
    }
    // endRequest gives back all of theFirst's charge, so the budget falls to 0 and theSecond's 7
    // MB now fits.
    theFirst.endRequest();
    EXPECT_EQ(theBudget->getInUse(), 0u);
    theSecond.reserveBody(7 * kMB);
    EXPECT_EQ(theBudget->getInUse(), 7 * kMB);

    // A stranger's body fits the strangers' share; a larger one asks who sent it.
    xmlRequestAdmission theThird(theBudget, 64 * kMB);
    Asked theStranger;
    // The chunked body asks its question once, here. The stranger's answer leaves it a stranger's
    // limit.
    theThird.admitBody(head(0, true), 20 * kMB, theStranger.question());
    EXPECT_EQ(theStranger.count, 1);
    theThird.reserveBody(65536);
    EXPECT_EQ(theBudget->getStrangersInUse(), 65536u);
    // 5 MB is more than this stranger's request may take, so it throws. The count stays 1, which
    // shows no second question was asked.
    EXPECT_THROW(theThird.reserveBody(5 * kMB), oxException);
    EXPECT_EQ(theStranger.count, 1);  // asked once a request
}

TEST(xmlRequestAdmission, AKnownClientsSmallBodyFindsRoomWhenStrangersHaveSpentTheirShare) {
    auto theBudget = std::make_shared<xmlRequestBudget>(16 * kMB);
    xmlRequestBudget::Charge theStrangers = theBudget->open(true);
    // This fills the strangers' whole share, a quarter of the budget (4 MB of 16 MB), from outside
    // the admission under test.
    ASSERT_EQ(theStrangers.raiseTo(theBudget->getStrangerLimit()), xmlRequestBudget::Outcome::taken);
    // A body no larger than a stranger's does not ask who sent it, until the strangers'
    // share has no room for it.
    xmlRequestAdmission theAdmission(theBudget, 64 * kMB);
    Asked theKnown{true};
    // A 1000-byte announcement is within a stranger's size, so it gets the full 20 MB limit
    // without asking.
    EXPECT_EQ(theAdmission.admitBody(head(1000), 20 * kMB, theKnown.question()), 20 * kMB);
    EXPECT_EQ(theKnown.count, 0);
    // The strangers' share has no room for 1001 bytes, so the question is asked only now. The
    // answer true charges the bytes outside that share, as the next two lines show.
    theAdmission.reserveBody(1001);
    EXPECT_EQ(theKnown.count, 1);
    EXPECT_EQ(theBudget->getInUse(), theBudget->getStrangerLimit() + 1001);
    EXPECT_EQ(theBudget->getStrangersInUse(), theBudget->getStrangerLimit());
    // A stranger's gets the busy answer.
    Asked theStranger;
    theAdmission.admitBody(head(1000), 20 * kMB, theStranger.question());
    // The same 1001 bytes from a stranger find the strangers' share full, so the answer is busy.
    EXPECT_THROW(theAdmission.reserveBody(1001), xmlRequestAdmission::Busy);
    EXPECT_EQ(theStranger.count, 1);
}

TEST(xmlRequestAdmission, ATreeBeyondItsLimitIsTooLargeBeforeItIsBuilt) {
    auto theBudget = std::make_shared<xmlRequestBudget>(512 * kMB);
    xmlRequestAdmission theAdmission(theBudget, 64 * kMB);
    Asked theKnown{true};
    // About five million elements. Its tree is far beyond the 64 MB request limit given to the
    // admission.
    const std::string theOnes = ones(10 * kMB);
    theAdmission.admitBody(head(static_cast<uint32_t>(theOnes.size())), 31457280, theKnown.question());
    theAdmission.reserveBody(theOnes.size() + 1);
    EXPECT_EQ(theAdmission.admitTree(theOnes.c_str(), false, nullptr), Verdict::tooLarge);
    EXPECT_EQ(theAdmission.getCharged(), theOnes.size() + 1);  // the tree's memory was never taken
    // A tree beyond the request's limit is refused though the budget would have room for it.
    const std::string theFewerOnes = ones(kMB);  // some 270 MB of tree
    // The 512 MB budget could hold this tree, so the refusal comes from the request's own 64 MB
    // limit.
    EXPECT_EQ(theAdmission.admitTree(theFewerOnes.c_str(), false, nullptr), Verdict::tooLarge);
    EXPECT_EQ(theAdmission.getCharged(), theOnes.size() + 1);

    // One element with more attributes than the cap, in XML and in JSON.
    std::string theXML = "<params><a";
    // The loop gives one element 65 attributes.
    for (int i = 0; i < 65; ++i) theXML += " b" + std::to_string(i) + "=\"\"";
    EXPECT_EQ(theAdmission.admitTree((theXML + "/></params>").c_str(), true, nullptr), Verdict::tooLarge);
    std::string theJSON = "{\"a\":{\"@m\":\"\"";
    // JSON keys starting with "@" stand for attributes here. One first key plus 64 more makes 65,
    // matching the XML case.
    for (int i = 0; i < 64; ++i) theJSON += ",\"@m" + std::to_string(i) + "\":\"\"";
    EXPECT_EQ(theAdmission.admitTree((theJSON + "}}").c_str(), true, nullptr), Verdict::tooLarge);

    // Within the limits: the tree is charged beside the body.
    const std::string theSmall = ones(1000);
    EXPECT_EQ(theAdmission.admitTree(theSmall.c_str(), false, nullptr), Verdict::admitted);
    // ones(1000) gives about 500 elements. Its tree charge comes on top of the body still held, so
    // the total passes body + 400 elements.
    EXPECT_GT(theAdmission.getCharged(), theOnes.size() + 1 + 400 * oxXMLShape::kElementBytes);
    theAdmission.endRequest();
    EXPECT_EQ(theBudget->getInUse(), 0u);
    // A body of whitespace only is admitted with nothing charged, after endRequest has given back
    // everything.
    EXPECT_EQ(theAdmission.admitTree("  ", false, nullptr), Verdict::admitted);
    EXPECT_EQ(theAdmission.getCharged(), 0u);
}

TEST(xmlRequestAdmission, AStrangersTreeIsSmallerThanAKnownClients) {
    xmlRequestAdmission theAdmission(std::make_shared<xmlRequestBudget>(512 * kMB), 64 * kMB);
    const std::string theOnes = ones(20000);  // about 4.8 MB of tree
    Asked theStranger;
    theAdmission.admitBody(head(static_cast<uint32_t>(theOnes.size())), 31457280, theStranger.question());
    // A small tree does not ask who sent it, even with the stranger's question.
    EXPECT_EQ(theAdmission.admitTree(ones(1000).c_str(), false, nullptr), Verdict::admitted);
    EXPECT_EQ(theStranger.count, 0);
    // The 4.8 MB tree is within the 64 MB request limit but too large for a stranger. Only this
    // tree makes admission ask, once.
    EXPECT_EQ(theAdmission.admitTree(theOnes.c_str(), false, nullptr), Verdict::strangerTooLarge);
    EXPECT_EQ(theStranger.count, 1);
    Asked theKnown{true};
    // Admitting the body again with a known client's question lets the same tree through.
    theAdmission.admitBody(head(static_cast<uint32_t>(theOnes.size())), 31457280, theKnown.question());
    EXPECT_EQ(theAdmission.admitTree(theOnes.c_str(), false, nullptr), Verdict::admitted);
}

TEST(xmlRequestAdmission, TheCopiesThatAFormMakesAreCharged) {
    auto theBudget = std::make_shared<xmlRequestBudget>(512 * kMB);
    xmlRequestAdmission theAdmission(theBudget, 64 * kMB);
    Asked theKnown{true};
    std::string theItems;
    for (int i = 0; i < 1000; ++i) theItems += "<item>" + std::to_string(i) + "</item>";
    const std::string theBody = "<params>" + theItems + "</params>";
    // Each measurement begins with admitBody. The equalities below rely on getCharged then holding
    // only that one tree's charge.
    auto chargeOf = [&](const std::string& inBody, bool inREST) {
        theAdmission.admitBody(head(0), 31457280, theKnown.question());
        EXPECT_EQ(theAdmission.admitTree(inBody.c_str(), inREST, nullptr), Verdict::admitted);
        return theAdmission.getCharged();
    };
    // A REST XML body is parsed, then copied into the request.
    EXPECT_EQ(chargeOf(theBody, true), 2 * chargeOf(theBody, false));
    // SOAP multi-references copy nodes into every href: up to 16 per element and 4096 more.
    const std::string theReferences = "<Envelope><Body><cmd><a href=\"#1\"/></cmd><m id=\"1\">" + theItems +
                                      "</m></Body></Envelope>";
    const oxXMLShape theShape = oxXMLShape::ofXML(theReferences.c_str(), {});
    // Each element may be copied into up to 16 hrefs, plus 4096 copies more.
    const uint64_t theCopies = theShape.elements() * 16 + 4096;
    EXPECT_GE(chargeOf(theReferences, false), theShape.treeBytes() + theCopies * oxXMLShape::kElementBytes);
    EXPECT_EQ(chargeOf(theReferences, true), 2 * theShape.treeBytes());  // REST resolves none
    // A text that copies would repeat is charged as often as it may be copied.
    const std::string theLongText = "<Envelope><Body><cmd><a href=\"#1\"/></cmd><m id=\"1\">" +
                                    std::string(100000, 'x') + "</m></Body></Envelope>";
    theAdmission.admitBody(head(0), 31457280, theKnown.question());
    // By the count above, five elements allow 5 * 16 + 4096 = 4176 copies. At 100000 bytes each
    // that is about 418 MB, far past the 64 MB request limit.
    EXPECT_EQ(theAdmission.admitTree(theLongText.c_str(), false, nullptr), Verdict::tooLarge);
}

TEST(xmlRequestAdmission, ABudgetWithoutRoomAnswersBusy) {
    auto theBudget = std::make_shared<xmlRequestBudget>(16 * kMB);
    xmlRequestBudget::Charge theHeld = theBudget->open(false);
    // 15 of the budget's 16 MB are held elsewhere, which leaves about 1 MB for this request.
    ASSERT_EQ(theHeld.raiseTo(15 * kMB), xmlRequestBudget::Outcome::taken);
    xmlRequestAdmission theAdmission(theBudget, 16 * kMB);
    Asked theKnown{true};
    const std::string theBody = ones(20000);
    theAdmission.admitBody(head(static_cast<uint32_t>(theBody.size())), 31457280, theKnown.question());
    // The body of about 20000 bytes fits in the megabyte left.
    theAdmission.reserveBody(theBody.size() + 1);
    // The tree of about 4.8 MB does not fit in what is left, yet it is within the request limit,
    // so the verdict is busy rather than too large.
    EXPECT_EQ(theAdmission.admitTree(theBody.c_str(), false, nullptr), Verdict::busy);
    theHeld.release();
    // Once the other charge is released, the same tree fits.
    EXPECT_EQ(theAdmission.admitTree(theBody.c_str(), false, nullptr), Verdict::admitted);
}

TEST(xmlRequestAdmission, AMeasurementWhoseClientLeftIsAbandoned) {
    // No budget is given and the limit is huge, so only the client check can stop this
    // measurement.
    xmlRequestAdmission theAdmission(nullptr, 4096 * kMB);
    Asked theKnown{true};
    theAdmission.admitBody(head(0, true), 31457280, theKnown.question());
    std::string theBody = "{\"a\":[\"x\"";
    while (theBody.size() < 3 * oxXMLShape::kProbeInterval) theBody += ",\"xxxxxxxxxxxxxxxxxxxxxxxxxx\"";
    theBody += "]}";
    int theAsked = 0;
    // The check reports the client gone on its second call. The measurement stops there, after
    // exactly two calls.
    EXPECT_EQ(theAdmission.admitTree(theBody.c_str(), false, [&] { return ++theAsked == 2; }), Verdict::clientGone);
    EXPECT_EQ(theAsked, 2);
    // A check that always answers false lets the same body be admitted.
    EXPECT_EQ(theAdmission.admitTree(theBody.c_str(), false, [] { return false; }), Verdict::admitted);
}

TEST(xmlRequestAdmission, TheBusyAnswerHasTheRequestsForm) {
    const std::string kText = "The daemon is busy: the memory for requests is spent. Try again later.";
    auto answer = [](const char* inBody, bool inSOAP, const std::string& inRestPath, int inFormat) {
        std::string theAnswer;
        xmlRequestAdmission::writeBusyAnswer(inBody, inSOAP, inRestPath, inFormat, httpPost, theAnswer);
        return theAnswer;
    };
    // A JSON-RPC error with code 260 and id null. A body that carries its own id still gets null.
    const std::string theJSONRPC = "{\"jsonrpc\":\"2.0\",\"error\":{\"code\":260,\"message\":\"" + kText + "\"},\"id\":null}";
    EXPECT_EQ(answer(nullptr, false, "", formatDefault), theJSONRPC);
    EXPECT_EQ(answer("{\"jsonrpc\":\"2.0\",\"id\":7}", false, "", formatDefault), theJSONRPC);
    // A REST path in the default format gets a plain error object without the JSON-RPC envelope.
    EXPECT_EQ(answer(nullptr, false, "dnsZones", formatDefault), "{\"error\":{\"code\":260,\"message\":\"" + kText + "\"}}");
    // formatXML turns the same REST error into a soap:Body element.
    EXPECT_EQ(answer(nullptr, false, "dnsZones", formatXML),
              "<soap:Body><error><code>260</code><message>" + kText + "</message></error></soap:Body>");
    // The SOAP flag gives a Fault blamed on the client, with the code carried as errorcode.
    const std::string theFault = answer(nullptr, true, "", formatDefault);
    EXPECT_NE(theFault.find("<soap:Fault><faultcode>soap:Client</faultcode><faultstring>" + kText), std::string::npos)
        << theFault;
    EXPECT_NE(theFault.find("<errorcode>260</errorcode>"), std::string::npos) << theFault;
    // A body that was read decides the form as request dispatch would.
    EXPECT_NE(answer("<x/>", false, "", formatDefault).find("<soap:Fault>"), std::string::npos);
}

}  // namespace
