#pragma once
// A central server played in-process for request dispatch, without a thread or a socket:
// a connection whose every request is answered as it is submitted, with a set answer (an
// XML text sent as the event stream, or the content of a download) or a set error; and a
// small WSDL model with object references, property lists, arrays, structures, numbers
// and a derived type. Header-only: the fuzz harness and the benchmarks use it without the
// test library.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <tinyxml.h>

#include "central/cenNetObjectTypes.h"
#include "net/oxTCPEndpoint.h"
#include "netobjects/oxDynamicNetWriter.h"
#include "netobjects/oxNetObjectHandler.h"
#include "netobjects/oxNetRequest.h"
#include "sessions/xmlSession.h"
#include "util/oxDeadline.h"
#include "util/oxWSDL.h"
#include "util/oxXMLNetWriter.h"

namespace oxtest {

class ScriptedCentral : public oxNetObjectHandler {
public:
    ScriptedCentral() : oxNetObjectHandler(nullptr, std::make_unique<OpenEndpoint>(), false, kDefaultMaxPacket) {}

    // The answer of XML commands (an XML text; one that does not parse answers nothing),
    // which is also the content of downloads; a failure code other than 0 refuses every
    // request but the login with it.
    void setAnswer(const std::string& inXML, uint16_t inFailure = 0) {
        TiXmlDocument theDocument;
        theDocument.Parse(inXML.c_str(), nullptr, TIXML_ENCODING_LEGACY);
        if (theDocument.Error()) theDocument.Clear();
        oxDynamicNetWriter theEvents(1024);
        oxXMLNetWriter::writeNetXML(theEvents, &theDocument);
        oxDynamicNetWriter theContent(1024);
        theContent.putUInt32(1);
        theContent.putString("Content-Type");
        theContent.putString("text/plain");
        theContent.putString(inXML);
        std::lock_guard<std::mutex> theLock(itsMutex);
        itsEvents.assign(reinterpret_cast<const char*>(theEvents.getBuffer()), theEvents.count());
        itsContent.assign(reinterpret_cast<const char*>(theContent.getBuffer()), theContent.count());
        itsFailure = inFailure;
    }

    void submitRequest(oxNetObject* inRequest) override {
        std::string theAnswer;
        uint16_t theFailure = 0;
        {
            std::lock_guard<std::mutex> theLock(itsMutex);
            theFailure = inRequest->getType() == cenNOT_Login ? 0 : itsFailure;
            if (inRequest->getType() == cenNOT_GetReportFile || inRequest->getType() == cenNOT_GetLogFile) {
                theAnswer = itsContent;
            } else if (inRequest->getType() == cenNOT_XMLCommand ||
                       inRequest->getType() == cenNOT_XMLCommandWithoutSession) {
                theAnswer = itsEvents;
            }
        }
        if (theFailure != 0) {
            inRequest->setError(theFailure, "The central server refused \"$n\".", 'n', inRequest->getName());
            inRequest->setState(oxNOS_error);
            return;
        }
        uint16_t theCode = 0;
        try {
            theCode = inRequest->receiveData(reinterpret_cast<const uint8_t*>(theAnswer.data()),
                                             static_cast<uint32_t>(theAnswer.size()), true);
        } catch (const std::exception&) {
            theCode = 772;
        }
        if (theCode != 0) {
            if (inRequest->getErrorCode() == 0) inRequest->setError(theCode, "Unreadable answer.");
            inRequest->setState(oxNOS_error);
            return;
        }
        inRequest->setState(oxNOS_done);
    }

private:
    // Open for good and never carrying a byte: the handler counts as connected.
    class OpenEndpoint : public oxTCPEndpoint {
    public:
        OpenEndpoint() : oxTCPEndpoint(nullptr, -1) {}
        bool isOpen() const override { return true; }
    };

