/*
 * Implements the appliance settings requests over shell scripts run through uaApplianceScript.
 * Most settings travel as whole XML documents: a get runs its script and sends the parsed output
 * as net XML, and a set reads the request's document, prints it to text and feeds that text to the
 * script's input. Services and SNMP instead map XML elements to key=value settings, compare them
 * with the current values, and rerun the script with -set only on a change. Failures are thrown
 * rather than returned, so each execute that returns gives 0.
 */
#include "netobjects/uaNetResponseAppliance.h"

#include <tinyxml.h>

#include <map>
#include <vector>

#include "appliance/uaAppliancePaths.h"
#include "appliance/uaApplianceScript.h"
#include "appliance/uaApplianceSettings.h"
#include "appliance/uaLogMask.h"
#include "debug/oxAssert.h"
#include "debug/oxInfoLog.h"
#include "messages/oxException.h"
#include "messages/oxMessage.h"
#include "netobjects/oxNetReader.h"
#include "netobjects/oxNetWriter.h"
#include "util/oxStream.h"
#include "util/oxStringUtils.h"
#include "util/oxXMLNetWriter.h"
#include "util/oxXMLTinyWriter.h"
#include "util/oxXMLUtil.h"

namespace {

// A script that reads or writes one settings document, with its texts.
struct DocumentScript {
    // Script path from uaAppliancePaths, run with the single optional argument below.
    const char* script;
    const char* argument;         // null: no argument
    const char* debugLine;        // level 5, with the output or the input text
    const char* failureTemplate;  // 262 when the script printed nothing
};

// A set entry feeds the printed request document to its script's input. A get entry runs its
// script with empty input and reads the output.
constexpr DocumentScript kNetworkGet = {uaAppliancePaths::kNetworkGetScript, nullptr, "getting network config: %s",
                                        "Error while reading network configuration. Got error: $i."};
constexpr DocumentScript kNetworkSet = {uaAppliancePaths::kNetworkSetScript, nullptr, "setting network config: %s",
                                        "Error while setting network configuration. Got error: $i."};
constexpr DocumentScript kNTPGet = {uaAppliancePaths::kNTPGetScript, nullptr, "getting NTP config: %s",
                                    "Error while reading NTP configuration. Got error: $i."};
constexpr DocumentScript kNTPSet = {uaAppliancePaths::kNTPSetScript, nullptr, "setting NTP config: %s",
                                    "Error while setting NTP configuration. Got error: $i."};
constexpr DocumentScript kWebServerGet = {uaAppliancePaths::kWebServerGetScript, nullptr,
                                          "getting webserver config: %s",
                                          "Error while reading webserver configuration. Got error: $i."};
constexpr DocumentScript kWebServerSet = {uaAppliancePaths::kWebServerSetScript, nullptr,
                                          "setting webserver config: %s",
                                          "Error while setting webserver configuration. Got error: $i."};
constexpr DocumentScript kRemoteAccessGet = {uaAppliancePaths::kRemoteAccessGetScript, nullptr,
                                             "getting remote access config: %s",
                                             "Error while reading remote access configuration. Got error: $i."};
constexpr DocumentScript kRemoteAccessSet = {uaAppliancePaths::kRemoteAccessSetScript, nullptr,
                                             "setting remote access config: %s",
                                             "Error while setting remote access configuration. Got error: $i."};
// The anycast entries share one script and pick the action by argument. kAnycastState runs the
// same -get as kAnycastGet, but with its own texts, because its output is reduced to two switches.
constexpr DocumentScript kAnycastStatus = {uaAppliancePaths::kAnycastScript, "-status", "getting Anycast status: %s",
                                           "Error while reading Anycast state. Got error: $i."};
constexpr DocumentScript kAnycastGet = {uaAppliancePaths::kAnycastScript, "-get", "getting Anycast config: %s",
                                        "Error while reading Anycast configuration. Got error: $i."};
constexpr DocumentScript kAnycastSet = {uaAppliancePaths::kAnycastScript, "-set", "setting Anycast config: %s",
                                        "Error while setting Anycast configuration. Got error: $i."};
constexpr DocumentScript kAnycastState = {uaAppliancePaths::kAnycastScript, "-get", "getting Anycast state: %s",
                                          "Error while reading Anycast state. Got error: $i."};
constexpr DocumentScript kRemoteLoggingGet = {uaAppliancePaths::kRemoteLoggingGetScript, nullptr,
                                              "getting remote logging config: %s",
                                              "Error while reading remote logging configuration. Got error: $i."};
constexpr DocumentScript kRemoteLoggingSet = {uaAppliancePaths::kRemoteLoggingSetScript, nullptr,
                                              "setting remote logging config: %s",
                                              "Error while setting remote logging configuration. Got error: $i."};

// Failure templates for runs checked with checkRun, outside the DocumentScript table.
constexpr const char* kServicesWriteFailed = "Error while writing service config. Got error: $i.";
constexpr const char* kSNMPWriteFailed = "Error while writing SNMP config. Got error: $i.";
constexpr const char* kSupportInfoFailed = "Error while getting support info. Got error: $i.";
// Refusal text for switching the web service on. OX_SUPPORT_ADDRESS is joined to it by literal
// concatenation at compile time.
constexpr const char* kWebServiceDisabled =
    "Web service functionality has been disabled. Please contact " OX_SUPPORT_ADDRESS ".";
// The services-script key whose change to "1" uaNResSetServices refuses.
constexpr const char* kWebServiceKey = "OX_SERVICE_WEB";
// The name sent with the support archive, independent of the temporary file's own name.
constexpr const char* kSupportInfoFileName = "oxSupportInfo.tgz";

// The level-5 debug entry with a text whose secrets are masked; the lines of a document or
// of a script's input stay lines.
void logDebugText(const char* inFormat, const std::string& inText, std::string (*inMask)(const std::string&)) {
    // Returns before masking, so the mask function runs only when level 5 would actually be
    // written.
    if (oxInfoLog::isLevelDisabled(5)) return;
    oxInfoLog::logLines(5, inFormat, inMask(inText).c_str());
}

uaApplianceScript::Result runDocumentScript(const DocumentScript& inScript, const std::string& inInput) {
    std::vector<std::string> theArguments;
    // Only the anycast entries carry an argument, so the other scripts run with an empty argument
    // list.
    if (inScript.argument != nullptr) theArguments.emplace_back(inScript.argument);
    uaApplianceScript::Result theRun = uaApplianceScript::run(inScript.script, theArguments, inInput);
    // The run is checked against the entry's failure template before the result is handed back, so
    // callers receive only runs that passed this check.
    uaApplianceScript::checkRunWithOutput(theRun, inScript.failureTemplate);
    return theRun;
}

// Get form, steps up to the logged output: the script's output text.
std::string readDocumentText(oxThreadedNetResponse& inHandler, const oxNetReader& inReader,
                             const DocumentScript& inScript) {
    // A get request carries no fields, so the whole-read check expects nothing to be left. The
    // script then runs with empty input.
    logRequestStart(inHandler, 4);
    checkWholeRead(inReader);
    std::string theOutput = runDocumentScript(inScript, std::string()).output;
    // Masked with maskXMLText, because the script's output is an XML document.
    logDebugText(inScript.debugLine, theOutput, uaLogMask::maskXMLText);
    return theOutput;
}

// The output as a document; what the parser could not read is left out silently.
void parseOutput(const std::string& inOutput, TiXmlDocument& outDocument) {
    // The parse result is not inspected. TIXML_ENCODING_LEGACY keeps TinyXML from treating the
    // text as UTF-8.
    outDocument.Parse(inOutput.c_str(), nullptr, TIXML_ENCODING_LEGACY);
}

uint16_t answerDocument(oxThreadedNetResponse& inHandler, oxNetReader& ioReader, const DocumentScript& inScript,
                        oxNetWriter& ioBody) {
    // The get path: script output, parsed into a tree, then written to the body as net XML.
    const std::string theOutput = readDocumentText(inHandler, ioReader, inScript);
    TiXmlDocument theDocument;
    parseOutput(theOutput, theDocument);
    oxXMLNetWriter::writeNetXML(ioBody, &theDocument);
    logRequestDone(inHandler);
    return 0;
}

// The request's document, read before the first log line.
void readRequestDocument(oxThreadedNetResponse& inHandler, oxNetReader& ioReader, TiXmlDocument& outDocument) {
    // Set requests log their start at level 3, whereas get requests log theirs at level 4.
    oxXMLTinyWriter::readNetXML(ioReader, &outDocument);
    logRequestStart(inHandler, 3);
    checkWholeRead(ioReader);
}

uint16_t passDocument(oxThreadedNetResponse& inHandler, oxNetReader& ioReader, const DocumentScript& inScript) {
    std::string theText;
    {
        // Scoped to this block, so the parsed tree is destroyed once it is printed and before the
        // script runs.
        TiXmlDocument theDocument;
        readRequestDocument(inHandler, ioReader, theDocument);
        oxXMLUtil::print(&theDocument, theText, false, false, false);
    }
    logDebugText(inScript.debugLine, theText, uaLogMask::maskXMLText);
    // The result is dropped; for a set, only the check inside runDocumentScript matters.
    runDocumentScript(inScript, theText);
    logRequestDone(inHandler);
    return 0;
}

void writeTextElement(oxXMLWriter& ioWriter, const char* inName, const std::string& inText) {
    ioWriter.startElement(inName);
    ioWriter.writeText(inText.c_str(), false);
    ioWriter.endElement();
}

// Runs a "-set" whose input is "key=value" lines.
void writeSettings(const char* inScript, const char* inLogFormat, const std::string& inLines,
                   const char* inFailureTemplate) {
    // Masked with maskSettingLines rather than the XML mask, because this input is key=value
    // lines.
    logDebugText(inLogFormat, inLines, uaLogMask::maskSettingLines);
    // Always runs with -set. The output is discarded, and only the run result is checked against
    // the failure template.
    const uaApplianceScript::Result theRun = uaApplianceScript::runDiscardingOutput(inScript, {"-set"}, inLines);
    uaApplianceScript::checkRun(theRun, inFailureTemplate);
}

// The values that a services document asks for, by services-script key.
std::map<std::string, std::string> requestedServices(const TiXmlDocument& inDocument) {
    std::map<std::string, std::string> theRequested;
    const TiXmlElement* theRoot = inDocument.FirstChildElement("services");
    // A document without a services root requests nothing, so uaNResSetServices finds no change
    // and writes nothing.
    if (theRoot == nullptr) return theRequested;
    for (const TiXmlElement* theChild = theRoot->FirstChildElement(); theChild != nullptr;
         theChild = theChild->NextSiblingElement()) {
        const char* theKey = uaApplianceSettings::serviceKeyOfElement(theChild->ValueStr());
        const TiXmlNode* theFirst = theChild->FirstChild();
        // Elements with no known services-script key are skipped, as are empty elements and
        // elements whose first child is not text.
        if (theKey == nullptr || theFirst == nullptr || theFirst->ToText() == nullptr) continue;
        // Trimmed like the values the script reports, so " 1" is "1" here too.
        const std::string theValue = oxStringUtils::trim(theFirst->ValueStr());
        // Each value passes checkSettingValue as it is collected, before uaNResSetServices
        // compares or writes anything.
        uaApplianceSettings::checkSettingValue(theKey, theValue);
        // A repeated element overwrites the earlier one, so the last occurrence in the document
        // wins.
        theRequested[theKey] = theValue;
    }
    return theRequested;
}

// One group of SNMP settings from its element ("agent" or "traps"): the switch and texts.
struct SNMPGroup {
    const char* element;
    // Settings key that receives '1' or '0' from the group's enabled child.
    const char* enabledKey;
    std::vector<std::pair<const char*, const char*>> texts;  // child element, key
};

const std::vector<SNMPGroup>& snmpGroups() {
    // A static local built once on first call. Its order is the element order of the GetSNMPConfig
    // answer and the order in which SetSNMPConfig applies groups.
    static const std::vector<SNMPGroup> kGroups = {
        {"agent",
         "SNMP_AGENT_ENABLED",
         {{"community", "SNMP_AGENT_COMMUNITY"}, {"syscontact", "SNMP_AGENT_SYSCONTACT"}}},
        {"traps",
         "SNMP_TRAP_ENABLED",
         {{"port", "SNMP_TRAP_PORT"}, {"host", "SNMP_TRAP_HOST"}, {"community", "SNMP_TRAP_COMMUNITY"}}},
    };
    return kGroups;
}

bool enabledIn(const TiXmlElement* inGroup) {
    // oxXMLUtil::getBool receives null for a missing group and false as its default.
    return oxXMLUtil::getBool(inGroup != nullptr ? inGroup->FirstChildElement("enabled") : nullptr, false);
}

void applySNMPGroup(const TiXmlElement* inGroup, const SNMPGroup& inNames, uaSNMPSettings& ioSettings) {
    // assign(1, c) leaves exactly one character; for example, an enabled group gives "1" whatever
    // the key held before.
    ioSettings[inNames.enabledKey].assign(1, enabledIn(inGroup) ? '1' : '0');
    for (const auto& [theElement, theKey] : inNames.texts) {
        // inGroup is dereferenced here, so the caller passes only a found element. A missing child
        // is read with "" as the getText default.
        const std::string theValue = oxXMLUtil::getText(inGroup->FirstChildElement(theElement), "", 0);
        uaApplianceSettings::checkSettingValue(theKey, theValue);
        // A present group replaces each of its text settings, even those whose child is absent
        // from the request.
        ioSettings[theKey] = theValue;
    }
}

// The enabled switch of one anycast protocol element ("bgpConfig", "ospfConfig").
bool anycastEnabled(const TiXmlDocument& inDocument, const char* inProtocol) {
    const TiXmlElement* theRoot = inDocument.FirstChildElement("anycastConfig");
    // A missing root or protocol element reads as disabled.
    if (theRoot == nullptr) return false;
    const TiXmlNode* theNode = theRoot->FirstChild(inProtocol);
    // FirstChild by name can return a node that is not an element, hence the ToElement check.
    const TiXmlElement* theProtocol = theNode != nullptr ? theNode->ToElement() : nullptr;
    return theProtocol != nullptr && enabledIn(theProtocol);
}

}  // namespace

