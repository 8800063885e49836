// The request and answer documents of one web-service request: forms, parsing, the command
// element, parameters, errors and the answer text of SOAP and JSON-RPC requests. The REST
// body and answer are in xmlRequestREST.cpp.

#include "requests/xmlRequest.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "base/oxWSExceptions.h"
#include "debug/oxAssert.h"
#include "messages/oxErrorCodes.h"
#include "messages/oxErrorMessage.h"
#include "messages/oxException.h"
#include "requests/xmlBodyReader.h"
#include "requests/xmlBodySession.h"
#include "requests/xmlMemberIndex.h"
#include "requests/xmlRequestText.h"
#include "requests/xmlSOAPEnvelope.h"
#include "rest/restCommands.h"
#include "sessions/xmlConnection.h"
#include "sessions/xmlSessionManager.h"
#include "util/oxStringUtils.h"
#include "util/oxWSDL.h"
#include "util/oxXMLTinyWriter.h"

namespace {

// The commands that a "command/" path names by the text after it.
constexpr const char* kPathLocalCommands[] = {"login", "logout", "hello", "session", "web_getPreLoginInfo"};

}  // namespace

xmlRequest::xmlRequest(const char* inBody, const std::string& inRestPath, int inResponseFormat)
    : itsSent(inBody ? inBody : ""),
      itsBody(xmlRequestForm::skipLeadingSpace(inBody)),
      itsRestPath(inRestPath),
      itsForm(xmlRequestForm::ofBody(itsBody, !inRestPath.empty(), inResponseFormat)) {}

xmlRequest::xmlRequest(requestForm inForm, const std::string& inRestPath, bool inSoap12)
    : itsSent(""), itsBody(""), itsRestPath(inRestPath), itsForm(inForm), itsSoap12(inSoap12 && inForm == formSOAP) {}

int32_t xmlRequest::getClientType() const {
    switch (itsForm) {
        case formSOAP:
            return clientSOAP;
        case formJSONRPC:
            return clientJSONRPC;
        default:
            return clientREST;
    }
}

// --- Parsing ---------------------------------------------------------------------------

bool xmlRequest::readJSON(const char* inText, TiXmlNode* ioNode, bool inAddTypes) {
    // The conversion stops at the nesting limit itself: no pass of its own counts the levels.
    try {
        return oxXMLUtil::jsonToXML(inText, ioNode, true, inAddTypes);
    } catch (const oxException& inError) {
        // A name given twice, and a stop, are no parse errors.
        const uint16_t theCode = inError.errorMessage.getErrorValue();
        if (theCode == oxErr_invalidArgument || theCode == oxErr_stopped) throw;
        return false;
    }
}

void xmlRequest::parse(xmlTreeGrowth& ioGrowth, std::string_view inContentType) {
    switch (itsForm) {
        case formSOAP:
            parseSOAP(ioGrowth, inContentType);
            break;
        case formJSONRPC:
            parseJSONRPC();
            break;
        default:
            parseREST(ioGrowth, inContentType);
            break;
    }
}

void xmlRequest::parseSOAP(xmlTreeGrowth& ioGrowth, std::string_view inContentType) {
    // Some clients end the body with "?" and a number: that tail is not XML.
    std::string_view theText(itsSent);
    const size_t theMark = theText.rfind('?');
    if (theMark != std::string_view::npos &&
        theText.find_first_not_of("0123456789\t ", theMark + 1) == std::string_view::npos) {
        theText = theText.substr(0, theMark);
    }
    xmlBodyReader::read(theText, inContentType, itsRequest, ioGrowth);
    // The envelope's prefix and version first: a refusal of its Body or its
    // multi-references answers in them.
    const xmlSOAPEnvelope theEnvelope(itsRequest);
    theEnvelope.prefix(itsPrefix);
    itsSoap12 = theEnvelope.isSOAP12();
    // The command is settled before references are resolved, and stays that element
    // whatever it carries: admission read its session there.
    itsCommandElement = theEnvelope.command();
    xmlSessionManager::resolveMultiRefs(&itsRequest, itsCommandElement, itsSoap12, theText.size(), ioGrowth);
}

void xmlRequest::parseJSONRPC() {
    // One call per request: a batch is refused whole, before any of it is read.
    if (*itsBody == '[') throw oxException(oxErr_invalidRequest, kBatchText);
    TiXmlNode* theRoot = itsRequest.LinkEndChild(new TiXmlElement("Envelope"));
    if (!readJSON(itsBody, theRoot, true)) throw oxException(oxErr_parseError, kParseErrorText);
    if (oxXMLUtil::getText(theRoot->FirstChildElement("jsonrpc"), "") != "2.0") {
        throw oxException(oxErr_invalidRequest, kInvalidRequestText);
    }
}

