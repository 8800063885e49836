/*
 * Admits a request's body and its parsed tree against a shared byte budget and a tree cap.
 * admitBody ends any earlier request, opens a charge and picks the body limit. reserveBody raises
 * the charge as body bytes come. admitTree measures the body's tree before it is parsed and
 * charges the body plus that tree, and endRequest releases everything. Whether the sender is known
 * is asked through the question given to admitBody, lazily and at most once per request, only
 * where a stranger's limit or charge is at stake.
 */
#include "xmlRequestAdmission.h"

#include <utility>

#include "messages/oxErrorCodes.h"
#include "messages/oxErrorMessage.h"
#include "util/oxXMLShape.h"
#include "util/oxXMLUtil.h"
#include "xmlRequest.h"
#include "xmlSessionManager.h"

namespace {

using Outcome = xmlRequestBudget::Outcome;

uint64_t saturatingProduct(uint64_t inA, uint64_t inB) {
    uint64_t theProduct = 0;
    // Overflow saturates at UINT64_MAX, so an oversized product compares above every cap instead
    // of wrapping to a small number.
    return __builtin_mul_overflow(inA, inB, &theProduct) ? UINT64_MAX : theProduct;
}

// Tests inA against UINT64_MAX - inB so the overflow check itself cannot overflow.
uint64_t saturatingSum(uint64_t inA, uint64_t inB) { return inA > UINT64_MAX - inB ? UINT64_MAX : inA + inB; }

// What resolving the multi-references of a SOAP request may add to its tree: copies of its
// nodes, each at most an element with the most attributes and a text of the longest.
uint64_t multiRefCopies(const oxXMLShape& inShape) {
    // A tree without references gets no copies.
    if (inShape.references() == 0) return 0;
    const uint64_t theCopies =
        saturatingSum(saturatingProduct(inShape.elements(), xmlSessionManager::kMultiRefCopiesPerElement),
                      xmlSessionManager::kMultiRefExtraCopies);
    const uint64_t theLargestCopy =
        oxXMLShape::kElementBytes + inShape.mostAttributes() * oxXMLShape::kAttributeBytes + oxXMLShape::kNodeBytes +
        saturatingProduct(inShape.longestText(), oxXMLShape::kXMLBytesPerByte);
    return saturatingProduct(theCopies, theLargestCopy);
}

bool isLeadingSpace(char inChar) { return inChar == '\t' || inChar == '\n' || inChar == '\r' || inChar == ' '; }

}  // namespace

xmlRequestAdmission::Busy::Busy() : oxException(oxErr_resFull, kBusyText) {}

xmlRequestAdmission::xmlRequestAdmission(std::shared_ptr<xmlRequestBudget> inBudget, uint64_t inMaxTree)
    : itsBudget(std::move(inBudget)), itsMaxTree(inMaxTree) {}

uint32_t xmlRequestAdmission::admitBody(const oxHTTPMessage& inHead, uint32_t inLimit, Question inKnown) {
    // Ending first keeps the charge and known-answer of a previous request on the connection from
    // carrying over.
    endRequest();
    itsKnownQuestion = std::move(inKnown);
    if (itsBudget) itsCharge = itsBudget->open(true);
    // Only a body that may be larger than a stranger's asks who sent it.
    if (!mayExceedStrangers(inHead, inLimit) || isKnown()) return inLimit;
    return kStrangerContentSize;
}

void xmlRequestAdmission::reserveBody(uint64_t inBytes) {
    switch (chargeTo(inBytes)) {
    case Outcome::taken:
        return;
    case Outcome::busy:
        itsBudget->noteRefusal(xmlRequestBudget::Refusal::busy);
        // A busy budget may free room later, so Busy is thrown. A charge the budget reports as
        // never fitting is refused as too large.
        throw Busy();
    case Outcome::neverFits:
        itsBudget->noteRefusal(xmlRequestBudget::Refusal::tooLarge);
        throw oxException(oxErr_noError, oxHTTP::kContentTooLargeText);
    }
}

