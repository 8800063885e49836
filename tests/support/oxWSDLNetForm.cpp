#include "oxWSDLNetForm.h"

#include <gtest/gtest.h>

#include <tinyxml.h>

#include "netobjects/oxDynamicNetWriter.h"
#include "netobjects/oxNetReader.h"
#include "oxCentralStandin.h"
#include "util/oxXMLNetWriter.h"
#include "util/oxXMLUtil.h"

namespace oxtest {

std::unique_ptr<oxWSDL> readModel(const std::string& inNetForm) {
    auto theModel = std::make_unique<oxWSDL>();
    oxNetReader theReader(inNetForm.data(), static_cast<uint32_t>(inNetForm.size()));
    theReader >> *theModel;
    return theModel;
}

std::string netFormOfSchema(const std::string& inSchema, const std::vector<std::string>& inCommands) {
    TiXmlDocument theDocument;
    theDocument.Parse(
        ("<wsdl:definitions><wsdl:types><s:schema>" + inSchema + "</s:schema></wsdl:types></wsdl:definitions>")
            .c_str());
    // A parse error is a nonfatal failure, so the document is still written and the test goes on.
    EXPECT_FALSE(theDocument.Error()) << theDocument.ErrorDesc();
    oxDynamicNetWriter theWriter(1024);
    oxXMLNetWriter::writeNetXML(theWriter, &theDocument);
    // After the XML come the number of commands, then each command name followed by an empty
    // string, then a trailing zero count.
    theWriter.putUInt32(static_cast<uint32_t>(inCommands.size()));
    for (const std::string& theCommand : inCommands) {
        theWriter.putString(theCommand);
        theWriter.putString("");
    }
    theWriter.putUInt32(0);
    // Copies only the bytes written so far, not the whole buffer.
    return std::string(reinterpret_cast<const char*>(theWriter.getBuffer()), theWriter.count());
}

std::string standinModelNetForm() {
    CentralStandin theStandin;
    TiXmlDocument theAnswer;
    theStandin.controlXML("model", theAnswer);
    // A missing "hex" element gives the empty default, so the result is an empty net form.
    return fromHex(oxXMLUtil::getTextAtPath(theAnswer.RootElement(), "hex", ""));
}

}  // namespace oxtest