// --- The command -----------------------------------------------------------------------

void xmlRequest::startAnswer() {
    if (itsAnswerBody) return;
    xmlSessionManager::writeEnvelope(
        &itsAnswer, itsPrefix,
        itsSoap12 ? xmlSOAPEnvelope::kSOAP12Namespace.data() : xmlSessionManager::kSOAPEnvelopeNamespace, itsForm);
    TiXmlElement* theEnvelope = itsAnswer.FirstChildElement((itsPrefix + ":Envelope").c_str());
    itsAnswerBody = theEnvelope ? theEnvelope->FirstChildElement((itsPrefix + ":Body").c_str()) : nullptr;
    OX_ASSERT_TEXT(itsAnswerBody, "pBodyElem");
}

void xmlRequest::findCommand() {
    if (itsForm == formSOAP) {
        // The command that the parse settled.
        if (itsCommandElement) {
            keepOnlyTheCommand(*itsCommandElement->Parent()->ToElement());
            xmlRequestText::normaliseCommand(*itsCommandElement);
            if (std::strchr(itsCommandElement->Value(), ':')) xmlSessionManager::stripPrefixes(itsCommandElement);
            itsCommand = itsCommandElement->ValueStr();
        }
    } else if (TiXmlElement* theRoot = itsRequest.RootElement()) {
        // The id first: a refusal of any other text still answers with it.
        if (TiXmlElement* theId = theRoot->FirstChildElement("id")) {
            xmlRequestText::normalise(*theId, "id");
            itsId = oxXMLUtil::getText(theId, "");
            itsIdKind = oxXMLUtil::getValueType(theId);
        }
        if (TiXmlElement* theMethod = theRoot->FirstChildElement("method")) {
            xmlRequestText::normalise(*theMethod, "method");
        }
        itsCommand = oxXMLUtil::getText(theRoot->FirstChildElement("method"), itsRestPath.c_str());
        // "params" carries the command; every other member of the root goes. Its name is
        // read in any letter case, so two spellings of it would leave a choice: refused.
        for (TiXmlNode* theChild = theRoot->FirstChild(); theChild;) {
            TiXmlNode* theNext = theChild->NextSibling();
            TiXmlElement* theElement = theChild->ToElement();
            if (theElement && xmlBodySession::isParams(theElement->ValueStr())) {
                if (itsCommandElement) throw oxException(oxErr_invalidRequest, kInvalidRequestText);
                itsCommandElement = theElement;
            } else {
                theRoot->RemoveChild(theChild);
            }
            theChild = theNext;
        }
        if (itsCommandElement) {
            xmlRequestText::normaliseCommand(*itsCommandElement);
            if (!itsCommand.empty()) itsCommandElement->SetValue(itsCommand);
        }
    }
    if (!itsCommandElement || itsCommand.empty()) throw ox::ws::InvalidCommand();
    // The command becomes an element of the XML sent on; a REST path is settled by its route.
    if (isREST()) {
        settleCommandPath();
    } else if (!oxXMLUtil::isXMLName(itsCommand)) {
        throw ox::ws::InvalidCommand();
    }
}

void xmlRequest::keepOnlyTheCommand(TiXmlElement& ioBody) {
    // Every child of the body goes to the central server: the command, and nothing that it
    // could read as a second one or as part of this one. Multi-references have left by now.
    for (TiXmlNode* theChild = ioBody.FirstChild(); theChild;) {
        TiXmlNode* const theNext = theChild->NextSibling();
        if (theChild->ToElement() || theChild->ToText()) {
            if (theChild != itsCommandElement) {
                throw oxException(oxErr_wsInvalidCommand, kOneCommandText, 'n',
                                  oxLatin1::shown(itsCommandElement->ValueStr()));
            }
        } else {
            ioBody.RemoveChild(theChild);  // a comment or processing instruction
        }
        theChild = theNext;
    }
}

void xmlRequest::settleCommandPath() {
    if (!restCommands::isCommandPath(itsRestPath)) return;
    itsCommandPath = true;
    // The name is read as the route lookup reads it: the second of two decoded segments.
    const std::vector<std::string> theSegments = restCommands::pathSegments(itsRestPath);
    if (theSegments.size() != 2) return;
    for (const char* theLocal : kPathLocalCommands) {
        if (oxStringUtils::equalString(theSegments[1], theLocal, false)) {
            setCommand(theSegments[1]);
            return;
        }
    }
}