// ---- The frame ----------------------------------------------------------------------

void logRequestMessage(oxThreadedNetResponse& inHandler, int inLevel, const oxMessage& inMessage) {
    // Every line is prefixed with the response's name, e.g. "ConfigBackup: Request from [...]".
    oxInfoLog::log(static_cast<oxLogLevel>(inLevel), "%s: %s", inHandler.getName().c_str(),
                   inMessage.getText().c_str());
}

void logRequestStart(oxThreadedNetResponse& inHandler, int inLevel) {
    // The level is chosen by the caller: 3 for sets, 4 for gets, backup and restore.
    logRequestMessage(inHandler, inLevel, oxMessage("Request from [$d].", 'd', inHandler.getPeerDescription()));
}

void logRequestDone(oxThreadedNetResponse& inHandler) {
    // End lines are always logged at level 5.
    logRequestMessage(inHandler, 5, oxMessage("Request from [$d] done.", 'd', inHandler.getPeerDescription()));
}

void checkWholeRead(const oxNetReader& inReader) {
    // Does nothing unless level 6 is enabled.
    if (oxInfoLog::isLevelDisabled(6)) return;
    // Asserts that the reader had no error and consumed exactly its size.
    OX_ASSERT_TEXT(inReader.good() && (inReader.count() == inReader.size()),
                   "inReader.good() && (inReader.count() == inReader.size())");
}

