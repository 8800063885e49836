#pragma once
// One web-service request on its way through request dispatch: the form it came in (SOAP,
// JSON-RPC, REST with a JSON or an XML body), its parsed document with the command
// element, and the answer envelope that is built beside it and written out at the end in
// the request's own form. Sessions, relaying and reshaping are the session manager's
// (xmlSessionManagerDispatch.cpp); this class only knows the documents.
//
// Every answer is built in one envelope tree, prefix:Envelope > prefix:Body, whose Body
// receives the command's answer or the error; JSON answers are printed from the Body.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tinyxml.h>

#include "requests/xmlParameterCheck.h"
#include "requests/xmlRequestForm.h"
#include "util/oxXMLUtil.h"

class oxErrorMessage;
class xmlMemberIndex;
class xmlTreeGrowth;

class xmlRequest {
public:
    // The request forms (xmlRequestForm), also passed to the envelope and fault writers and
    // the reshaping.
    using requestForm = xmlRequestForm::requestForm;
    static constexpr requestForm formSOAP = xmlRequestForm::formSOAP;
    static constexpr requestForm formJSONRPC = xmlRequestForm::formJSONRPC;
    static constexpr requestForm formRESTJSON = xmlRequestForm::formRESTJSON;
    static constexpr requestForm formRESTXML = xmlRequestForm::formRESTXML;

    static constexpr const char* kDefaultPrefix = "soap";
    static constexpr const char* kParseErrorText = "Parse error";
    static constexpr const char* kInvalidRequestText = "Invalid Request";
    static constexpr const char* kBatchText = "Invalid Request: batches are not supported.";
    static constexpr const char* kRESTParseErrorText = "Parse error, incorrect REST data";
    static constexpr const char* kRESTMissingContentText = "Parse error, incorrect REST data. Missing content";
    static constexpr const char* kInvalidArgumentsText = "Invalid Arguments";
    static constexpr const char* kOneCommandText =
        "A request carries one command: the SOAP body holds more than \"$n\".";
    // Depth of an answer's nodes below the Body that every printer of the answer forms
    // takes (the envelope adds two levels).
    static constexpr int kMaxAnswerDepth = oxXMLUtil::kMaxNesting - 2;

    // Picks the form by xmlRequestForm::ofBody.
    xmlRequest(const char* inBody, const std::string& inRestPath, int inResponseFormat);
    // A request of the form whose body was not parsed: only its answer is written, a SOAP
    // fault in SOAP 1.2 with inSoap12.
    xmlRequest(requestForm inForm, const std::string& inRestPath, bool inSoap12 = false);
    xmlRequest(const xmlRequest&) = delete;
    xmlRequest& operator=(const xmlRequest&) = delete;

    int getForm() const { return itsForm; }
    bool isSOAP() const { return itsForm == formSOAP; }
    bool isREST() const { return itsForm >= formRESTJSON; }
    // The client type (a clientType) that the form stands for.
    int32_t getClientType() const;

    // Parses the body in its form: an XML body (SOAP, REST) as every XML reader reads it, in
    // the character set that its head's Content-Type (inContentType, empty when it has none)
    // and its declaration decide (xmlBodyReader); a JSON body as UTF-8. Bodies nested too
    // deeply get the parse error of the form; what the XML reader takes beside the tree,
    // and the copies of SOAP multi-references, are charged to ioGrowth as they are made. A SOAP request's command
    // element is settled before its references are resolved (xmlSOAPEnvelope, which refuses an Envelope or Body that
    // readers could read otherwise).
    void parse(xmlTreeGrowth& ioGrowth, std::string_view inContentType);
    // Writes the answer envelope, unless it is there already.
    void startAnswer();
    // Finds the command element and the command (and, for JSON-RPC, the id); a REST
    // "command/" path names a local command by the text after it. Throws
    // ox::ws::InvalidCommand when there is none, and error 5001 when a SOAP body holds
    // more than the command. The texts of the command (and of the JSON-RPC id and method)
    // then are as the central server reads them (xmlRequestText): refused with 293 when
    // they cannot be.
    void findCommand();