bool xmlRequest::isCommand(const char* inName) const {
    return oxStringUtils::equalString(itsCommand.c_str(), inName, false);
}

void xmlRequest::setCommand(const std::string& inCommand) {
    itsCommand = inCommand;
    if (itsCommandElement) itsCommandElement->SetValue(inCommand);
}

bool xmlRequest::getParameter(const char* inName, std::string& outValue) const {
    return itsCommandElement && oxXMLUtil::readText(itsCommandElement->FirstChildElement(inName), outValue);
}

namespace {

// An element named "session", with or without a prefix, in any letter case.
bool isSessionElement(const TiXmlNode* inNode) {
    const TiXmlElement* theElement = inNode->ToElement();
    if (!theElement) return false;
    const std::string& theName = theElement->ValueStr();
    const std::size_t theColon = theName.rfind(':');
    return oxStringUtils::equalString(theColon == std::string::npos ? theName : theName.substr(theColon + 1), "session",
                                      false);
}

}  // namespace

const TiXmlElement* xmlRequest::sessionElement() const {
    const TiXmlElement* theFound = nullptr;
    for (const TiXmlElement* theChild = itsCommandElement ? itsCommandElement->FirstChildElement() : nullptr; theChild;
         theChild = theChild->NextSiblingElement()) {
        if (!isSessionElement(theChild)) continue;
        // Whichever of two sessions the daemon took, a filter in front of it may have read
        // the other one.
        if (theFound) oxParameterName::refuseRepeated(theChild->ValueStr());
        theFound = theChild;
    }
    return theFound;
}

bool xmlRequest::getNamedSession(std::string& outId) const {
    const TiXmlElement* theElement = sessionElement();
    if (!theElement) return false;
    // A spelling that is not read as the session would be replaced by the one the daemon
    // runs under, while a filter in front of it may have read it.
    if (!xmlBodySession::isSession(theElement->ValueStr())) {
        throw oxException(oxErr_invalidArgument, kSessionSpellingText, 'n', oxLatin1::shown(theElement->ValueStr()));
    }
    // A structure where the session goes names none that the daemon reads, but a filter
    // may read its text.
    if (theElement->FirstChildElement()) throw oxException(oxErr_invalidArgument, kSessionStructureText);
    return oxXMLUtil::readText(theElement, outId);
}

void xmlRequest::setSession(const std::string& inId, bool inAddWhenMissing) {
    TiXmlNode* thePlace = nullptr;
    for (TiXmlNode* theParent : {itsCommandElement->Parent(), static_cast<TiXmlNode*>(itsCommandElement)}) {
        for (TiXmlNode* theChild = theParent ? theParent->FirstChild() : nullptr; theChild;) {
            TiXmlNode* theNext = theChild->NextSibling();
            if (theChild != itsCommandElement && isSessionElement(theChild)) {
                if (!thePlace && theParent == itsCommandElement) {
                    thePlace = theChild;
                } else {
                    theParent->RemoveChild(theChild);
                }
            }
            theChild = theNext;
        }
    }
    if (!thePlace && !inAddWhenMissing) return;
    // The first one keeps its place and attributes (a JSON request's type, which says a
    // text now); its content goes.
    TiXmlElement* theSession =
        thePlace ? thePlace->ToElement() : itsCommandElement->LinkEndChild(new TiXmlElement("session"))->ToElement();
    // Of the client's attributes only namespace declarations stay: a nil mark, a reference
    // or an id would tell another story about the id written in.
    const bool theJSON = xmlRequestForm::isJSONForm(itsForm);
    std::vector<std::string> theDropped;
    for (const TiXmlAttribute* theAttribute = theSession->FirstAttribute(); theAttribute;
         theAttribute = theAttribute->Next()) {
        const std::string& theName = theAttribute->NameTStr();
        const bool theKept = oxXMLUtil::isNamespaceDeclaration(theName) || (theJSON && theName == "type");
        if (!theKept) theDropped.push_back(theName);
    }
    for (const std::string& theName : theDropped) theSession->RemoveAttribute(theName);
    const char* const theText = oxXMLUtil::getTypeName(oxXMLUtil::vt_string);
    const char* const theMark = theSession->Attribute("type");
    if (theJSON && theMark && std::strcmp(theMark, theText) != 0) theSession->SetAttribute("type", theText);
    theSession->Clear();
    theSession->SetValue("session");
    theSession->LinkEndChild(new TiXmlText(inId));
}