// ---- Services and SNMP ----------------------------------------------------------------

uint16_t uaNResGetServices::execute(oxNetReader& ioReader) {
    logRequestStart(*this, 4);
    checkWholeRead(ioReader);
    std::vector<uaServiceSetting> theSettings;
    // The current values from the services script. Keys that have no XML element are left out of
    // the answer.
    uaApplianceSettings::readServiceSettings(theSettings);

    // Writes straight into itsBody: a services root with one text child per known key, then the
    // end of the document.
    oxXMLNetWriter theWriter(itsBody);
    theWriter.startElement("services");
    for (const uaServiceSetting& theSetting : theSettings) {
        const char* theElement = uaApplianceSettings::serviceElementOfKey(theSetting.key);
        if (theElement != nullptr) writeTextElement(theWriter, theElement, theSetting.value);
    }
    theWriter.endElement();
    theWriter.endDocument();
    logRequestDone(*this);
    return 0;
}

uint16_t uaNResSetServices::execute(oxNetReader& ioReader) {
    TiXmlDocument theDocument;
    readRequestDocument(*this, ioReader, theDocument);
    const std::map<std::string, std::string> theRequested = requestedServices(theDocument);

    std::vector<uaServiceSetting> theSettings;
    uaApplianceSettings::readServiceSettings(theSettings);
    bool theChanged = false;
    // Only keys that the script reports can change; a requested key that is absent from the
    // current settings is dropped.
    for (uaServiceSetting& theSetting : theSettings) {
        const auto theWanted = theRequested.find(theSetting.key);
        // Unrequested and unchanged keys are skipped. For example, sending "1" for a switch that
        // is already "1" writes nothing, even for the web service.
        if (theWanted == theRequested.end() || theWanted->second == theSetting.value) continue;
        // Checked for every switch before anything is written.
        if (theSetting.key == kWebServiceKey && theWanted->second == "1") {
            // The throw comes before any write, so every service keeps its value.
            throw oxException(oxErr_accessNotAllowed, kWebServiceDisabled);
        }
        theSetting.value = theWanted->second;
        theChanged = true;
    }
    if (theChanged) {
        // The full list, changed and unchanged entries alike, is rebuilt into lines and passed to
        // one -set run.
        writeSettings(uaAppliancePaths::kServicesScript, "update_service -set %s",
                      uaApplianceSettings::buildSettingLines(theSettings), kServicesWriteFailed);
    }
    logRequestDone(*this);
    return 0;
}

