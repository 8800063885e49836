/*
 * Writes XML onto a caller's stream as events arrive, keeping a stack of open element names and a
 * depth that sets the indentation. A start tag pushes its name and an end tag pops it, so end tags
 * always match their start tags; the destructor, endDocument and close write the end tags of any
 * elements still open. Texts and comments go through oxXMLUtil's encoders before they reach the
 * stream. Each write first asks isGood(), which a derived writer may override, and drops the event
 * when there is no stream. The depth starts at -1, so the first start tag is written without a
 * line break.
 */
#include "util/oxXMLStreamWriter.h"

#include <stdexcept>

#include "debug/oxAssert.h"
#include "util/oxXMLUtil.h"

namespace {
// A null text is a caller error, reported as std::logic_error like std::string does.
std::string requireText(const char* inText) {
    if (!inText) throw std::logic_error("oxXMLStreamWriter: null text");
    return inText;
}
}  // namespace

oxXMLStreamWriter::~oxXMLStreamWriter() {
    try {
        endAllElements();
    } catch (...) {
        // a failing stream must not leave a destructor
    }
}

// Starts a new line and indents it one tab per level; std::endl also flushes the stream at every
// line.
void oxXMLStreamWriter::writeIndent(std::int32_t inDepth) {
    *itsStream << std::endl;
    for (std::int32_t i = 0; i < inDepth; ++i) *itsStream << '\t';
}

void oxXMLStreamWriter::writeDeclaration(const char* inVersion, const char* inEncoding, const char* inStandalone) {
    if (!isGood()) return;
    OX_ASSERT(itsStream);
    if (!itsStream) return;
    *itsStream << "<?xml version='" << (inVersion ? inVersion : "1.0") << "' encoding='"
               << (inEncoding ? inEncoding : "utf-8");
    // The standalone part appears only when it is non-empty; with all three null the line reads
    // <?xml version='1.0' encoding='utf-8'?> and a line break.
    if (inStandalone && *inStandalone) *itsStream << "' standalone='" << inStandalone;
    *itsStream << "'?>\n";
}

void oxXMLStreamWriter::startElement(const char* inName) {
    if (!isGood()) return;
    OX_ASSERT(itsStream);
    if (!itsStream) return;
    // A null name marks the stream bad as well as throwing, so writes that reach the stream
    // afterwards fail.
    if (!inName) {
        itsStream->setstate(std::ios::badbit);
        throw std::logic_error("oxXMLStreamWriter: null element name");
    }
    // The first start tag moves the depth from -1 to 0 with no line break, so the text does not
    // begin with an empty line; every later start tag starts a new line indented by the current
    // depth, one tab for a child of the root.
    if (itsDepth < 0)
        itsDepth = 0;
    else
        writeIndent(itsDepth);
    *itsStream << '<' << inName << '>';
    itsElements.emplace_back(inName);
    ++itsDepth;
    itsLastWasEnd = false;
}

// Callers must make sure an element is open and the stream exists. The end tag gets its own line
// only when it follows another end tag: <a>text</a> stays on one line, while a parent's end tag
// goes under its last child's.
void oxXMLStreamWriter::writeEndTag() {
    --itsDepth;
    if (itsLastWasEnd) writeIndent(itsDepth);
    *itsStream << "</" << itsElements.back() << '>';
    itsElements.pop_back();
    itsLastWasEnd = true;
}

void oxXMLStreamWriter::endElement() {
    // With no open element this does nothing, so extra calls do no harm.
    if (!isGood() || itsElements.empty()) return;
    OX_ASSERT(itsStream);
    if (!itsStream) return;
    writeEndTag();
}

void oxXMLStreamWriter::writeText(const char* inText, bool inAsCDATA) {
    if (!isGood()) return;
    OX_ASSERT(itsStream);
    if (!itsStream) return;
    // A null CDATA text marks the stream bad and returns, while a null plain text throws
    // std::logic_error from requireText.
    if (inAsCDATA && !inText) {
        itsStream->setstate(std::ios::badbit);
        return;
    }
    std::string theText;
    // Plain text is encoded with both flags off: every control character, tab included, becomes a
    // hexadecimal reference.
    if (inAsCDATA)
        oxXMLUtil::appendCDATA(inText, theText);
    else
        oxXMLUtil::encodeXML(requireText(inText), theText, false, false);
    *itsStream << theText;
}

void oxXMLStreamWriter::writeComment(const char* inText) {
    if (!isGood()) return;
    OX_ASSERT(itsStream);
    if (!itsStream) return;
    if (!inText) {
        itsStream->setstate(std::ios::badbit);
        return;
    }
    std::string theText;
    // A comment is written at its element's indentation and ends its own line, but no line break
    // comes before it.
    if (itsDepth > 0) theText.assign(static_cast<std::size_t>(itsDepth), '\t');
    oxXMLUtil::appendComment(inText, theText);
    theText += '\n';
    *itsStream << theText;
}

void oxXMLStreamWriter::endAllElements() {
    // Only the stream is checked, not isGood(), so the destructor closes open elements even when a
    // derived writer reports itself not good.
    if (!itsStream) return;
    while (!itsElements.empty()) writeEndTag();
}

void oxXMLStreamWriter::endDocument() {
    if (!isGood()) return;
    endAllElements();
}

void oxXMLStreamWriter::close() { endDocument(); }
