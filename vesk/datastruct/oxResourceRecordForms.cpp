// The exchange forms of a resource record: child elements of an XML element, the
// record's own binary net form and its form as a value of the net reader and writer.

#include "datastruct/oxResourceRecord.h"

#include "datastruct/oxObjReference.h"
#include "netobjects/oxNetReader.h"
#include "netobjects/oxNetWriter.h"
#include "util/oxXMLUtil.h"
#include "util/oxXMLWriter.h"

#include <tinyxml.h>

namespace {

// Builds a record from the child elements of an XML element and writes those children back, and
// moves a record through oxNetWriter and oxNetReader in two forms. The constructor reads each
// child with a default, splits TXT data with splitLongStrings and assigns a fully built record;
// writeXML leaves out ref when it is -1 and aging when it is 0. operator<< and operator>> use the
// order ref, name, TTL, type, data, comment, enabled, aging, while putRecordValue and
// getRecordValue use name, TTL, type, data, comment, aging, enabled, ref, so each reader works
// only with its own writer.
const TiXmlElement* childOf(const TiXmlElement* inElement, const char* inName) {
    return inElement ? inElement->FirstChildElement(inName) : nullptr;
}

// The reference number of a "ref" text: the id of the reference it names, -1 for none.
std::int32_t refNumberOf(const TiXmlElement* inElement) {
    std::string theText;
    // Text that cannot be read gives -1, the same value writeXML uses to leave ref out.
    if (!oxXMLUtil::readText(inElement, theText)) return -1;
    return static_cast<std::int32_t>(oxObjReference(theText).itsId);
}

void writeElement(oxXMLWriter& ioWriter, const char* inName, const std::string& inText) {
    ioWriter.startElement(inName);
    ioWriter.writeText(inText.c_str(), false);
    ioWriter.endElement();
}

}  // namespace

oxResourceRecord::oxResourceRecord(const TiXmlElement* inElement) {
    const std::int32_t theRef = refNumberOf(childOf(inElement, "ref"));
    const std::string theName = oxXMLUtil::getText(childOf(inElement, "name"), "", kMaxNameLength);
    const std::string theTTL = oxXMLUtil::getText(childOf(inElement, "ttl"), "", kMaxTTLLength);
    // Absent elements fall back to type "Any", an empty data text, enabled true and aging 0.
    const std::string theType = oxXMLUtil::getText(childOf(inElement, "type"), "Any");
    std::string theData = oxXMLUtil::getText(childOf(inElement, "data"), "");
    const std::string theComment = oxXMLUtil::getText(childOf(inElement, "comment"), "", kMaxCommentLength);
    const std::uint32_t theAging = oxXMLUtil::getUInt(childOf(inElement, "aging"), 0);
    const bool theEnabled = oxXMLUtil::getBool(childOf(inElement, "enabled"), true);

    const std::int32_t theCode = getTypeCode(theType.c_str());
    // Only TXT data goes through splitLongStrings, with kMaxStringLength as the piece size.
    if (theCode == kTypeTXT) theData = splitLongStrings(theData, kMaxStringLength);
    *this = oxResourceRecord(nullptr, theRef, theName, theTTL, theCode, theData, theComment,
                             static_cast<std::int32_t>(theAging), theEnabled);
}

oxXMLWriter& oxResourceRecord::writeXML(oxXMLWriter& ioWriter, const oxResourceRecord& inRecord) {
    if (inRecord.itsRef != -1) {
        const oxObjReference theRef(obj_dnsRecord, static_cast<std::uint32_t>(inRecord.itsRef));
        writeElement(ioWriter, "ref", theRef.toString());
    }
    writeElement(ioWriter, "name", inRecord.itsName);
    writeElement(ioWriter, "type", getTypeName(inRecord.itsType));
    writeElement(ioWriter, "ttl", inRecord.itsTTL);
    writeElement(ioWriter, "data", inRecord.itsData);
    writeElement(ioWriter, "comment", inRecord.itsComment);
    writeElement(ioWriter, "enabled", inRecord.itsEnabled ? "1" : "0");
    if (inRecord.itsAging != 0) writeElement(ioWriter, "aging", std::to_string(inRecord.itsAging));
    return ioWriter;
}

oxNetWriter& operator<<(oxNetWriter& ioWriter, const oxResourceRecord& inRecord) {
    // The ref goes out as 32 unsigned bits, so -1 is sent as 0xFFFFFFFF and cast back by the
    // readers; the type is cut to 16 bits.
    ioWriter.putUInt32(static_cast<std::uint32_t>(inRecord.getRef()));
    ioWriter.putString(inRecord.getName());
    ioWriter.putString(inRecord.getTTL());
    ioWriter.putUInt16(static_cast<std::uint16_t>(inRecord.getType()));
    ioWriter.putString(inRecord.getData());
    ioWriter.putString(inRecord.getComment());
    ioWriter.putBool(inRecord.isEnabled());
    ioWriter.putUInt32(inRecord.getAging());
    return ioWriter;
}

oxNetReader& operator>>(oxNetReader& ioReader, oxResourceRecord& outRecord) {
    // Every field is read before the record changes, so a short form leaves it as it was.
    const std::uint32_t theRef = ioReader.getUInt32();
    const std::string theName = ioReader.getConstString();
    const std::string theTTL = ioReader.getConstString();
    const std::uint16_t theCode = ioReader.getUInt16();
    const std::string theData = ioReader.getConstString();
    const std::string theComment = ioReader.getConstString();
    const bool theEnabled = ioReader.getBool();
    const std::uint32_t theAging = ioReader.getUInt32();

    // This constructor takes no ref, so the record is built without a collection and the ref is
    // set afterwards.
    outRecord = oxResourceRecord(nullptr, theName, theTTL, theCode, theData, theComment,
                                 static_cast<std::int32_t>(theAging), theEnabled);
    outRecord.setRef(static_cast<std::int32_t>(theRef));
    return ioReader;
}

void putRecordValue(oxNetWriter& ioWriter, const oxResourceRecord& inRecord) {
    ioWriter.putString(inRecord.getName());
    ioWriter.putString(inRecord.getTTL());
    ioWriter.putUInt16(static_cast<std::uint16_t>(inRecord.getType()));
    ioWriter.putString(inRecord.getData());
    ioWriter.putString(inRecord.getComment());
    ioWriter.putUInt32(inRecord.getAging());
    ioWriter.putBool(inRecord.isEnabled());
    ioWriter.putUInt32(static_cast<std::uint32_t>(inRecord.getRef()));
}

void getRecordValue(oxNetReader& ioReader, oxResourceRecord& ioRecord) {
    const std::string theName = ioReader.getConstString();
    const std::string theTTL = ioReader.getConstString();
    const std::uint16_t theType = ioReader.getUInt16();
    const std::string theData = ioReader.getConstString();
    const std::string theComment = ioReader.getConstString();
    const std::uint32_t theAging = ioReader.getUInt32();
    const bool theEnabled = ioReader.getBool();
    const std::uint32_t theRef = ioReader.getUInt32();
    // Unlike operator>>, this assigns the eight values through setters on the existing record
    // rather than replacing it, so members this form does not carry are not assigned here.
    ioRecord.setName(theName);
    ioRecord.setTTL(theTTL);
    ioRecord.setType(theType);
    ioRecord.setData(theData);
    ioRecord.setComment(theComment);
    ioRecord.setAging(static_cast<std::int32_t>(theAging));
    ioRecord.setEnabled(theEnabled);
    ioRecord.setRef(static_cast<std::int32_t>(theRef));
}