    const std::string& getCommand() const { return itsCommand; }
    // The command compared ignoring ASCII case.
    bool isCommand(const char* inName) const;
    // Gives the command (and the command element) another name.
    void setCommand(const std::string& inCommand);
    bool isCommandPath() const { return itsCommandPath; }
    const std::string& getRestPath() const { return itsRestPath; }
    TiXmlElement* getCommandElement() const { return itsCommandElement; }
    // What is sent to the central server: every child of this node.
    TiXmlNode* getCommandParent() const { return itsCommandElement ? itsCommandElement->Parent() : nullptr; }
    // The text of the command element's child; false when it has none.
    bool getParameter(const char* inName, std::string& outValue) const;
    // The session that the command names itself (xmlBodySession::isSession); false when it
    // names none. Throws 293 (oxParameterName::kRepeatedText) when the command holds two
    // session elements in any prefix or letter case, (kSessionSpellingText) when its one is
    // spelt otherwise than "session", and (kSessionStructureText) when it holds elements.
    static constexpr const char* kSessionSpellingText =
        "The request names its session as \"$n\": only \"session\" is read.";
    static constexpr const char* kSessionStructureText = "The request's \"session\" is not a text.";
    bool getNamedSession(std::string& outId) const;
    // The session the command is sent with: of every "session" element the client sent,
    // inside the command element or beside it, whatever its prefix or letter case, only
    // the first one inside the command element stays, named "session" and holding the id
    // alone. Without such an element one is appended when inAddWhenMissing.
    void setSession(const std::string& inId, bool inAddWhenMissing);
    // Where a parameter comes from.
    enum parameterSource : int {
        fromRoute = 0,  // a value that the route adds (a default the body may set otherwise)
        fromQuery = 1,
        fromPath = 2,  // a value the path gives (the object the command acts on): final
    };
    // A parameter of the route, the query or the path: its name nests elements at ":"
    // (oxParameterName), each found in any letter case and whatever its prefix; an element
    // on the way that the command gives twice is refused (293). A value of the query or the
    // route is added unless the command has its element already; one of the query must
    // agree with the body's (293 otherwise). A value of the path is added unless the body
    // gives its element: one such element takes the path's spelling and keeps its value,
    // which settlePathValue replaces once the relayed form has been checked. Values of a
    // REST request with a JSON body that hold a "{" and do not come from the path are tried
    // as JSON first. Throws 293 for a name without parts. The parameters of one request are
    // added with one index of its command's members.
    void addParameter(const std::string& inName, const std::string& inValue, parameterSource inSource,
                      xmlMemberIndex& ioIndex);
    // Puts the path's value, once and in the path's spelling, in place of the elements that
    // the checked command held at its place.
    void settlePathValue(const xmlParameterCheck::PathPlace& inPlace, const std::string& inName,
                         const std::string& inValue);

    // The Body element of the answer envelope.
    TiXmlElement* getAnswerBody() const { return itsAnswerBody; }
    // Puts the error in place of whatever the answer body holds (the envelope is written
    // first when it is missing). inServersFault: a SOAP fault names the Server (SOAP 1.2:
    // the Receiver) at fault, not the Client (the Sender).
    void writeError(const oxErrorMessage& inError, bool inServersFault);

    // Throws oxException 2049 when the answer nests too deeply to be printed.
    void checkAnswerDepth() const;
    // Puts every element of a SOAP answer in the service's namespace.
    void qualifyAnswer();
    // Writes the answer text of the form: the whole envelope for SOAP, a JSON-RPC object,
    // a REST object or element. A REST success sets 201 or 204 while the status is 200.
    void writeAnswer(bool inFailed, bool inPretty, bool inReplaceControlCharacters, int inHttpMethod,
                     std::string& outBody, int& ioStatus);

private:
    // The command's session element in any prefix or letter case, or null; throws 293 for two.
    const TiXmlElement* sessionElement() const;
    void parseSOAP(xmlTreeGrowth& ioGrowth, std::string_view inContentType);
    void parseJSONRPC();
    void parseREST(xmlTreeGrowth& ioGrowth, std::string_view inContentType);
    // A JSON object into the node's children (arrays wrapped); false for anything else,
    // nesting beyond the limit and the lexer's errors included. An object that gives a
    // member twice is refused as the mapping refuses it (293).
    static bool readJSON(const char* inText, TiXmlNode* ioNode, bool inAddTypes);
    void settleCommandPath();
    // Refuses a SOAP body that holds another element or a text beside the command
    // (5001, kOneCommandText); its comments and processing instructions go.
    void keepOnlyTheCommand(TiXmlElement& ioBody);
    void writeSoap12Fault(const oxErrorMessage& inError, bool inServersFault);
    void writeJSONRPC(bool inFailed, bool inPretty, std::string& outBody);
    void writeREST(bool inFailed, bool inPretty, bool inReplaceControlCharacters, int inHttpMethod,
                   std::string& outBody, int& ioStatus);
    // The element that a parameter name's parts lead to but for the last one, each part
    // found in any ASCII case (two such elements are refused with 293) and spelled as the
    // part when inCanonical. Missing elements on the way are appended.
    TiXmlElement* parameterParent(const std::vector<std::string>& inParts, bool inCanonical, xmlMemberIndex& ioIndex);

    // The body as it came, and from its first character that is no byte order mark or blank.
    const char* itsSent;
    const char* itsBody;
    std::string itsRestPath;
    int itsForm = formSOAP;
    std::string itsPrefix = kDefaultPrefix;
    bool itsSoap12 = false;
    TiXmlDocument itsRequest;
    TiXmlDocument itsAnswer;
    TiXmlElement* itsAnswerBody = nullptr;
    TiXmlElement* itsCommandElement = nullptr;
    std::string itsCommand;
    bool itsCommandPath = false;
    // The JSON-RPC id as it came: its text and its JSON kind.
    std::string itsId;
    oxXMLUtil::valueType itsIdKind = oxXMLUtil::vt_null;
};