xmlRequestAdmission::Verdict xmlRequestAdmission::admitTree(const char* inBody, bool inREST, const Question& inGone) {
    const char* theText = inBody ? inBody : "";
    while (isLeadingSpace(*theText)) ++theText;
    // A body that is empty or only whitespace builds no tree and is admitted at no cost.
    if (*theText == '\0') return Verdict::admitted;
    // The forms as the request dispatch tells them apart: a JSON body opens an object.
    const bool theJSON = *theText == '{';
    // A REST XML body is built twice, so each build gets half the cap and the measured bytes are
    // doubled. With a cap of 8 MB, the shape is limited to 4 MB, and a measured 3 MB counts as 6
    // MB.
    const uint64_t theBuilds = inREST && !theJSON ? 2 : 1;  // a REST XML body is parsed, then copied

    oxXMLShape::Limits theLimits;
    theLimits.attributesPerElement = oxXMLUtil::kMaxAttributes;
    theLimits.treeBytes = itsMaxTree / theBuilds;
    theLimits.gone = inGone;
    // Notes the reason in the budget when there is one, then returns the verdict.
    auto refuse = [&](xmlRequestBudget::Refusal inRefusal, Verdict inVerdict) {
        if (itsBudget) itsBudget->noteRefusal(inRefusal);
        return inVerdict;
    };
    const oxXMLShape theShape = theJSON ? oxXMLShape::ofJSON(theText, theLimits) : oxXMLShape::ofXML(theText, theLimits);
    switch (theShape.verdict()) {
    case oxXMLShape::Verdict::abandoned:
        return refuse(xmlRequestBudget::Refusal::abandoned, Verdict::clientGone);
    case oxXMLShape::Verdict::tooLarge:
    case oxXMLShape::Verdict::tooManyAttributes:
        return refuse(xmlRequestBudget::Refusal::tooLarge, Verdict::tooLarge);
    default:
        // Too deep a text goes on to the parse, which refuses it in the request's form.
        break;
    }
    // Only a SOAP XML body (neither REST nor JSON) adds room for multi-reference copies.
    const uint64_t theTree = saturatingSum(saturatingProduct(theShape.treeBytes(), theBuilds),
                                           !inREST && !theJSON ? multiRefCopies(theShape) : 0);
    if (theTree > itsMaxTree) return refuse(xmlRequestBudget::Refusal::tooLarge, Verdict::tooLarge);
    // The known question is asked here only when the tree exceeds a stranger's size.
    if (theTree > kStrangerTreeSize && !isKnown())
        return refuse(xmlRequestBudget::Refusal::tooLarge, Verdict::strangerTooLarge);
    // The charge is raised to the body's bytes plus the tree, so the tree adds to the body's
    // reservation instead of replacing it.
    switch (chargeTo(saturatingSum(itsCharge.bytes(), theTree))) {
    case Outcome::taken:
        return Verdict::admitted;
    case Outcome::busy:
        return refuse(xmlRequestBudget::Refusal::busy, Verdict::busy);
    case Outcome::neverFits:
        break;
    }
    // A tree the budget reports as never fitting drops out of the switch and is refused as too
    // large.
    return refuse(xmlRequestBudget::Refusal::tooLarge, Verdict::tooLarge);
}

void xmlRequestAdmission::endRequest() {
    itsCharge.release();
    itsKnownQuestion = nullptr;
    itsKnown.reset();
}

xmlRequestBudget::Outcome xmlRequestAdmission::chargeTo(uint64_t inBytes) {
    if (!itsBudget) return Outcome::taken;
    Outcome theOutcome = itsCharge.raiseTo(inBytes);
    // A refused stranger's charge is tried once more only when the sender turns out known. isKnown
    // then switches the charge to the known terms.
    if (theOutcome != Outcome::taken && itsCharge.isStranger() && isKnown()) theOutcome = itsCharge.raiseTo(inBytes);
    return theOutcome;
}

bool xmlRequestAdmission::isKnown() {
    if (!itsKnown) {
        // A null question counts as a stranger. The answer is cached in itsKnown until endRequest.
        itsKnown = itsKnownQuestion && itsKnownQuestion();
        if (*itsKnown) itsCharge.becomeKnown();
    }
    return *itsKnown;
}

bool xmlRequestAdmission::mayExceedStrangers(const oxHTTPMessage& inHead, uint32_t inLimit) {
    return inLimit > kStrangerContentSize && (inHead.chunked || inHead.contentLength > kStrangerContentSize);
}

void xmlRequestAdmission::writeBusyAnswer(const char* inBody, bool inSOAPRoute, const std::string& inRestPath,
                                          int inResponseFormat, int inHttpMethod, std::string& outAnswer) {
    outAnswer = xmlRequest::writeRefusal(inBody, inSOAPRoute, inRestPath, inResponseFormat, inHttpMethod,
                                         oxErrorMessage(oxErr_resFull, kBusyText));
}
