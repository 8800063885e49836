#include "util/wsdlTypeLookupMapVistor.h"

#include "util/oxStringUtils.h"

bool wsdlTypeLookupMapVistor::VisitEnter(const TiXmlElement& inElement, const TiXmlAttribute* inFirstAttribute) {
    for (const TiXmlAttribute* theAttribute = inFirstAttribute; theAttribute; theAttribute = theAttribute->Next()) {
        if (!oxStringUtils::equalString(theAttribute->Name(), "name", false)) continue;
        // The lookup hands out the element for reading and for the builders' additions.
        itsLookup.emplace(std::string("tns:") + theAttribute->Value(), const_cast<TiXmlElement*>(&inElement));
        break;
    }
    return true;
}
