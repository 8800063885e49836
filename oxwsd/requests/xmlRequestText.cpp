#include "requests/xmlRequestText.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"
#include "util/oxParameterName.h"
#include "util/oxStopCheck.h"
#include "util/oxXMLUtil.h"

namespace {

using Fold = oxLatin1::Fold;

// Where a normalisation began: the element, and the field that names it. The elements
// below it are named by their local names on the way down, nested at ":" (below the
// command without the command's own name).
struct Walk {
    const TiXmlElement& top;
    bool command;
    const std::string& topField;  // the field of a top that is no command
};

// An element's name in a field, as the client sent it: inFolded, it has been folded to
// one byte per character since, which only a name that could be carried was.
std::string fieldName(const std::string& inElementName, bool inFolded) {
    const std::string theShown = oxLatin1::shown(inFolded ? oxLatin1::toUTF8(inElementName) : inElementName);
    return std::string(oxParameterName::localName(theShown));
}

// The field of an element: built for a refusal only, from the element up to the top, so
// that a walk costs nothing per element for names that only an error text needs.
// inNameFolded: the element's own name has been folded (those above it always have).
std::string fieldOf(const TiXmlElement& inElement, bool inNameFolded, const Walk& inWalk) {
    if (&inElement == &inWalk.top && !inWalk.command) return inWalk.topField;
    std::vector<const TiXmlNode*> theWay;
    for (const TiXmlNode* theNode = &inElement; theNode && theNode != &inWalk.top; theNode = theNode->Parent()) {
        theWay.push_back(theNode);
    }
    if (theWay.empty()) return fieldName(inElement.ValueStr(), inNameFolded);  // the command
    std::string theField = inWalk.command ? std::string() : inWalk.topField + ":";
    for (auto theNode = theWay.rbegin(); theNode != theWay.rend(); ++theNode) {
        if (theNode != theWay.rbegin()) theField += ':';
        theField += fieldName((*theNode)->ValueStr(), *theNode != &inElement || inNameFolded);
    }
    return theField;
}

// Folds a text of the element (its name, an attribute's name or value, a text node); a
// text that cannot be carried refuses the request naming the field that holds it.
template <typename Field>
void foldOrRefuse(std::string& ioText, const Field& inField) {
    const Fold theFold = oxLatin1::fold(ioText);
    if (theFold != Fold::carried) xmlRequestText::refuse(theFold, inField());
}

void foldAttributes(TiXmlElement& ioElement, const Walk& inWalk) {
    for (TiXmlAttribute* theAttribute = ioElement.FirstAttribute(); theAttribute; theAttribute = theAttribute->Next()) {
        const auto theField = [&] {
            return fieldOf(ioElement, true, inWalk) + "@" + oxLatin1::shown(theAttribute->NameTStr());
        };
        std::string theName = theAttribute->NameTStr();
        std::string theValue = theAttribute->ValueStr();
        foldOrRefuse(theName, theField);
        foldOrRefuse(theValue, theField);
        if (theName != theAttribute->NameTStr()) theAttribute->SetName(theName);
        if (theValue != theAttribute->ValueStr()) theAttribute->SetValue(theValue);
    }
}

// A fold never grows a text, and a text may be as long as the body: it is folded, and
// joined, where it lies.
void normaliseElement(TiXmlElement& ioElement, const Walk& inWalk, int inDepth) {
    if (inDepth > oxXMLUtil::kMaxNesting) oxXMLUtil::throwNestingTooDeep();
    oxStopCheck::step();
    foldOrRefuse(oxXMLUtil::valueOf(ioElement), [&] { return fieldOf(ioElement, false, inWalk); });
    foldAttributes(ioElement, inWalk);
    TiXmlText* theJoined = nullptr;
    bool theCDATA = true;
    for (TiXmlNode* theChild = ioElement.FirstChild(); theChild;) {
        TiXmlNode* const theNext = theChild->NextSibling();
        if (TiXmlElement* theElement = theChild->ToElement()) {
            normaliseElement(*theElement, inWalk, inDepth + 1);
        } else if (TiXmlText* theText = theChild->ToText()) {
            // Each piece as the client sent it, then the pieces as the central server reads them.
            std::string& thePiece = oxXMLUtil::valueOf(*theText);
            foldOrRefuse(thePiece, [&] { return fieldOf(ioElement, true, inWalk); });
            theCDATA = theCDATA && theText->CDATA();
            if (!theJoined) {
                theJoined = theText;
            } else {
                oxXMLUtil::valueOf(*theJoined) += thePiece;
                ioElement.RemoveChild(theText);
            }
        } else {
            ioElement.RemoveChild(theChild);  // a comment, processing instruction or declaration
        }
        theChild = theNext;
    }
    // A CDATA section stays one only when every piece was one.
    if (theJoined) theJoined->SetCDATA(theCDATA);
}

}  // namespace

void xmlRequestText::normalise(TiXmlElement& ioElement, const std::string& inField) {
    normaliseElement(ioElement, Walk{ioElement, false, inField}, 0);
}

void xmlRequestText::normaliseCommand(TiXmlElement& ioCommand) {
    const std::string theNone;
    normaliseElement(ioCommand, Walk{ioCommand, true, theNone}, 0);
}

void xmlRequestText::foldUndeclared(std::string& ioText, const std::string& inField) {
    const Fold theFold = oxLatin1::foldUndeclared(ioText);
    if (theFold != Fold::carried) refuse(theFold, inField);
}

oxHTTP::QueryMap xmlRequestText::foldQuery(const oxHTTP::QueryMap& inQuery) {
    oxHTTP::QueryMap theFolded;
    for (const auto& [theSentName, theSentValue] : inQuery) {
        std::string theName = theSentName;
        std::string theValue = theSentValue;
        foldUndeclared(theName, oxLatin1::shown(theName));
        foldUndeclared(theValue, theName);
        theFolded.emplace(std::move(theName), std::move(theValue));
    }
    return theFolded;
}

void xmlRequestText::refuse(oxLatin1::Fold inFold, const std::string& inField) {
    throw oxException(oxErr_invalidArgument, inFold == Fold::notUTF8 ? kNotUTF8Text : kNotCarriedText, 'n', inField);
}
