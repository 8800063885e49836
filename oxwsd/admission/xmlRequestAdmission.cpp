#include "admission/xmlRequestAdmission.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "messages/oxErrorCodes.h"
#include "requests/xmlBodySession.h"
#include "requests/xmlRequestForm.h"
#include "sessions/xmlConnection.h"
#include "util/oxXMLShape.h"
#include "util/oxXMLUtil.h"

namespace {

using Outcome = xmlRequestBudget::Outcome;

uint64_t saturatingProduct(uint64_t inA, uint64_t inB) {
    uint64_t theProduct = 0;
    return __builtin_mul_overflow(inA, inB, &theProduct) ? UINT64_MAX : theProduct;
}

uint64_t saturatingSum(uint64_t inA, uint64_t inB) { return inA > UINT64_MAX - inB ? UINT64_MAX : inA + inB; }

}  // namespace

xmlRequestAdmission::xmlRequestAdmission(std::shared_ptr<xmlRequestBudget> inBudget, uint64_t inMaxTree,
                                         SessionUser inUserOf)
    : itsBudget(std::move(inBudget)), itsMaxTree(inMaxTree), itsUserOf(std::move(inUserOf)) {}

uint32_t xmlRequestAdmission::admitBody(const oxHTTPMessage& inHead, uint32_t inLimit, Client inClient) {
    endRequest();
    itsClient = std::move(inClient);
    if (itsBudget) itsCharge = itsBudget->open(itsClient.address);
    // Only a body that may be larger than a stranger's asks who sent it.
    if (!mayExceedStrangers(inHead, inLimit) || isKnown()) return inLimit;
    if (!itsClient.sessionInBody) return kStrangerContentSize;
    // Read on to find the session that the body names, as far as the strangers' part of
    // its address could ever hold it (its buffer holds a NUL behind the body).
    if (!itsBudget) return inLimit;
    const uint64_t theStrangers = itsBudget->getAddressShare() - 1;
    // Announced larger: its start tells whose it is (reserveBody).
    itsSessionAtStart = !inHead.chunked && inHead.contentLength > theStrangers;
    return itsSessionAtStart ? inLimit : static_cast<uint32_t>(std::min<uint64_t>(inLimit, theStrangers));
}

void xmlRequestAdmission::reserveBody(uint64_t inBytes, std::string_view inRead) {
    if (itsSessionAtStart && inRead.size() >= kStrangerContentSize) {
        itsSessionAtStart = false;
        itsNamedSession = sessionAtStart(inRead);
        if (!isKnown()) {
            refuse(Verdict::tooLarge);
            throw SessionNotAtStart();
        }
    }
    // Read on past what a login sends, for the session that the body may name.
    if (inBytes > kStrangerContentSize + 1) itsCharge.readPastLogin();
    switch (chargeTo(inBytes)) {
        case Outcome::taken:
            return;
        case Outcome::busy:
            refuse(Verdict::busy);
            throw Busy();
        case Outcome::neverFits:
            refuse(Verdict::tooLarge);
            throw oxHTTP::ContentTooLarge();
    }
}

xmlRequestAdmission::Verdict xmlRequestAdmission::admitTree(const char* inBody, int inForm,
                                                            const std::function<bool()>& inGone) {
    const char* theText = xmlRequestForm::skipLeadingSpace(inBody);
    if (*theText == '\0') return Verdict::admitted;
    const uint64_t theBuilds = inForm == xmlRequestForm::formRESTXML ? 2 : 1;  // parsed, then copied

    oxXMLShape::Limits theLimits;
    theLimits.attributesPerElement = oxXMLUtil::kMaxAttributes;
    theLimits.treeBytes = itsMaxTree / theBuilds;
    theLimits.gone = inGone;
    // The session that the body names is found in the same pass.
    const oxXMLShape theShape = xmlBodySession::measure(theText, inForm, theLimits, itsNamedSession);
    if (theShape.verdict() == oxXMLShape::Verdict::abandoned) return refuse(Verdict::clientGone);
    // A stranger's body larger than a login needs was read only for the session it names.
    if (std::strlen(inBody) > kStrangerContentSize && !isKnown()) return refuse(Verdict::strangerTooLarge);
    if (theShape.verdict() == oxXMLShape::Verdict::tooLarge ||
        theShape.verdict() == oxXMLShape::Verdict::tooManyAttributes)
        return refuse(Verdict::tooLarge);
    // Too deep a text goes on to the parse, which refuses it in the request's form.
    const uint64_t theTree = saturatingProduct(theShape.treeBytes(), theBuilds);
    if (theTree > treeLimit(theTree)) return refuse(tooLargeVerdict());
    switch (chargeTo(saturatingSum(itsCharge.bytes(), theTree))) {
        case Outcome::taken:
            itsTree = theTree;
            return Verdict::admitted;
        case Outcome::busy:
            return refuse(Verdict::busy);
        case Outcome::neverFits:
            break;
    }
    return refuse(Verdict::tooLarge);
}

