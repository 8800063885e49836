// The session that a request's body names: found in the pass that measures the body, before
// any tree is built, exactly where request dispatch reads it from the tree, or not at all.
// Each body is read both ways; the pass never names a session that dispatch would not run
// the command under.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "messages/oxException.h"
#include "requests/xmlBodySession.h"
#include "requests/xmlRequest.h"
#include "requests/xmlTreeGrowth.h"
#include "sessions/xmlConnection.h"
#include "util/oxXMLShape.h"

namespace {

// The session that the measuring pass finds in the body.
std::string foundInThePass(const std::string& inBody) {
    std::string theSession;
    xmlBodySession::measure(inBody.c_str(), xmlRequestForm::ofBody(inBody.c_str(), false, formatDefault), {},
                            theSession);
    return theSession;
}

// The session that request dispatch reads from the body's tree (none when it finds no
// command).
std::string readByDispatch(const std::string& inBody) {
    xmlRequest theRequest(inBody.c_str(), "", formatDefault);
    xmlTreeGrowth::Bounded theGrowth(1 << 20);
    std::string theId;
    try {
        theRequest.parse(theGrowth, "");
        theRequest.findCommand();
        theRequest.getNamedSession(theId);
    } catch (const oxException&) {
        return "";
    }
    return theId;
}

std::string rpc(const std::string& inMembers) {
    return "{\"jsonrpc\":\"2.0\",\"method\":\"GetZone\",\"id\":1," + inMembers + "}";
}

TEST(xmlBodySession, ThePassFindsTheSessionWhereDispatchReadsIt) {
    struct Case {
        std::string body;
        std::string pass;      // what the measuring pass finds
        std::string dispatch;  // what dispatch reads
    };
    const std::string theLong(xmlBodySession::kLongestSession + 1, 'a');
    const std::string kS = " xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"";
    const std::vector<Case> theCases = {
        // JSON-RPC: "params" in any letter case, its member "session" exactly.
        {rpc("\"params\":{\"a\":[{\"session\":\"no\"}],\"session\":\"s1\"}"), "s1", "s1"},
        {rpc("\"Params\" : { \"session\" : \"s2\" , \"b\":1}"), "s2", "s2"},
        {rpc("\"PARAMS\":{\"session\":\"s2\"}"), "s2", "s2"},
        {rpc("\"session\":\"no\",\"params\":{\"x\":{\"session\":\"no\"}}"), "", ""},
        {rpc("\"params\":{\"Session\":\"no\"}"), "", ""},
        {rpc("\"params\":{},\"x\":{\"session\":\"no\"}"), "", ""},
        {rpc("\"params\":[{\"session\":\"no\"}]"), "", ""},
        // Only a plain string is taken; dispatch reads what the tree holds.
        {rpc("\"params\":{\"session\":12}"), "", "12"},
        {rpc("\"params\":{\"session\":\"a\\\"b\"}"), "", "a\"b"},
        {rpc("\"params\":{\"session\":\"" + theLong + "\"}"), "", theLong},
        // SOAP: the Envelope and its Body by their local names in that letter case, in a SOAP
        // envelope's namespace, the command's first "session" (any prefix only under a prefixed
        // command).
        {"<?xml version=\"1.0\"?><s:Envelope" + kS +
             "><s:Header><session>no</session></s:Header>"
             "<s:Body><n:AddZone xmlns:n=\"w\"><n:zone><session>no</session></n:zone><n:session>s3</n:session>"
             "</n:AddZone></s:Body></s:Envelope>",
         "s3", "s3"},
        {"<s:Envelope" + kS + "><s:Body><Cmd a=\"1\"\n><session>s4</session></Cmd></s:Body></s:Envelope>", "s4", "s4"},
        // A command that names its session twice is refused: dispatch reads none, whatever
        // the pass found.
        {"<s:Envelope" + kS + "><s:Body><Cmd><session>s4</session><session>no</session></Cmd></s:Body></s:Envelope>",
         "s4", ""},
        {"<s:Envelope" + kS +
             "><s:Body><Cmd><x:session>no</x:session><session>s5</session></Cmd></s:Body></s:Envelope>",
         "s5", ""},
        {"<s:Envelope" + kS + "><s:Header/><s:Body><Cmd><session>s6</session></Cmd></s:Body></s:Envelope>", "s6", "s6"},
        {"<Envelope><Body><Cmd><session>no</session></Cmd></Body></Envelope>", "", ""},
        {"<s:ENVELOPE><s:Body><Cmd><session>no</session></Cmd></s:ENVELOPE>", "", ""},
        {"<s:Envelope" + kS + "><t:Body><Cmd><session>no</session></Cmd></t:Body></s:Envelope>", "", ""},
        {"<s:Envelope" + kS + "><s:body><Cmd><session>no</session></Cmd></s:body></s:Envelope>", "", ""},
        {"<s:Envelope" + kS + "><s:Body><Cmd><SESSION>no</SESSION></Cmd></s:Body></s:Envelope>", "", ""},
        {"<s:Envelope" + kS + "><s:Body><Cmd><x:session>no</x:session></Cmd></s:Body></s:Envelope>", "", ""},
        {"<s:Envelope" + kS + "><s:Body><Cmd/></s:Body><s:Body><Cmd><session>no</session></Cmd></s:Body></s:Envelope>",
         "", ""},
        {"<s:Envelope" + kS + "><s:Body><Cmd><p><session>no</session></p></Cmd></s:Body></s:Envelope>", "", ""},
        {"<Other><s:Body><Cmd><session>no</session></Cmd></s:Body></Other>", "", ""},
        // Only a plain text is taken.
        {"<s:Envelope" + kS + "><s:Body><Cmd><session>a&amp;b</session></Cmd></s:Body></s:Envelope>", "", "a&b"},
        {"<s:Envelope" + kS + "><s:Body><Cmd><session><![CDATA[s7]]></session></Cmd></s:Body></s:Envelope>", "", "s7"},
        {"<s:Envelope" + kS + "><s:Body><Cmd><session>s8<!--x-->s9</session></Cmd></s:Body></s:Envelope>", "", "s8s9"},
        // A reference's value is its target's: one with a text of its own is refused, so
        // the text before the end tag is none that dispatch runs under.
        {"<s:Envelope" + kS +
             "><s:Body><Cmd><session href=\"#s\">s10</session></Cmd><s id=\"s\">XX</s></s:Body>"
             "</s:Envelope>",
         "", ""},
        {"<s:Envelope" + kS +
             "><s:Body><Cmd><session a=\"1\"href = '#s'>s10</session></Cmd><s id=\"s\">XX</s></s:Body>"
             "</s:Envelope>",
         "", ""},
        {"<s:Envelope" + kS + "><s:Body><Cmd><session href=\"#s\"/></Cmd><s id=\"s\">s11</s></s:Body></s:Envelope>", "",
         "s11"},
        // A reference leads through a chain to its value.
        {"<s:Envelope" + kS +
             "><s:Body><Cmd><session href=\"#a\"/></Cmd><a id=\"a\" href=\"#b\"/><b id=\"b\">s13</b>"
             "</s:Body></s:Envelope>",
         "", "s13"},
        // The command is the Body's first element, whatever ids it carries; one that the
        // encoding marks as no root (whatever its prefix and version, declared wherever it is
        // in force) is refused, so dispatch reads none.
        {"<s:Envelope" + kS +
             " xmlns:e=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><t id=\"t\" e:root=\"0\">"
             "<session>no</session></t><Cmd><session>no</session><v href=\"#t\"/></Cmd></s:Body></s:Envelope>",
         "", ""},
        {"<s:Envelope" + kS +
             "><s:Body><t id=\"t\" xmlns:c=\"http://www.w3.org/2003/05/soap-encoding\" c:root=' false'>"
             "<session>no</session></t><Cmd><session>no</session><v href=\"#t\"/></Cmd></s:Body></s:Envelope>",
         "", ""},
        {"<s:Envelope" + kS + "><s:Body><Cmd id=\"c\"><session>s15</session></Cmd></s:Body></s:Envelope>", "s15",
         "s15"},
        {"<s:Envelope" + kS + "><s:Body><Cmd xml:id=\"c\" a=\"id\"><session>s16</session></Cmd></s:Body></s:Envelope>",
         "s16", "s16"},
        // An element that no encoding marks as no root is the command: a reference that names
        // it, or a root that reads as neither, is refused, so dispatch reads none.
        {"<s:Envelope" + kS +
             "><s:Body><t id=\"t\"><session>no</session></t><Cmd><session>no</session><v href=\"#t\"/>"
             "</Cmd></s:Body></s:Envelope>",
         "no", ""},
        {"<s:Envelope" + kS +
             "><s:Header><r href=\"#a\"/></s:Header><s:Body><GetDNSZones id=\"a\"><session>s17</session>"
             "</GetDNSZones><RemoveObject><session>no</session></RemoveObject></s:Body></s:Envelope>",
         "s17", ""},
        {"<s:Envelope" + kS +
             "><s:Body><t id=\"t\" x:root=\"0\" xmlns:x=\"urn:other\"><session>s18</session></t>"
             "</s:Body></s:Envelope>",
         "s18", "s18"},
        {"<s:Envelope" + kS +
             " xmlns:e=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><t e:root=\"no\"/><Cmd>"
             "<session>no</session></Cmd></s:Body></s:Envelope>",
         "", ""},
        // An Envelope and a Body as a namespace reader reads them, whatever their prefix; where
        // dispatch refuses them, or where the Envelope, a child of it or the command is a
        // reference, the pass names no session.
        {"<x:Envelope xmlns:x=\"http://www.w3.org/2003/05/soap-envelope\"><x:Body><Cmd><session>s23</session></Cmd>"
         "</x:Body></x:Envelope>",
         "s23", "s23"},
        {"<s:Envelope" + kS + "><s:Body xmlns:s=\"urn:x\"><Cmd><session>no</session></Cmd></s:Body></s:Envelope>", "",
         ""},
        // suds' Body under a second prefix, Go's default namespace: the Body as every SOAP
        // stack reads it. A second Body after the session is dispatch's to refuse.
        {"<SOAP-ENV:Envelope xmlns:ns0=\"urn:w\" xmlns:ns1=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Header/><ns1:Body><ns0:Cmd>"
         "<ns0:session>s25</ns0:session></ns0:Cmd></ns1:Body></SOAP-ENV:Envelope>",
         "s25", "s25"},
        {"<Envelope xmlns=\"http://schemas.xmlsoap.org/soap/envelope/\"><Body xmlns=\"http://schemas.xmlsoap.org/soap/"
         "envelope/\"><Cmd xmlns=\"urn:w\"><session>s26</session></Cmd></Body></Envelope>",
         "s26", "s26"},
        {"<s:Envelope" + kS +
             "><Body xmlns=\"http://schemas.xmlsoap.org/soap/envelope/\"><Cmd><session>s27</session>"
             "</Cmd></Body><s:Body><Cmd><session>no</session></Cmd></s:Body></s:Envelope>",
         "s27", ""},
        // Named as a Body in another namespace, an attribute without one on a SOAP 1.1
        // Envelope: dispatch refuses the request.
        {"<s:Envelope" + kS + "><Body><Cmd><session>no</session></Cmd></Body><s:Body/></s:Envelope>", "", ""},
        {"<s:Envelope" + kS + " a=\"1\"><s:Body><Cmd><session>no</session></Cmd></s:Body></s:Envelope>", "", ""},
        {"<Envelope xmlns=\"urn:x\"><Body><Cmd><session>no</session></Cmd></Body></Envelope>", "", ""},
        {"<s:Envelope xmlns:s=\"urn:not-soap\"><s:Body><Cmd><session>no</session></Cmd></s:Body></s:Envelope>", "", ""},
        {"<s:Envelope><s:Body><Cmd><session>no</session></Cmd></s:Body></s:Envelope>", "", ""},
        {"<s:Envelope" + kS + "><s:Body><n:Cmd><session>no</session></n:Cmd></s:Body></s:Envelope>", "", ""},
        {"<s:Envelope" + kS + " href=\"#t\"><s:Body><Cmd><session>no</session></Cmd></s:Body></s:Envelope>", "", ""},
        {"<s:Envelope" + kS +
             "><s:Header href=\"#t\"/><s:Body><Cmd><session>no</session></Cmd></s:Body>"
             "</s:Envelope>",
         "", ""},
        {"<s:Envelope" + kS + "><s:Body href=\"#t\"><Cmd><session>no</session></Cmd></s:Body></s:Envelope>", "", ""},
        {"<s:Envelope" + kS + "><s:Body><Cmd href=\"#t\"><session>no</session></Cmd></s:Body></s:Envelope>", "", ""},
        // Attributes that the pass cannot read as TinyXML does name none there.
        {"<s:Envelope" + kS + "><s:Body><Cmd a=\"&amp;\"><session>s20</session></Cmd></s:Body></s:Envelope>", "",
         "s20"},
        // A value without quotes is no XML: dispatch refuses the body.
        {"<s:Envelope" + kS + "><s:Body><Cmd a=1><session>s22</session></Cmd></s:Body></s:Envelope>", "", ""},
        // Every reference a client can send: one of the SOAP 1.2 encoding and an "href" that
        // names no element are refused.
        {"<s:Envelope" + kS +
             " xmlns:e=\"http://www.w3.org/2003/05/soap-encoding\"><s:Body><Cmd><session e:ref=\"#s\">no"
             "</session></Cmd></s:Body></s:Envelope>",
         "", ""},
        {"<s:Envelope" + kS + "><s:Body><Cmd><session href=\"s\">no</session></Cmd></s:Body></s:Envelope>", "", ""},
        // A processing instruction, a byte order mark of UTF-16, a prefix declared with no
        // namespace: dispatch refuses the request, so the pass names no session, whichever
        // element it would read it in.
        {"<s:Envelope" + kS +
             "><s:Body><?x ><!--?><Cmd><session>no</session></Cmd><!-- --><Cmd><session>no"
             "</session></Cmd></s:Body></s:Envelope>",
         "", ""},
        // A declaration that is no XML, and one of an encoding that is not read: dispatch's
        // reader refuses the body, so nothing runs under the session the pass found.
        {"<?xml version=\"1.0\" encoding='><s:Envelope" + kS +
             "><s:Body><Cmd><session>no</session></Cmd></s:Body></s:Envelope>'?><s:Envelope" + kS +
             "><s:Body><Cmd><session>no</session></Cmd></s:Body></s:Envelope>",
         "no", ""},
        {"<?xml version=\"1.0\" encoding=\"UTF-7\"?><s:Envelope" + kS +
             "><s:Body><Cmd><session>no</session></Cmd></s:Body></s:Envelope>",
         "no", ""},
        {"\xFF\xFE<s:Envelope" + kS + "><s:Body><Cmd><session>no</session></Cmd></s:Body></s:Envelope>", "", ""},
        {"<s:Envelope" + kS +
             " xmlns:e=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><Cmd xmlns:e=\"\" e:root=\"0\"><session>no"
             "</session></Cmd></s:Body></s:Envelope>",
         "", ""},
        {"<?xml version='1.0' encoding='utf-8'?>\n<!-- x --><s:Envelope" + kS +
             "><s:Body><!-- y --><Cmd><session>s24</session></Cmd></s:Body></s:Envelope>",
         "s24", "s24"},
        // A reference whatever its prefix, as SOAP stacks take one: refused with a text of its own.
        {"<s:Envelope" + kS +
             " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:x=\"urn:x\"><s:Body><Cmd><session "
             "xsi:type=\"xsd:string\" x:href=\"#s\">no</session></Cmd>"
             "<s id=\"s\">XX</s></s:Body></s:Envelope>",
         "", ""},
        {"<s:Envelope" + kS +
             "><s:Body><Cmd><session xmlns:o=\"urn:other\" o:ref=\"#s\">no</session></Cmd></s:Body>"
             "</s:Envelope>",
         "", ""},
        // Other attributes leave the text the session.
        {"<s:Envelope" + kS +
             " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><s:Body><Cmd><session t=\"href\" "
             "xsi:type=\"xsd:string\" xmlns:href=\"urn:h\">s12</session></Cmd></s:Body></s:Envelope>",
         "s12", "s12"},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.body);
        EXPECT_EQ(foundInThePass(theCase.body), theCase.pass);
        EXPECT_EQ(readByDispatch(theCase.body), theCase.dispatch);
    }
}

}  // namespace
