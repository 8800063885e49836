#include "requests/xmlBodySession.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "requests/xmlBodyCharset.h"
#include "requests/xmlRequestForm.h"
#include "util/oxParameterName.h"
#include "util/oxStringUtils.h"

namespace {

// The name of an element from its start tag's "<".
std::string_view tagName(const char* inTag) {
    return std::string_view(inTag + 1, std::strcspn(inTag + 1, " \t\n\r\v\f/>"));
}

}  // namespace

oxXMLShape xmlBodySession::measure(const char* inText, int inForm, oxXMLShape::Limits inLimits,
                                   std::string& outSession) {
    xmlBodySession theNamed(inForm);
    if (inForm == xmlRequestForm::formSOAP && xmlBodyCharset::beginsWithForeignMark(inText ? inText : "")) {
        theNamed.done();
    }
    inLimits.observer = &theNamed;
    oxXMLShape theShape =
        xmlRequestForm::isJSONForm(inForm) ? oxXMLShape::ofJSON(inText, inLimits) : oxXMLShape::ofXML(inText, inLimits);
    outSession = std::move(theNamed.itsSession);
    return theShape;
}

bool xmlBodySession::isParams(std::string_view inName) { return oxStringUtils::compare(inName, "params", false) == 0; }

xmlBodySession::xmlBodySession(int inForm) {
    if (inForm != xmlRequestForm::formSOAP && inForm != xmlRequestForm::formJSONRPC) done();
}

bool xmlBodySession::isPlain(std::string_view inText) {
    // No entity, escape, markup, quote or blank.
    const auto theMarked = [](char inChar) {
        switch (inChar) {
            case '&':
            case '<':
            case '>':
            case '\\':
            case '"':
            case '\'':
            case ' ':
            case '\t':
            case '\r':
            case '\n':
            case '\v':
            case '\f':
                return true;
            default:
                return false;
        }
    };
    return !inText.empty() && inText.size() <= kLongestSession && std::none_of(inText.begin(), inText.end(), theMarked);
}

void xmlBodySession::found(std::string_view inSession) {
    if (isPlain(inSession)) itsSession.assign(inSession);
    done();
}

void xmlBodySession::xmlStart(const char* inTag, const char* inEnd, int inLevel) {
    if (inLevel != itsStep + 1) return;
    const std::string_view theName = tagName(inTag);
    const bool theEmpty = inEnd[-1] == '/';
    switch (inLevel) {
        case 1:
            // The Envelope as every reader reads it: no reference, nothing that SOAP forbids.
            if (theEmpty || !enter(inTag, inEnd, inLevel) ||
                xmlSOAPEnvelope::readEnvelope(theName, itsScope, itsNamespace) != xmlSOAPEnvelope::Reading::yes ||
                refers() || xmlSOAPEnvelope::refusedAttribute(itsNamespace, itsAttributes)) {
                done();
            }
            itsStep = 1;
            break;
        case 2:
            // Only the envelope's first Body is read; a child that dispatch refuses (one named
            // as a Body in another namespace, a reference) makes it refuse the request.
            if (!enter(inTag, inEnd, inLevel) || refers() || xmlSOAPEnvelope::isUndeclared(theName, itsScope)) {
                done();
                break;
            }
            switch (xmlSOAPEnvelope::readBody(theName, itsNamespace, itsScope)) {
                case xmlSOAPEnvelope::Reading::no:
                    break;
                case xmlSOAPEnvelope::Reading::foreign:
                    done();
                    break;
                case xmlSOAPEnvelope::Reading::yes:
                    if (theEmpty) done();
                    itsStep = 2;
                    break;
            }
            break;
        case 3: {
            // The command: the Body's first element, unless dispatch refuses it.
            std::string_view theRoot;
            if (theEmpty || !enter(inTag, inEnd, inLevel) || refers() ||
                xmlSOAPEnvelope::isUndeclared(theName, itsScope) ||
                xmlSOAPReferences::commandRefusal(itsAttributes, itsScope, theRoot)) {
                done();
                break;
            }
            itsCommandPrefixed = theName.find(':') != std::string_view::npos;
            itsStep = 3;
            break;
        }
        default:
            if (!isSession(itsCommandPrefixed ? oxParameterName::localName(theName) : theName)) break;
            // A reference's value is elsewhere (and one that holds a text of its own is
            // refused): the session is what dispatch finds once references are resolved.
            if (theEmpty || !enter(inTag, inEnd, inLevel) || refers()) {
                done();
                break;
            }
            {
                // Its text is the whole of it: the end tag follows.
                const char* theText = inEnd + 1;
                const size_t theLength = std::strcspn(theText, "<");
                found(theText[theLength] == '<' && theText[theLength + 1] == '/' ? std::string_view(theText, theLength)
                                                                                 : std::string_view());
            }
            break;
    }
}

bool xmlBodySession::enter(const char* inTag, const char* inEnd, int inLevel) {
    if (!xmlSOAPReferences::readStartTag(std::string_view(inTag, static_cast<size_t>(inEnd - inTag + 1)),
                                         itsAttributes)) {
        return false;
    }
    itsScope.begin(inLevel);
    for (const auto& [theName, theValue] : itsAttributes) {
        if (!itsScope.declare(theName, theValue)) return false;
    }
    return true;
}

bool xmlBodySession::refers() const {
    return std::any_of(itsAttributes.begin(), itsAttributes.end(), [this](const auto& inAttribute) {
        const auto theRole = xmlSOAPReferences::roleOf(inAttribute.first, inAttribute.second, itsScope);
        return theRole == xmlSOAPReferences::Role::reference || theRole == xmlSOAPReferences::Role::encodedReference;
    });
}

void xmlBodySession::xmlMarkup(std::string_view inMarkup, bool inLeading) {
    // Markup other than the XML declaration at the start (a document type, a processing
    // instruction) is refused by dispatch: the body names no session here.
    const bool theDeclaration = inLeading && inMarkup.size() > kDeclarationOpen.size() &&
                                inMarkup.substr(0, kDeclarationOpen.size()) == kDeclarationOpen &&
                                std::strchr(" \t\r\n", inMarkup[kDeclarationOpen.size()]) != nullptr;
    if (!theDeclaration) done();
}

void xmlBodySession::xmlEnd(int inLevel) {
    // The element of the step reached ended without the session.
    if (itsStep > 0 && inLevel < itsStep) done();
}

void xmlBodySession::jsonName(std::string_view inName, int inDepth) {
    if (itsStep == 0 && inDepth == 1 && isParams(inName)) {
        itsStep = kParamsNamed;
    } else if (itsStep == kInParams && inDepth == 2 && isSession(inName)) {
        itsStep = kSessionNamed;
    }
}

void xmlBodySession::jsonValue(std::string_view inToken, bool inScalar, int inDepth) {
    if (itsStep == kParamsNamed) {
        if (!inScalar && inDepth == 2 && inToken == "{") {
            itsStep = kInParams;
        } else {
            done();
        }
    } else if (itsStep == kSessionNamed) {
        // A JSON string without escapes, in double quotes.
        const bool theString = inScalar && inToken.size() >= 2 && inToken.front() == '"' && inToken.back() == '"';
        found(theString ? inToken.substr(1, inToken.size() - 2) : std::string_view());
    }
}

void xmlBodySession::jsonEnd(int inDepth) {
    if (itsStep == kInParams && inDepth < 2) done();
}