// --- Parameters ------------------------------------------------------------------------

namespace {

// The element names that a parameter name nests at ":". Throws 293 for a name without
// parts and for a part that cannot name an element.
std::vector<std::string> parameterParts(const std::string& inName) {
    std::vector<std::string> theParts = oxParameterName::parts(inName);
    if (theParts.empty() || !std::all_of(theParts.begin(), theParts.end(), oxXMLUtil::isXMLName)) {
        throw oxException(oxErr_invalidArgument, xmlRequest::kInvalidArgumentsText);
    }
    return theParts;
}

}  // namespace

TiXmlElement* xmlRequest::parameterParent(const std::vector<std::string>& inParts, bool inCanonical,
                                          xmlMemberIndex& ioIndex) {
    TiXmlElement* theElement = itsCommandElement;
    std::string theName;
    for (std::size_t i = 0; i + 1 < inParts.size(); ++i) {
        theName += (i == 0 ? "" : ":") + inParts[i];
        TiXmlElement* theChild = ioIndex.only(*theElement, inParts[i], theName);
        if (!theChild) {
            theChild = ioIndex.append(*theElement, new TiXmlElement(inParts[i]));
        } else if (inCanonical) {
            theChild->SetValue(inParts[i]);
        }
        theElement = theChild;
    }
    return theElement;
}

void xmlRequest::addParameter(const std::string& inName, const std::string& inValue, parameterSource inSource,
                              xmlMemberIndex& ioIndex) {
    const std::vector<std::string> theParts = parameterParts(inName);
    // What the body gives under the name must agree with the query: the query is not
    // relayed, so this is the last place where both are seen.
    if (inSource == fromQuery) {
        xmlParameterCheck::checkBodyAgreesWithQuery(ioIndex.find(*itsCommandElement, theParts), inName, inValue);
    }
    const bool theFromPath = inSource == fromPath;
    TiXmlElement* theParent = parameterParent(theParts, theFromPath, ioIndex);
    const std::string& theLast = theParts.back();
    if (theFromPath) {
        // The body's element of the path's value takes the path's spelling, so that the
        // reshaping reads it as the path's; its value is judged once the command is
        // reshaped (xmlParameterCheck::findPathPlace), and then becomes the path's.
        const xmlMemberIndex::Members& theGiven = ioIndex.named(*theParent, theLast);
        if (theGiven.size() == 1) theGiven.front()->SetValue(theLast);
        if (!theGiven.empty()) return;
    } else if (ioIndex.only(*theParent, theLast, inName)) {
        // A value of the query or the route leaves the body's element as it came.
        return;
    }
    if (itsForm == formRESTJSON && !theFromPath && inValue.find('{') != std::string::npos) {
        // The value is one byte per character, as the tree is; the JSON it holds is read as
        // the body's JSON is, from UTF-8, and made as the central server reads it again.
        auto theElement = std::make_unique<TiXmlElement>(oxLatin1::toUTF8(theLast));
        if (readJSON(oxLatin1::toUTF8(inValue).c_str(), theElement.get(), false)) {
            xmlRequestText::normalise(*theElement, inName);
            ioIndex.append(*theParent, theElement.release());
            return;
        }
    }
    auto theElement = std::make_unique<TiXmlElement>(theLast);
    theElement->LinkEndChild(new TiXmlText(inValue.c_str()));
    ioIndex.append(*theParent, theElement.release());
}

void xmlRequest::settlePathValue(const xmlParameterCheck::PathPlace& inPlace, const std::string& inName,
                                 const std::string& inValue) {
    if (!inPlace.parent) return;
    // The path's value once, in the path's spelling and form, in place of the first of the
    // elements that named it.
    TiXmlElement theElement(oxParameterName::parts(inName).back());
    theElement.LinkEndChild(new TiXmlText(inValue));
    if (inPlace.members.empty()) {
        inPlace.parent->InsertEndChild(theElement);
        return;
    }
    inPlace.parent->ReplaceChild(inPlace.members.front(), theElement);
    for (std::size_t i = 1; i < inPlace.members.size(); ++i) inPlace.parent->RemoveChild(inPlace.members[i]);
}

// --- Errors and answers ----------------------------------------------------------------

void xmlRequest::checkAnswerDepth() const {
    std::size_t theNodes = 0;
    int theDepth = 0;
    for (const TiXmlNode* theChild = itsAnswerBody ? itsAnswerBody->FirstChild() : nullptr; theChild;
         theChild = theChild->NextSibling()) {
        oxXMLUtil::measure(theChild, theNodes, theDepth);
        if (theDepth > kMaxAnswerDepth) oxXMLUtil::throwNestingTooDeep();
    }
}

