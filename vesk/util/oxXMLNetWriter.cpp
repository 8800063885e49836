/*
 * Sends XML events over a net writer as a tag byte followed by that event's texts. Each event
 * method returns at once after endDocument, so nothing follows the end tag. writeNetXML wraps a
 * caller's net writer, writes a node's children, calls oxXMLUtil::throwNestingTooDeep when
 * writeChildren reports false, then ends the document.
 */
#include "util/oxXMLNetWriter.h"

#include <string>

#include "netobjects/oxNetWriter.h"
#include "util/oxXMLUtil.h"

namespace {
// These values are the bytes sent, so renumbering them changes the stream format.
enum eventTag : unsigned char {
    kTagEnd = 0,
    kTagDocument = 1,
    kTagDeclaration = 2,
    kTagComment = 3,
    kTagStartElement = 4,
    kTagEndElement = 5,
    kTagAttribute = 6,
    kTagText = 7,
    kTagUnknown = 8
};
}  // namespace

oxXMLNetWriter::~oxXMLNetWriter() {
    try {
        endDocument();
    } catch (...) {
        // A writer that refuses the end tag cannot be helped here; the object carrying
        // the stream fails on its own when it is sent.
    }
}

void oxXMLNetWriter::putTag(unsigned char inTag) { itsWriter.putData(&inTag, 1); }

// A null text goes out as an empty string, so each event keeps its fixed count of texts.
void oxXMLNetWriter::putText(const char* inText) { itsWriter.putString(inText ? inText : ""); }

void oxXMLNetWriter::endDocument() {
    if (itsEnded) return;
    // The flag is set before the write, so a throwing putData is not retried by the destructor.
    itsEnded = true;
    putTag(kTagEnd);
}

void oxXMLNetWriter::writeDocument(const char* inValue) {
    if (itsEnded) return;
    putTag(kTagDocument);
    putText(inValue);
}

void oxXMLNetWriter::writeDeclaration(const char* inVersion, const char* inEncoding, const char* inStandalone) {
    if (itsEnded) return;
    putTag(kTagDeclaration);
    putText(inVersion);
    putText(inEncoding);
    putText(inStandalone);
}

void oxXMLNetWriter::writeComment(const char* inText) {
    if (itsEnded) return;
    putTag(kTagComment);
    putText(inText);
}

void oxXMLNetWriter::startElement(const char* inName) {
    if (itsEnded) return;
    putTag(kTagStartElement);
    putText(inName);
}

void oxXMLNetWriter::endElement() {
    if (itsEnded) return;
    putTag(kTagEndElement);
}

void oxXMLNetWriter::writeAttribute(const char* inName, const char* inValue) {
    if (itsEnded) return;
    putTag(kTagAttribute);
    putText(inName);
    putText(inValue);
}

void oxXMLNetWriter::writeText(const char* inText, bool inAsCDATA) {
    if (itsEnded) return;
    putTag(kTagText);
    // One byte between the tag and the text: 1 for CDATA, 0 otherwise.
    const unsigned char theCDATA = inAsCDATA ? 1 : 0;
    itsWriter.putData(&theCDATA, 1);
    putText(inText);
}

void oxXMLNetWriter::writeUnknown(const char* inText) {
    if (itsEnded) return;
    putTag(kTagUnknown);
    putText(inText);
}

oxNetWriter& oxXMLNetWriter::writeNetXML(oxNetWriter& ioWriter, const TiXmlNode* inNode) {
    oxXMLNetWriter theWriter(ioWriter);
    // A tree the reading side would refuse is not sent cut short.
    if (!theWriter.writeChildren(inNode)) oxXMLUtil::throwNestingTooDeep();
    // Called here rather than left to the destructor, so a failing write reaches the caller
    // instead of being swallowed.
    theWriter.endDocument();
    return ioWriter;
}
