#include "util/oxXMLTinyWriter.h"

#include <tinyxml.h>

namespace {
const char* orDefault(const char* inText, const char* inDefault) { return inText ? inText : inDefault; }
}  // namespace

void oxXMLTinyWriter::writeDeclaration(const char* inVersion, const char* inEncoding, const char* inStandalone) {
    if (!itsCurrent) return;
    itsCurrent->LinkEndChild(
        new TiXmlDeclaration(orDefault(inVersion, "1.0"), orDefault(inEncoding, "utf-8"), orDefault(inStandalone, "")));
}

void oxXMLTinyWriter::startElement(const char* inName) {
    if (!itsCurrent) return;
    itsCurrent = itsCurrent->LinkEndChild(new TiXmlElement(inName));
}

void oxXMLTinyWriter::endElement() {
    if (!itsCurrent) return;
    itsCurrent = (itsStopAtStart && itsCurrent == itsStart) ? nullptr : itsCurrent->Parent();
}

void oxXMLTinyWriter::writeText(const char* inText, bool inAsCDATA) {
    if (!itsCurrent || !inText || !*inText) return;
    auto* theText = new TiXmlText(inText);
    theText->SetCDATA(inAsCDATA);
    itsCurrent->LinkEndChild(theText);
}

void oxXMLTinyWriter::writeAttribute(const char* inName, const char* inValue) {
    // No attribute has an empty name; TinyXML would also stop the process on its internal
    // assertion at the second one.
    if (!itsCurrent || !inName || !*inName) return;
    if (TiXmlElement* theElement = itsCurrent->ToElement()) theElement->SetAttribute(inName, inValue);
}

void oxXMLTinyWriter::writeComment(const char* inText) {
    if (!itsCurrent) return;
    auto* theComment = new TiXmlComment();
    theComment->SetValue(inText);
    itsCurrent->LinkEndChild(theComment);
}

void oxXMLTinyWriter::writeUnknown(const char* inText) {
    if (!itsCurrent) return;
    auto* theUnknown = new TiXmlUnknown();
    theUnknown->SetValue(inText);
    itsCurrent->LinkEndChild(theUnknown);
}

void oxXMLTinyWriter::writeDocument(const char* inValue) {
    if (!itsCurrent) return;
    // A document cannot stand below another node: nothing is added and the tree's
    // document records TinyXML's error for it (TinyXML's own LinkEndChild would stop
    // the process on its internal assertion here).
    (void)inValue;
    if (TiXmlDocument* theDocument = itsCurrent->GetDocument())
        theDocument->SetError(TiXmlBase::TIXML_ERROR_DOCUMENT_TOP_ONLY, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
}

void oxXMLTinyWriter::readNetXML(oxNetReader& ioReader, TiXmlNode* ioNode) {
    oxXMLTinyWriter theWriter(ioNode, true);
    theWriter.replay(ioReader);
}