void xmlRequest::qualifyAnswer() {
    for (TiXmlElement* theChild = itsAnswerBody ? itsAnswerBody->FirstChildElement() : nullptr; theChild;
         theChild = theChild->NextSiblingElement()) {
        theChild->SetAttribute("xmlns", oxWSDL::kServiceNamespace);
    }
}

void xmlRequest::writeError(const oxErrorMessage& inError, bool inServersFault) {
    startAnswer();
    if (!itsAnswerBody) return;
    // A half-read answer does not stand beside the error.
    itsAnswerBody->Clear();
    if (itsSoap12) {
        writeSoap12Fault(inError, inServersFault);
    } else {
        xmlSessionManager::writeFault(&itsAnswer, inError, itsPrefix, itsForm, inServersFault);
    }
}

void xmlRequest::writeSoap12Fault(const oxErrorMessage& inError, bool inServersFault) {
    const std::string theText = inError.getText();
    const std::string thePrefix = itsPrefix + ":";
    oxXMLTinyWriter theWriter(itsAnswerBody);
    theWriter.startElement((thePrefix + "Fault").c_str());
    theWriter.startElement((thePrefix + "Code").c_str());
    xmlSessionManager::writeTextElement(theWriter, (thePrefix + "Value").c_str(),
                                        thePrefix + (inServersFault ? "Receiver" : "Sender"));
    theWriter.endElement();
    theWriter.startElement((thePrefix + "Reason").c_str());
    theWriter.startElement((thePrefix + "Text").c_str());
    theWriter.writeAttribute("xml:lang", "en");
    theWriter.writeText(theText.c_str(), false);
    theWriter.endElement();
    theWriter.endElement();
    theWriter.startElement((thePrefix + "Detail").c_str());
    theWriter.startElement("oxfaultdetails");
    xmlSessionManager::writeTextElement(theWriter, "message", theText);
    xmlSessionManager::writeTextElement(theWriter, "errorcode", std::to_string(inError.getErrorValue()));
}

void xmlRequest::writeAnswer(bool inFailed, bool inPretty, bool inReplaceControlCharacters, int inHttpMethod,
                             std::string& outBody, int& ioStatus) {
    outBody.clear();
    startAnswer();
    if (!itsAnswerBody) return;
    switch (itsForm) {
        case formSOAP:
            oxXMLUtil::print(&itsAnswer, outBody, inReplaceControlCharacters, false, inPretty);
            break;
        case formJSONRPC:
            writeJSONRPC(inFailed, inPretty, outBody);
            break;
        default:
            writeREST(inFailed, inPretty, inReplaceControlCharacters, inHttpMethod, outBody, ioStatus);
            break;
    }
}

void xmlRequest::writeJSONRPC(bool inFailed, bool inPretty, std::string& outBody) {
    if (!inFailed) {
        itsAnswerBody->SetValue("response");
        if (TiXmlElement* theResult = itsAnswerBody->FirstChildElement()) {
            theResult->SetValue("result");
        } else {
            // A JSON-RPC success always carries a result.
            itsAnswerBody->LinkEndChild(new TiXmlElement("result"))->ToElement()->SetAttribute("type", "null");
        }
    }
    TiXmlElement theVersion("jsonrpc");
    theVersion.LinkEndChild(new TiXmlText("2.0"));
    if (TiXmlElement* theFirst = itsAnswerBody->FirstChildElement()) {
        itsAnswerBody->InsertBeforeChild(theFirst, theVersion);
    } else {
        itsAnswerBody->InsertEndChild(theVersion);
    }

    // The id goes back as the JSON kind it came in; what cannot be an id is null.
    TiXmlElement* theId = itsAnswerBody->LinkEndChild(new TiXmlElement("id"))->ToElement();
    switch (itsIdKind) {
        case oxXMLUtil::vt_string:
        case oxXMLUtil::vt_int:
        case oxXMLUtil::vt_uint:
        case oxXMLUtil::vt_real:
        case oxXMLUtil::vt_boolean:
            theId->SetAttribute("type", oxXMLUtil::getTypeName(itsIdKind));
            theId->LinkEndChild(new TiXmlText(itsId));
            break;
        default:
            theId->SetAttribute("type", oxXMLUtil::getTypeName(oxXMLUtil::vt_null));
            break;
    }
    oxXMLUtil::xmlToJSON(itsAnswerBody, outBody, inPretty ? 0 : -1);
}