void xmlRequestAdmission::grow(uint64_t inBytes) {
    const uint64_t theTree = saturatingSum(itsTree, inBytes);
    Outcome theOutcome = Outcome::neverFits;
    if (theTree <= treeLimit(theTree)) theOutcome = chargeTo(saturatingSum(itsCharge.bytes(), inBytes));
    if (theOutcome == Outcome::taken) {
        itsTree = theTree;
        return;
    }
    const bool theBusy = theOutcome == Outcome::busy;
    refuse(theBusy ? Verdict::busy : Verdict::tooLarge);
    throw Refused(theBusy);
}

void xmlRequestAdmission::endRequest() {
    itsCharge.release();
    itsClient = Client();
    itsNamedSession.clear();
    itsSessionAtStart = false;
    itsSession.reset();
    itsTree = 0;
}

xmlRequestBudget::Outcome xmlRequestAdmission::chargeTo(uint64_t inBytes) {
    if (!itsBudget) return Outcome::taken;
    Outcome theOutcome = itsCharge.raiseTo(inBytes);
    if (theOutcome != Outcome::taken && itsCharge.isStranger() && isKnown()) theOutcome = itsCharge.raiseTo(inBytes);
    return theOutcome;
}

bool xmlRequestAdmission::isKnown() {
    if (itsSession && !itsSession->empty()) return true;
    // The session that the body names is the one its command runs under.
    const std::string theNamed = std::exchange(itsNamedSession, std::string());
    std::string theUser = theNamed.empty() || !itsUserOf ? std::string() : itsUserOf(theNamed);
    if (!theUser.empty()) {
        itsSession = theNamed;
    } else if (!itsSession) {
        itsSession = itsClient.session ? itsClient.session() : std::string();
        if (!itsSession->empty() && itsUserOf) theUser = itsUserOf(*itsSession);
    }
    // A session of the head that ended meanwhile answers for itself.
    if (!itsSession->empty()) itsCharge.becomeKnown(theUser.empty() ? *itsSession : theUser);
    return !itsSession->empty();
}

xmlRequestAdmission::Verdict xmlRequestAdmission::tooLargeVerdict() {
    return itsClient.credentials || isKnown() ? Verdict::tooLarge : Verdict::strangerTooLarge;
}

uint64_t xmlRequestAdmission::treeLimit(uint64_t inTree) {
    const uint64_t theStrangers = std::min(itsClient.credentials ? kStrangerTreeSize : kLoginTreeSize, itsMaxTree);
    if (inTree <= theStrangers) return theStrangers;
    return isKnown() ? itsMaxTree : theStrangers;
}

xmlRequestAdmission::Verdict xmlRequestAdmission::refuse(Verdict inVerdict) {
    if (!itsBudget) return inVerdict;
    switch (inVerdict) {
        case Verdict::busy:
            itsBudget->noteRefusal(xmlRequestBudget::Refusal::busy);
            break;
        case Verdict::clientGone:
            itsBudget->noteRefusal(xmlRequestBudget::Refusal::abandoned);
            break;
        case Verdict::tooLarge:
        case Verdict::strangerTooLarge:
            itsBudget->noteRefusal(xmlRequestBudget::Refusal::tooLarge);
            break;
        case Verdict::admitted:
            break;
    }
    return inVerdict;
}

bool xmlRequestAdmission::mayExceedStrangers(const oxHTTPMessage& inHead, uint32_t inLimit) {
    return inLimit > kStrangerContentSize && (inHead.chunked || inHead.contentLength > kStrangerContentSize);
}

std::string xmlRequestAdmission::sessionAtStart(std::string_view inBody) {
    // The measurement reads a text that ends in a NUL.
    const std::string theStart(inBody.substr(0, kStrangerContentSize));
    const char* theText = xmlRequestForm::skipLeadingSpace(theStart.c_str());
    oxXMLShape::Limits theLimits;
    theLimits.treeBytes = kStrangerTreeSize;
    std::string theSession;
    xmlBodySession::measure(theText, xmlRequestForm::ofBody(theText, false, formatDefault), theLimits, theSession);
    return theSession;
}