uint16_t uaNResGetSNMPConfig::execute(oxNetReader& ioReader) {
    logRequestStart(*this, 4);
    checkWholeRead(ioReader);
    uaSNMPSettings theSettings;
    uaApplianceSettings::readSNMPSettings(theSettings);

    oxXMLNetWriter theWriter(itsBody);
    theWriter.startElement("snmp");
    for (const SNMPGroup& theGroup : snmpGroups()) {
        theWriter.startElement(theGroup.element);
        // A missing setting reads as "0" for the switch and "" for a text, so the answer has every
        // element of every group.
        writeTextElement(theWriter, "enabled",
                         uaApplianceSettings::getSettingValue(theSettings, theGroup.enabledKey, "0"));
        for (const auto& [theElement, theKey] : theGroup.texts) {
            writeTextElement(theWriter, theElement, uaApplianceSettings::getSettingValue(theSettings, theKey, ""));
        }
        theWriter.endElement();
    }
    theWriter.endElement();
    theWriter.endDocument();
    logRequestDone(*this);
    return 0;
}

uint16_t uaNResSetSNMPConfig::execute(oxNetReader& ioReader) {
    TiXmlDocument theDocument;
    readRequestDocument(*this, ioReader, theDocument);
    uaSNMPSettings theCurrent;
    uaApplianceSettings::readSNMPSettings(theCurrent);
    // An editable copy, so that the result can later be compared with the current values.
    uaSNMPSettings theNew = theCurrent;

    if (const TiXmlElement* theRoot = theDocument.FirstChildElement("snmp")) {
        for (const SNMPGroup& theGroup : snmpGroups()) {
            const TiXmlElement* theElement = theRoot->FirstChildElement(theGroup.element);
            // A group missing from the request keeps its current values, and a request without an
            // snmp root changes nothing.
            if (theElement != nullptr) applySNMPGroup(theElement, theGroup, theNew);
        }
    }
    // The script runs only when a value differs. For example, a request that repeats the current
    // settings runs no script.
    if (theNew != theCurrent) {
        writeSettings(uaAppliancePaths::kSNMPScript, "update_snmp -set %s",
                      uaApplianceSettings::buildSettingLines(theNew), kSNMPWriteFailed);
    }
    logRequestDone(*this);
    return 0;
}

