// The pre-login information of the web application and the query-parameter lookups.

#include "sessions/xmlSessionManager.h"
#include "util/oxBuildInfo.h"
#include "util/oxXMLTinyWriter.h"

namespace {

// Writes an element with the attribute type="boolean" whose text is "1" for true and "0" for
// false.
void writeBoolElement(oxXMLTinyWriter& ioWriter, const char* inName, bool inValue) {
    ioWriter.startElement(inName);
    ioWriter.writeAttribute("type", "boolean");
    ioWriter.writeText(inValue ? "1" : "0", false);
    ioWriter.endElement();
}

}  // namespace

void xmlSessionManager::addPreLoginInfo(TiXmlElement* ioBody) const {
    if (!ioBody) return;
    std::string theFootnote;
    bool theHasPreferExternal = false;
    bool thePreferExternal = false;
    bool theHideDefaultForm = false;
    std::string theDefaultServer;
    bool theFixed = false;
    bool theSSOEnabled = false;
    {
        // The settings are copied under the shared lock, so the tree below is built after the lock
        // is released.
        std::shared_lock theLock(itsSettingsLock);
        theFootnote = itsPreferences.getString(kLoginFootnoteKey, "");
        theHasPreferExternal = itsPreferences.hasProperty(kPreferExternalAuthenticationKey);
        thePreferExternal = itsPreferences.getBool(kPreferExternalAuthenticationKey, false);
        theHideDefaultForm = itsPreferences.getBool(kHideDefaultLoginFormKey, false);
        theDefaultServer = itsDefaultServer;
        theFixed = itsFixedCentralServer;
        theSSOEnabled = itsSSOEnabled;
    }

    // The central server's answer element, when it sent one.
    TiXmlNode* theAnswer = ioBody->FirstChildElement();
    if (theAnswer) {
        // The central server's answer: its default form may go, its preference is ours to give.
        TiXmlElement* theOptions = theAnswer->FirstChildElement("signInOptions");
        // The form goes only when the options hold at least two child nodes, so a form that stands
        // alone is kept.
        if (theHideDefaultForm && theOptions && theOptions->FirstChild() && theOptions->FirstChild()->NextSibling()) {
            if (TiXmlElement* theForm = theOptions->FirstChildElement("form")) theOptions->RemoveChild(theForm);
        }
        // When the preference is set locally, the central server's own preferExternalAuth element
        // is dropped. The element is then written again below only when the local value is true.
        if (theHasPreferExternal) {
            if (TiXmlElement* thePrefer = theAnswer->FirstChildElement("preferExternalAuth")) {
                theAnswer->RemoveChild(thePrefer);
            }
        }
    } else {
        theAnswer = ioBody->LinkEndChild(new TiXmlElement("web_getPreLoginInfo"));
        oxXMLTinyWriter theWriter(theAnswer);
        theWriter.startElement("signInOptions");
        theWriter.startElement("form");
        theWriter.endElement();
        theWriter.endElement();
    }

    // The daemon's own elements are appended after the answer's existing children, whether the
    // answer was received or built.
    oxXMLTinyWriter theWriter(theAnswer);
    if (theHasPreferExternal && thePreferExternal) writeBoolElement(theWriter, "preferExternalAuth", true);
    writeTextElement(theWriter, "centralServer", theDefaultServer);
    writeBoolElement(theWriter, "centralServerFixed", theFixed);
    if (!theFootnote.empty()) writeTextElement(theWriter, "loginFootnote", theFootnote);
    writeBoolElement(theWriter, "ssoEnabled", theSSOEnabled);
    writeTextElement(theWriter, "version", oxBuildInfo::getVersion());
}

// An absent name returns false and leaves outValue unchanged. This lets callers preload a default,
// as getServerAndNamespaces does with the default server.
bool xmlSessionManager::getQueryParameter(const QueryMap& inQuery, const std::string& inName, std::string& outValue) {
    const auto theEntry = inQuery.find(inName);
    if (theEntry == inQuery.end()) return false;
    outValue = theEntry->second;
    return true;
}

// The default applies only when the name is absent. A name given with an empty value yields the
// empty string.
std::string xmlSessionManager::getQueryParameter(const QueryMap& inQuery, const std::string& inName,
                                                 const std::string& inDefault) {
    std::string theValue;
    return getQueryParameter(inQuery, inName, theValue) ? theValue : inDefault;
}