    std::mutex itsMutex;
    std::string itsEvents;
    std::string itsContent;
    uint16_t itsFailure = 0;
};

// Zones with references, object types, flags, numbers and property lists, a derived zone
// type, an array of references, and the commands GetDNSZones, AddDNSZone, SetProperties,
// SetObjectAccess and RemovePropertyDefinition.
inline std::shared_ptr<oxWSDL> scriptedModel() {
    auto theWSDL = std::make_shared<oxWSDL>();
    oxWSDL& w = *theWSDL;
    w.addSimpleType("ObjRef", oxWSDL::type_string, nullptr, "", nullptr);
    w.addSimpleType("ObjectType", oxWSDL::type_string, nullptr, "", nullptr);
    TiXmlElement* theProperty = w.addComplexType("Property", nullptr, "", nullptr);
    w.addElement("name", oxWSDL::type_string, nullptr, theProperty, false, 1, 1);
    w.addElement("value", oxWSDL::type_string, nullptr, theProperty, false, 0, 1);
    TiXmlElement* theProperties = w.addComplexType("ArrayOfProperty", nullptr, "", nullptr);
    w.addElement("property", "tns:Property", nullptr, theProperties, false, 0, -1);
    TiXmlElement* theZone = w.addComplexType("DNSZone", nullptr, "", nullptr);
    w.addElement("ref", "tns:ObjRef", nullptr, theZone, false, 0, 1);
    w.addElement("name", oxWSDL::type_string, nullptr, theZone, false, 1, 1);
    w.addElement("objType", "tns:ObjectType", nullptr, theZone, false, 0, 1);
    w.addElement("dynamic", oxWSDL::type_boolean, nullptr, theZone, false, 0, 1);
    w.addElement("ttl", oxWSDL::type_unsignedInt, nullptr, theZone, false, 0, 1);
    w.addElement("customProperties", "tns:ArrayOfProperty", nullptr, theZone, false, 0, 1);
    TiXmlElement* theZones = w.addComplexType("ArrayOfDNSZone", nullptr, "", nullptr);
    w.addElement("dnsZone", "tns:DNSZone", nullptr, theZones, false, 0, -1);
    TiXmlElement* theAged = w.addDerivedComplexType("AgedDNSZone", "tns:DNSZone", nullptr, "");
    w.addElement("age", oxWSDL::type_int, nullptr, theAged, false, 0, 1);

    TiXmlElement* theGet = w.addComplexType(w.addTopElement("GetDNSZones", nullptr));
    w.addElement("session", oxWSDL::type_string, nullptr, theGet, false, 1, 1);
    w.addElement("filter", oxWSDL::type_string, nullptr, theGet, false, 0, 1);
    w.addElement("limit", oxWSDL::type_int, nullptr, theGet, false, 0, 1);
    TiXmlElement* theGot = w.addComplexType(w.addTopElement("GetDNSZonesResponse", nullptr));
    w.addElement("dnsZones", "tns:ArrayOfDNSZone", nullptr, theGot, false, 1, 1);
    w.addElement("totalResults", oxWSDL::type_unsignedInt, nullptr, theGot, false, 1, 1);
    w.addCommand("GetDNSZones", "");

    TiXmlElement* theAdd = w.addComplexType(w.addTopElement("AddDNSZone", nullptr));
    w.addElement("session", oxWSDL::type_string, nullptr, theAdd, false, 1, 1);
    w.addElement("dnsZone", "tns:DNSZone", nullptr, theAdd, false, 1, 1);
    TiXmlElement* theAdded = w.addComplexType(w.addTopElement("AddDNSZoneResponse", nullptr));
    w.addElement("ref", "tns:ObjRef", nullptr, theAdded, false, 1, 1);
    w.addCommand("AddDNSZone", "");

    TiXmlElement* theSet = w.addComplexType(w.addTopElement("SetProperties", nullptr));
    w.addElement("session", oxWSDL::type_string, nullptr, theSet, false, 1, 1);
    w.addElement("ref", "tns:ObjRef", nullptr, theSet, false, 1, 1);
    w.addElement("properties", "tns:ArrayOfProperty", nullptr, theSet, false, 1, 1);
    w.addComplexType(w.addTopElement("SetPropertiesResponse", nullptr));
    w.addCommand("SetProperties", "");

    // An array of references that a REST path names, and an object type it fixes.
    TiXmlElement* theRefs = w.addComplexType("ArrayOfObjRef", nullptr, "", nullptr);
    w.addElement("ref", "tns:ObjRef", nullptr, theRefs, false, 0, -1);
    TiXmlElement* theAccess = w.addComplexType(w.addTopElement("SetObjectAccess", nullptr));
    w.addElement("session", oxWSDL::type_string, nullptr, theAccess, false, 1, 1);
    w.addElement("objRefs", "tns:ArrayOfObjRef", nullptr, theAccess, false, 1, 1);
    w.addComplexType(w.addTopElement("SetObjectAccessResponse", nullptr));
    w.addCommand("SetObjectAccess", "");
    TiXmlElement* theRemove = w.addComplexType(w.addTopElement("RemovePropertyDefinition", nullptr));
    w.addElement("session", oxWSDL::type_string, nullptr, theRemove, false, 1, 1);
    w.addElement("objType", "tns:ObjectType", nullptr, theRemove, false, 1, 1);
    w.addElement("property", oxWSDL::type_string, nullptr, theRemove, false, 1, 1);
    w.addComplexType(w.addTopElement("RemovePropertyDefinitionResponse", nullptr));
    w.addCommand("RemovePropertyDefinition", "");
    return theWSDL;
}

// A connect hook for a session manager: every exchange goes to the central, whose
// reference text is the one given with the model to setCurrentWSDL.
inline std::function<xmlSession::Connection(const std::string&, uint16_t, oxNetRequest&, std::string&, bool,
                                            const oxDeadline&)>
scriptedConnectHook(std::shared_ptr<ScriptedCentral> inCentral, const std::string& inReference) {
    return [inCentral, inReference](const std::string&, uint16_t, oxNetRequest& ioRequest, std::string& outReference,
                                    bool inOneShot, const oxDeadline&) -> xmlSession::Connection {
        inCentral->executeRequest(&ioRequest);
        outReference = inReference;
        return inOneShot ? nullptr : inCentral;
    };
}

}  // namespace oxtest