// ---- Network, NTP and support information -------------------------------------------

uint16_t uaNResGetNetworkConfig::execute(oxNetReader& ioReader) {
    // Each get and set pair shares answerDocument and passDocument, and differs only in its
    // DocumentScript entry.
    return answerDocument(*this, ioReader, kNetworkGet, itsBody);
}

uint16_t uaNResSetNetworkConfig::execute(oxNetReader& ioReader) { return passDocument(*this, ioReader, kNetworkSet); }

uint16_t uaNResGetNTPConfig::execute(oxNetReader& ioReader) {
    return answerDocument(*this, ioReader, kNTPGet, itsBody);
}

uint16_t uaNResSetNTPConfig::execute(oxNetReader& ioReader) { return passDocument(*this, ioReader, kNTPSet); }

uint16_t uaNResGetSupportInfo::execute(oxNetReader& ioReader) {
    logRequestStart(*this, 4);
    checkWholeRead(ioReader);
    const std::string thePath = oxStream::makeTempFile(oxStream::getTempDirectory(), std::string());
    // An empty path means the temporary file could not be made. The error then names the temp
    // directory joined with the file-name pattern.
    if (thePath.empty()) {
        throw oxException(oxErr_openFile, "Error opening file \"$f\".", 'f',
                          oxStream::joinPath(oxStream::getTempDirectory(), "oxtmpXXXXXX"));
    }
    // The archive is removed however the request ends.
    const oxStream::autoDeleter theCleanup(thePath);

    // The temporary path is the script's only argument, and the archive is read back from that
    // path afterwards.
    uaApplianceScript::checkRun(uaApplianceScript::execute(uaAppliancePaths::kSupportInfoScript, {thePath}),
                                kSupportInfoFailed);
    std::string theArchive;
    if (!oxStream::readFile(thePath, theArchive, true)) {
        throw oxException(oxErr_readFile, "Error reading from file \"$f\".", 'f', thePath);
    }
    // The answer is the fixed file name, then the archive bytes.
    itsBody.putString(kSupportInfoFileName);
    itsBody.putData(theArchive);
    logRequestDone(*this);
    return 0;
}

