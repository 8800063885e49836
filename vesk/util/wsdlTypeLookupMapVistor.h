#pragma once
// Fills a WSDL type lookup from a schema subtree: every element with a "name" attribute
// (the first attribute of that name, ASCII case ignored) is entered as "tns:" + its value,
// unless an element earlier in document order took that key.

#include <map>
#include <string>

#include <tinyxml.h>

class wsdlTypeLookupMapVistor : public TiXmlVisitor {
public:
    explicit wsdlTypeLookupMapVistor(std::map<std::string, TiXmlElement*>& ioLookup) : itsLookup(ioLookup) {}

    bool VisitEnter(const TiXmlDocument&) override { return true; }
    bool VisitExit(const TiXmlDocument&) override { return true; }
    bool VisitEnter(const TiXmlElement& inElement, const TiXmlAttribute* inFirstAttribute) override;
    bool VisitExit(const TiXmlElement&) override { return true; }
    bool Visit(const TiXmlDeclaration&) override { return true; }
    bool Visit(const TiXmlText&) override { return true; }
    bool Visit(const TiXmlComment&) override { return true; }
    bool Visit(const TiXmlUnknown&) override { return true; }

private:
    std::map<std::string, TiXmlElement*>& itsLookup;
};
