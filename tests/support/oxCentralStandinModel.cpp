#include "oxCentralStandinModel.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "oxPeerProcess.h"
#include "util/oxStringUtils.h"
#include "util/oxXMLUtil.h"

namespace oxtest {

namespace {

std::string childText(const TiXmlNode* inNode, const char* inName) {
    // A missing child gives the empty string, not an error.
    return oxXMLUtil::getChildText(inNode, inName, 0).value_or("");
}

std::vector<TiXmlElement*> items(const TiXmlNode* inNode, const char* inList) {
    return oxXMLUtil::getChildElements(oxXMLUtil::findElement(inNode, inList), "item");
}

void addMembers(oxWSDL& ioWSDL, const TiXmlNode* inOwner, const char* inList, TiXmlElement* ioParent) {
    for (const TiXmlElement* theMember : items(inOwner, inList)) {
        ioWSDL.addElement(childText(theMember, "name"), childText(theMember, "type"), nullptr, ioParent, false,
                          oxStringUtils::convertToInt32(childText(theMember, "minOccurs").c_str()),
                          oxStringUtils::convertToInt32(childText(theMember, "maxOccurs").c_str()));
    }
}

}  // namespace

CentralStandinModel::CentralStandinModel() {
    // Anything but exit status 0 and exactly one printed line throws, with everything printed in
    // the message.
    WSDLCheck theTables = runWSDLCheck({"tables"});
    if (theTables.status != 0 || theTables.lines.size() != 1)
        throw std::runtime_error("wsdl_check.py tables: " + theTables.text());
    TiXmlElement theRoot("model");
    // Arrays come out as "item" children, which is what items() walks below.
    if (!oxXMLUtil::jsonToXML(theTables.lines.front().c_str(), &theRoot, true, false))
        throw std::runtime_error("the model's tables are no JSON object");

    for (const TiXmlElement* theType : items(&theRoot, "simpleTypes")) {
        const std::string theName = childText(theType, "name");
        // A simple type whose name the model already holds is skipped, so it is never declared
        // twice.
        if (itsWSDL.findType(oxWSDL::tnsName(theName))) continue;
        TiXmlElement* theRestriction =
            itsWSDL.addSimpleType(theName, oxWSDL::type_string, keep(childText(theType, "description")), "", nullptr);
        for (const TiXmlElement* theValue : items(theType, "values"))
            itsWSDL.addEnumeration(oxXMLUtil::getText(theValue, ""), nullptr, theRestriction);
    }
    for (const TiXmlElement* theType : items(&theRoot, "complexTypes"))
        addMembers(
            itsWSDL, theType, "members",
            itsWSDL.addComplexType(childText(theType, "name"), keep(childText(theType, "description")), "", nullptr));
    for (const TiXmlElement* theType : items(&theRoot, "derivedTypes"))
        addMembers(itsWSDL, theType, "members",
                   itsWSDL.addDerivedComplexType(childText(theType, "name"), childText(theType, "base"),
                                                 keep(childText(theType, "description")), ""));
    const std::vector<TiXmlElement*> theCommands = items(&theRoot, "commands");
    for (const TiXmlElement* theCommand : theCommands) {
        const std::string theName = childText(theCommand, "name");
        const char* theLists[] = {"request", "response"};
        for (const char* theList : theLists) {
            // Tells the two passes apart by pointer identity with the first list entry, not by
            // comparing the strings.
            const bool isRequest = theList == theLists[0];
            TiXmlElement* theElement =
                itsWSDL.addTopElement(isRequest ? theName : theName + "Response",
                                      isRequest ? keep(childText(theCommand, "description")) : nullptr);
            addMembers(itsWSDL, theCommand, theList, itsWSDL.addComplexType(theElement));
        }
    }
    // Commands are registered in a second pass, after every command's request and response
    // elements exist.
    for (const TiXmlElement* theCommand : theCommands) {
        itsCommands.push_back(childText(theCommand, "name"));
        itsWSDL.addCommand(itsCommands.back(), childText(theCommand, "namespace"));
    }
}

const char* CentralStandinModel::keep(const std::string& inText) {
    if (inText.empty()) return nullptr;
    // A deque keeps earlier strings in place when more are added, so pointers handed out before
    // stay valid.
    return itsTexts.emplace_back(inText).c_str();
}

std::string WSDLCheck::text() const {
    std::string theText;
    for (const std::string& theLine : lines) theText += theLine + "\n";
    return theText;
}

WSDLCheck runWSDLCheck(const std::vector<std::string>& inArguments) {
    PeerProcess theCheck("wsdl_check.py", inArguments);
    WSDLCheck theResult;
    try {
        // Each line may take up to 120 s; the first failed read ends the loop.
        for (;;) theResult.lines.push_back(theCheck.readLine(120000));
    } catch (const std::runtime_error&) {
        // The check ended: every line has been read.
    }
    theResult.status = theCheck.wait(120000);
    return theResult;
}

}  // namespace oxtest