// ---- Web server, remote access, anycast, remote logging, reboot ----------------------

uint16_t uaNResGetWebServerConfig::execute(oxNetReader& ioReader) {
    return answerDocument(*this, ioReader, kWebServerGet, itsBody);
}

uint16_t uaNResSetWebServerConfig::execute(oxNetReader& ioReader) {
    return passDocument(*this, ioReader, kWebServerSet);
}

uint16_t uaNResGetRemoteAccessConfig::execute(oxNetReader& ioReader) {
    return answerDocument(*this, ioReader, kRemoteAccessGet, itsBody);
}

uint16_t uaNResSetRemoteAccessConfig::execute(oxNetReader& ioReader) {
    return passDocument(*this, ioReader, kRemoteAccessSet);
}

uint16_t uaNResGetAnycastConfig::execute(oxNetReader& ioReader) {
    return answerDocument(*this, ioReader, kAnycastGet, itsBody);
}

uint16_t uaNResSetAnycastConfig::execute(oxNetReader& ioReader) { return passDocument(*this, ioReader, kAnycastSet); }

uint16_t uaNResGetAnycastStatus::execute(oxNetReader& ioReader) {
    // Status answers the script's raw output as a string, not as net XML.
    itsBody.putString(readDocumentText(*this, ioReader, kAnycastStatus));
    logRequestDone(*this);
    return 0;
}

uint16_t uaNResGetAnycastState::execute(oxNetReader& ioReader) {
    TiXmlDocument theDocument;
    // Parses the same kind of -get output, but the answer is two bools, BGP first, then OSPF. A
    // missing root or protocol element gives false.
    parseOutput(readDocumentText(*this, ioReader, kAnycastState), theDocument);
    const bool theBGP = anycastEnabled(theDocument, "bgpConfig");
    const bool theOSPF = anycastEnabled(theDocument, "ospfConfig");
    itsBody.putBool(theBGP);
    itsBody.putBool(theOSPF);
    logRequestDone(*this);
    return 0;
}

uint16_t uaNResGetRemoteLoggingConfig::execute(oxNetReader& ioReader) {
    return answerDocument(*this, ioReader, kRemoteLoggingGet, itsBody);
}

uint16_t uaNResSetRemoteLoggingConfig::execute(oxNetReader& ioReader) {
    return passDocument(*this, ioReader, kRemoteLoggingSet);
}

// Reads the one-byte request, checks it, and answers empty. It runs no script and writes no log
// line here.
uint16_t uaNResApplianceRebootOrShutdown::execute(oxNetReader& ioReader) {
    ioReader.getUInt8();  // its value has no meaning
    checkWholeRead(ioReader);
    return 0;
}
