// The HTML documentation page of an oxWSDL model: general chapters, then one section per
// documented type and per documented command, with a table of contents.

#include "util/oxWSDL.h"

#include <string>
#include <vector>

#include "debug/oxAssert.h"
#include "util/oxXMLTinyWriter.h"
#include "util/oxXMLUtil.h"

namespace {

// Used both as the page's title element in the head and as its h1 heading in the body.
constexpr const char* kTitle = "Tavelin SOAP API";
// Shown wherever descriptionOf finds no description for a type, enumeration value, element or
// command.
constexpr const char* kNoDocumentation = "No documentation available.";
// Embedded in the head's style element. The .codeWrapper rule with overflow:hidden pairs with the
// floating pre that writeCodeBox writes inside it, so the wrapper encloses the box and the text
// after it starts below.
constexpr const char* kStyleSheet =
    "body,h1,h2,h3,h4,h5,h6{font-family:sans-serif}h3{font-style:italic}p{margin-bottom:4px}table{border:1px solid "
    "#666;border-collapse:collapse;color:#333;font-family:verdana,arial,sans-serif;font-size:14px;width:auto}table "
    "th{background-color:#dedede;border:1px solid #666;padding:8px;text-align:left}table "
    "td{background-color:#fff;border:1px solid #666;padding:8px}.codeWrapper{overflow:hidden}pre{background-color:"
    "#dbe1ec;border:1px solid #000;float:left;padding:4px; margin:4px}a:link,a:visited{color:#00e}";

// Two static texts whose meaning depends on the table that holds them: operator and meaning,
// example description and expression, or placeholder name and its explanation.
struct textPair {
    const char* itsFirst;
    const char* itsSecond;
};

// The filter operators, the first row being the column headers.
constexpr textPair kOperatorHelp[] = {
    {"operator", "meaning"},
    {"=, ==", "Is equal"},
    {"!=", "Is not equal"},
    {">, >=", "Larger than, larger than or equal"},
    {"<, <=", "Smaller than, smaller than or equal"},
    {"=@", "Contains"},
    {"!@", "Does not contain"},
    {"=^", "Starts with"},
    {"!^", "Does not start with"},
    {"=$", "Ends with"},
    {"!$", "Does not end with"},
    {"=~", "Matches regular expression"},
    {"!~", "Does not match regular expression"},
    {"in (v1, v2, ...)", "Equal to one of the values"},
    {"not in (v1, v2, ...)", "Not equal to any of the values"},
};

// Filter examples: what they do and the expression.
constexpr textPair kFilterExamples[] = {
    {"Return all items that contain the string \"mycorp\" in any property:", " mycorp "},
    {"Return all items that contain the string \"mycorp\" in the property \"name\":", " name=@mycorp "},
    {"Return all items that have the property \"name\" starting with \"mycorp\":", " name=^mycorp "},
    {"Return all items that do not have the property \"name\" ending with \"mycorp\":", " name!$mycorp "},
    {"If the text must contain whitespace, it must be quoted so to find all items not starting with \"requested "
     "by\" on the property \"comment\":",
     " comment!^\"requested by\" "},
    {"The same applies if the property name contains whitespace, so to filter by string \"mycorp\" on property "
     "\"Company Name\":",
     " \"Company Name\"=@mycorp "},
    {"To combine more than one filter clause together you can use the keywords: AND and OR. For example to find "
     "all A records with the name \"rec\":",
     " type=A AND name=rec "},
    {"You can use parentheses to enforce the precedence of operators. To search for all records with the name "
     "\"rec\" and of type A, AAAA or CNAME:",
     " name=rec AND (type=A OR type=AAAA OR type=CNAME) "},
    {"The in operator can be used as well to get the same result:", " name=rec AND type in(A,AAAA,CNAME) "},
    {"Get all IP ranges in the range 10.0.0.0 - 10.10.255.255:", " from >= 10.0.0.0 and to <= 10.10.255.255 "},
};

// Written by writeExamples at the end of the filtering chapter, after the relative date syntax.
constexpr textPair kDateExamples[] = {
    {"Return all items created before January 1, 2018:", " created <= \"2018-01-01T00:00:00\" "},
    {"Return all items created more than one month ago:", " created <= -1M "},
};

// Shown as it stands in a code box of the referencing chapter; its newlines and indentation
// survive because it goes into a pre element.
constexpr const char* kReferenceExample =
    "GetObjectProperties(ref=\"test.com.\")\n"
    "    fails: without objType the name cannot be looked up\n"
    "GetObjectProperties(ref=\"test.com.\", objType=\"DNSZone\")\n"
    "    fails when more than one view holds a zone named test.com.\n"
    "zones = GetDNSZones(filter=\"name=test.com.\")\n"
    "GetObjectProperties(ref=zones[0].ref, objType=\"DNSZone\")\n"
    "    succeeds: the reference of the first zone found";

// The request is shown as text in a code box. Its ref uses the zone form with a server part and an
// empty view part between the two colons.
constexpr const char* kRemoveExample =
    "<RemoveObject>\n"
    "    <ref>dns1.com.::test.com.</ref>\n"
    "    <objType>DNSZone</objType>\n"
    "</RemoveObject>";

// Every documented item gets a paragraph or cell: when oxWSDL::getDescription returns null, the
// fixed kNoDocumentation text is used instead.
std::string descriptionOf(const TiXmlNode* inNode) {
    const char* theDescription = oxWSDL::getDescription(inNode);
    return theDescription ? theDescription : kNoDocumentation;
}

// The name without a leading "tns:".
std::string withoutTns(const std::string& inName) {
    // Four is the length of "tns:", so "tns:DNSZone" becomes "DNSZone", the form used for anchors
    // and headings. A name without the prefix comes back unchanged.
    return oxStringUtils::startsWith(inName, "tns:", true) ? inName.substr(4) : inName;
}

// Opens and closes one element around the text, so it nests like a single step inside whatever
// element is currently open.
void writeTextElement(oxXMLTinyWriter& ioWriter, const char* inName, const std::string& inText) {
    ioWriter.startElement(inName);
    ioWriter.writeText(inText.c_str(), false);
    ioWriter.endElement();
}

// Same as the overload above with one attribute added; used for headings that carry an id anchor
// and for the style element.
void writeTextElement(oxXMLTinyWriter& ioWriter, const char* inName, const char* inAttribute,
                      const std::string& inValue, const std::string& inText) {
    ioWriter.startElement(inName);
    ioWriter.writeAttribute(inAttribute, inValue.c_str());
    ioWriter.writeText(inText.c_str(), false);
    ioWriter.endElement();
}

// The href "#anchor" targets the element whose id equals inAnchor, such as the headings that
// writeTypeSection and writeCommandSection give their name as id.
void writeLink(oxXMLTinyWriter& ioWriter, const std::string& inAnchor, const std::string& inText) {
    writeTextElement(ioWriter, "a", "href", "#" + inAnchor, inText);
}

// One table of contents entry: a li holding a link.
void writeListLink(oxXMLTinyWriter& ioWriter, const std::string& inAnchor, const std::string& inText) {
    ioWriter.startElement("li");
    writeLink(ioWriter, inAnchor, inText);
    ioWriter.endElement();
}

// The div gets class codeWrapper so that the stylesheet's rules for it and for pre apply.
void writeCodeBox(oxXMLTinyWriter& ioWriter, const std::string& inCode) {
    ioWriter.startElement("div");
    ioWriter.writeAttribute("class", "codeWrapper");
    writeTextElement(ioWriter, "pre", inCode);
    ioWriter.endElement();
}

void writeStrongParagraph(oxXMLTinyWriter& ioWriter, const char* inText) {
    ioWriter.startElement("p");
    writeTextElement(ioWriter, "strong", inText);
    ioWriter.endElement();
}

// Walks the half-open range [inBegin, inEnd); each pair becomes a description paragraph followed
// by its expression in a code box.
void writeExamples(oxXMLTinyWriter& ioWriter, const textPair* inBegin, const textPair* inEnd) {
    for (const textPair* theExample = inBegin; theExample != inEnd; ++theExample) {
        writeTextElement(ioWriter, "p", theExample->itsFirst);
        writeCodeBox(ioWriter, theExample->itsSecond);
    }
}

// ---- Fixed chapters ----

void writeHead(oxXMLTinyWriter& ioWriter) {
    // The head holds only the title and the embedded stylesheet.
    ioWriter.startElement("head");
    writeTextElement(ioWriter, "title", kTitle);
    writeTextElement(ioWriter, "style", "type", "text/css", kStyleSheet);
    ioWriter.endElement();
}

// The table of contents; gives the lists that the type and command sections fill.
void writeContents(oxXMLTinyWriter& ioWriter, TiXmlNode*& outTypesList, TiXmlNode*& outCommandsList) {
    // The lists for types and commands are left empty here. Their ul nodes are handed back through
    // the out parameters, so writeHTMLDoc can fill them later through separate writers while this
    // writer goes on with the body. The link targets General, Types and Commands are ids of divs
    // written in writeHTMLDoc; the other four are heading ids.
    writeTextElement(ioWriter, "h2", "id", "TableOfContents", "Table of contents");
    ioWriter.startElement("ul");
    ioWriter.startElement("li");
    writeLink(ioWriter, "General", "General");
    ioWriter.startElement("ul");
    writeListLink(ioWriter, "Authorization", "Authorization");
    writeListLink(ioWriter, "ErrorHandling", "Error handling");
    writeListLink(ioWriter, "ReferencingObjects", "Referencing objects");
    writeListLink(ioWriter, "Filtering", "Filtering");
    ioWriter.endElement();
    ioWriter.endElement();
    // Each pair joins a section name, used as both link target and link text, with the out
    // parameter that receives its list node.
    for (auto [theSection, theList] :
         {std::pair<const char*, TiXmlNode**>{"Types", &outTypesList}, {"Commands", &outCommandsList}}) {
        ioWriter.startElement("li");
        writeLink(ioWriter, theSection, theSection);
        // The ul is captured with current() while it is still open and is then closed empty; the
        // captured node belongs to the tree being written and is filled later.
        ioWriter.startElement("ul");
        *theList = ioWriter.current();
        ioWriter.endElement();
        ioWriter.endElement();
    }
    ioWriter.endElement();
}

void writeGeneral(oxXMLTinyWriter& ioWriter) {
    // This heading has no id; the contents link "General" reaches the div with that id, which
    // wraps this chapter.
    writeTextElement(ioWriter, "h2", "General");
    writeTextElement(ioWriter, "p",
                     "Many Tavelin Central properties and methods are available through Simple Object Access "
                     "Protocol (SOAP) commands.  You can use the following URL to retrieve a list of supported SOAP "
                     "services and WSDL (Web Services Definition Language):");
    // The URL is plain text, not a link; its three placeholder names are explained by the list
    // that follows.
    writeTextElement(ioWriter, "p", "http://service_hostname:port/oxws/wsdl?server=oxcentral_server_hostname");
    const textPair thePlaceholders[] = {
        {"service_hostname", " is the fully qualified domain name of the web server that is running the SOAP service."},
        {"oxcentral_server_hostname",
         " is the fully qualified domain name of the server that is running Tavelin Central."},
        {"port",
         " is the port number to use for the web server that is running the SOAP service.  The default port "
         "number is 80."}};
    // Each list item is the placeholder name in bold followed directly by its explanation, whose
    // leading space separates the two.
    ioWriter.startElement("p");
    ioWriter.startElement("ul");
    for (const textPair& thePlaceholder : thePlaceholders) {
        ioWriter.startElement("li");
        writeTextElement(ioWriter, "b", thePlaceholder.itsFirst);
        ioWriter.writeText(thePlaceholder.itsSecond, false);
        ioWriter.endElement();
    }
    ioWriter.endElement();
    ioWriter.endElement();
}

// Writes two chapters, Authorization and Error handling, each under an h3 whose id is a target of
// the table of contents.
void writeAuthorization(oxXMLTinyWriter& ioWriter) {
    writeTextElement(ioWriter, "h3", "id", "Authorization", "Authorization");
    writeTextElement(ioWriter, "p",
                     "To run the SOAP commands, you must have the required access rights. You must be granted access "
                     "to the Tavelin Web interface to be able to use any of the SOAP commands.");
    writeTextElement(ioWriter, "h3", "id", "ErrorHandling", "Error handling");
    writeTextElement(ioWriter, "p",
                     "When a command fails, for example because an object does not exist or because you lack the "
                     "privileges the command needs, the error is returned as an error message in the SOAP Fault "
                     "message format.");
}

// The chapter on references: the general rule and an example, then the special forms for zones,
// scopes and views, then a full request that uses the zone form.
void writeReferences(oxXMLTinyWriter& ioWriter) {
    writeTextElement(ioWriter, "h3", "id", "ReferencingObjects", "Referencing objects");
    writeTextElement(ioWriter, "p",
                     "Every object has a reference, its property \"ref\" of the type ObjRef, by which commands name "
                     "it. A reference is either the object's GUID or its name.");
    writeTextElement(ioWriter, "p",
                     "Functions that work on several object types take an optional ObjType parameter, which is "
                     "needed when an object is referenced by its name. Only GUIDs are guaranteed to be unique.");
    writeTextElement(ioWriter, "p", "Example:");
    writeCodeBox(ioWriter, kReferenceExample);
    writeTextElement(ioWriter, "p",
                     "When a name is not unique, the command raises an exception stating that the reference matches "
                     "multiple objects.");
    writeTextElement(ioWriter, "p", "Some object types have special reference forms. Zones:");
    writeCodeBox(ioWriter, "[[servername:]viewname:]zonename");
    writeTextElement(ioWriter, "p", "Scopes:");
    writeCodeBox(ioWriter, "[servername:]scopename");
    writeTextElement(ioWriter, "p", "or");
    writeCodeBox(ioWriter, "[servername:]cidr");
    writeTextElement(ioWriter, "p", "Views:");
    writeCodeBox(ioWriter, "[servername:]viewname");
    writeTextElement(ioWriter, "p",
                     "For example, to delete the zone test.com. from the default view of the server dns1.com, send "
                     "this request:");
    writeCodeBox(ioWriter, kRemoveExample);
}

// The filtering chapter: an introduction, the operator table, the keywords, the filter examples
// and finally the date and time syntax with its examples.
void writeFiltering(oxXMLTinyWriter& ioWriter) {
    writeTextElement(ioWriter, "h3", "id", "Filtering", "Filtering");
    writeTextElement(ioWriter, "p",
                     "The get commands that return lists take a filter argument that limits the items returned. A "
                     "filter compares properties by the operators below, and its texts may hold wildcards or be "
                     "matched as regular expressions.");
    writeTextElement(ioWriter, "p",
                     "The filter syntax described here was added in version 9.1; filters in the older syntax are "
                     "still accepted.");
    writeStrongParagraph(ioWriter, "List of operators and meaning:");
    // Built from kOperatorHelp, whose first row becomes the th header row because writeTable is
    // asked for a header.
    std::vector<std::vector<std::string>> theRows;
    for (const textPair& theRow : kOperatorHelp) theRows.push_back({theRow.itsFirst, theRow.itsSecond});
    oxWSDL::writeTable(theRows, ioWriter, true);
    // An empty paragraph as spacing between the table and the keyword text.
    writeTextElement(ioWriter, "p", "");
    writeTextElement(ioWriter, "p",
                     "Special keywords: AND, OR, NOT, ! (Note that special keywords can be in either uppercase or "
                     "lowercase).");
    writeStrongParagraph(ioWriter, "Examples of how the filters can be used:");
    writeExamples(ioWriter, std::begin(kFilterExamples), std::end(kFilterExamples));
    // An empty br element, opened and closed at once, separates the filter examples from the date
    // text.
    ioWriter.startElement("br");
    ioWriter.endElement();
    writeTextElement(ioWriter, "p",
                     "Date and time values are written in the RFC 3339 form, such as \"2018-12-01T17:18:19\", or "
                     "relative to now, such as \"-1w\" for one week ago.");
    writeTextElement(ioWriter, "p", "Relative date and time should be on the following form:");
    writeCodeBox(ioWriter, " -|+ <number><time unit> ");
    writeTextElement(ioWriter, "p",
                     "where <number> is any number and <time unit> can be any of the following: s (seconds), m "
                     "(minutes), h (hours), d (days), w (weeks), M (months), y (years).");
    writeExamples(ioWriter, std::begin(kDateExamples), std::end(kDateExamples));
}

// ---- Types and commands ----

// The type cell of an element row: a link for the service's own types, except an array
// type whose item type is not registered, which shows like a schema type without prefix.
void writeTypeCell(oxXMLTinyWriter& ioWriter, const oxWSDL& inWSDL, const std::string& inType) {
    // Example: "tns:ArrayOfDNSZone" loses its "ArrayOf" to give "tns:DNSZone"; if that type is
    // found, the link goes to "ArrayOfDNSZone", the heading id that writeArraySection writes under
    // the DNSZone section. Otherwise the text after the first colon is shown, so "s:string" reads
    // "string".
    bool isLinked = oxStringUtils::startsWith(inType, "tns:");
    if (isLinked && oxStringUtils::startsWith(inType, "tns:ArrayOf", true)) {
        std::string theItemType = inType;
        // Removes the seven characters of "ArrayOf" where they are found, keeping the prefix
        // before them.
        theItemType.erase(theItemType.find("ArrayOf"), 7);
        isLinked = inWSDL.findType(theItemType) != nullptr;
    }
    if (isLinked) {
        writeLink(ioWriter, inType.substr(4), inType.substr(4));
    } else {
        ioWriter.writeText(oxStringUtils::afterFirst(inType, ':').c_str(), false);
    }
}

// Optional inline styles of an element row; a null member writes no style attribute.
struct rowStyle {
    const char* itsRow = nullptr;   // style of the "tr"
    const char* itsName = nullptr;  // style of the name cell
};

// One "tr" of the five-column element table; inPrefix names the assertions' subject
// ("elem", "arg" or "res").
void writeElementRow(oxXMLTinyWriter& ioWriter, const oxWSDL& inWSDL, const TiXmlElement* inElement,
                     const std::string& inPrefix, rowStyle inStyle) {
    // The assertions check the schema attributes: nillable absent or "true", minOccurs digits,
    // maxOccurs digits or "unbounded", and type prefixed by "tns:" or "s:". Their message texts
    // build attribute names from inPrefix, such as "argMinOccurs".
    const char* theName = inElement->Attribute("name");
    const char* theType = inElement->Attribute("type");
    const char* theNillable = inElement->Attribute("nillable");
    const char* theMinOccurs = inElement->Attribute("minOccurs");
    const char* theMaxOccurs = inElement->Attribute("maxOccurs");
    OX_ASSERT_TEXT(!theNillable || oxStringUtils::equalString(theNillable, "true"),
                   "!" + inPrefix + "Nillable || oxStringUtils::equalString(" + inPrefix + "Nillable, \"true\")");
    OX_ASSERT_TEXT(theMinOccurs && oxStringUtils::isDigits(theMinOccurs),
                   inPrefix + "MinOccurs && oxStringUtils::isDigits(" + inPrefix + "MinOccurs)");
    OX_ASSERT_TEXT(theMaxOccurs &&
                       (oxStringUtils::isDigits(theMaxOccurs) || oxStringUtils::equalString(theMaxOccurs, "unbounded")),
                   inPrefix + "MaxOccurs && (oxStringUtils::isDigits(" + inPrefix +
                       "MaxOccurs) || oxStringUtils::equalString(" + inPrefix + "MaxOccurs, \"unbounded\"))");
    OX_ASSERT_TEXT(oxStringUtils::startsWith(theType, "tns:") || oxStringUtils::startsWith(theType, "s:"),
                   "oxStringUtils::startsWith(" + inPrefix + "Type, \"tns:\") || oxStringUtils::startsWith(" +
                       inPrefix + "Type, \"s:\")");
    // An absent minOccurs is the schema's default 1; one that is no number throws
    // std::invalid_argument.
    const bool isRequired = !theMinOccurs || oxStringUtils::convertToUInt32(theMinOccurs) != 0;

    // The cells follow the order of the header row written by writeElementTable: name, type,
    // required, nillable and description.
    ioWriter.startElement("tr");
    if (inStyle.itsRow) ioWriter.writeAttribute("style", inStyle.itsRow);
    ioWriter.startElement("td");
    if (inStyle.itsName) ioWriter.writeAttribute("style", inStyle.itsName);
    ioWriter.writeText(theName, false);
    ioWriter.endElement();
    ioWriter.startElement("td");
    writeTypeCell(ioWriter, inWSDL, theType ? theType : "");
    ioWriter.endElement();
    // For example, minOccurs "0" shows "No", and "1" or an absent attribute shows "Yes".
    writeTextElement(ioWriter, "td", isRequired ? "Yes" : "No");
    // Nillable shows "Yes" only for the text "true"; an absent attribute shows "No".
    writeTextElement(ioWriter, "td", theNillable && oxStringUtils::equalString(theNillable, "true") ? "Yes" : "No");
    writeTextElement(ioWriter, "td", descriptionOf(inElement));
    ioWriter.endElement();
}

// Rows are written only for declarations with both a name and a type; children such as s:any and
// s:choice lack them and are handled apart.
bool hasNameAndType(const TiXmlElement* inElement) {
    return inElement->Attribute("name") && inElement->Attribute("type");
}

// A row of one cell spanning the five columns.
void writeSpanningRow(oxXMLTinyWriter& ioWriter, const char* inRowStyle, const char* inCellStyle, const char* inText) {
    // The colspan of 5 matches the five header columns of writeElementTable.
    ioWriter.startElement("tr");
    if (inRowStyle) ioWriter.writeAttribute("style", inRowStyle);
    ioWriter.startElement("td");
    ioWriter.writeAttribute("colspan", "5");
    if (inCellStyle) ioWriter.writeAttribute("style", inCellStyle);
    ioWriter.writeText(inText, false);
    ioWriter.endElement();
    ioWriter.endElement();
}

// Selects which special children writeElementTable renders: s:any only for typeElements and
// s:choice only for response; arguments renders neither.
enum class sequenceKind { typeElements, arguments, response };

// The five-column table of a sequence's members. "s:any" shows as an italic row in
// types; an "s:choice" shows in responses as "one of" with its members indented, and
// one without members ends the table.
void writeElementTable(oxXMLTinyWriter& ioWriter, const oxWSDL& inWSDL, const TiXmlElement* inSequence,
                       sequenceKind inKind, const std::string& inPrefix) {
    // Bottom border drawn under the "one of" row and under the last member of a choice, so the
    // group stands between two lines.
    static constexpr const char* kChoiceBorder = "border-bottom: 2px solid black;";
    ioWriter.startElement("table");
    ioWriter.startElement("tr");
    for (const char* theHeader : {"Name", "Type", "Required", "Nillable", "Description"})
        writeTextElement(ioWriter, "th", theHeader);
    ioWriter.endElement();
    // A child that has no name and type, and is not the special case of this kind, writes no row
    // at all.
    for (const TiXmlElement* theChild = inSequence->FirstChildElement(); theChild;
         theChild = theChild->NextSiblingElement()) {
        if (hasNameAndType(theChild)) {
            writeElementRow(ioWriter, inWSDL, theChild, inPrefix, {});
        } else if (inKind == sequenceKind::typeElements && theChild->ValueStr() == "s:any") {
            writeSpanningRow(ioWriter, nullptr, "font-style: italic;", "any");
        } else if (inKind == sequenceKind::response && theChild->ValueStr() == "s:choice") {
            std::vector<const TiXmlElement*> theMembers;
            for (const TiXmlElement* theMember = theChild->FirstChildElement(); theMember;
                 theMember = theMember->NextSiblingElement())
                if (hasNameAndType(theMember)) theMembers.push_back(theMember);
            writeSpanningRow(ioWriter, kChoiceBorder, nullptr, "one of");
            // Leaves the loop, so children after an empty choice are not shown; the table is still
            // closed below.
            if (theMembers.empty()) break;
            // Members are indented by the name cell's padding; only the last member gets the
            // closing border.
            for (const TiXmlElement* theMember : theMembers)
                writeElementRow(ioWriter, inWSDL, theMember, inPrefix,
                                {theMember == theMembers.back() ? kChoiceBorder : nullptr, "padding-left: 12px;"});
        }
    }
    ioWriter.endElement();
}

// The array type of inName gets its own h3 with the id "ArrayOf" plus the name, which is the
// target of the links writeTypeCell makes for array types. A list of its elements follows, each
// shown as type, then name.
void writeArraySection(oxXMLTinyWriter& ioWriter, const oxWSDL& inWSDL, const std::string& inName,
                       const TiXmlElement* inArray) {
    const std::string theArrayName = "ArrayOf" + inName;
    writeTextElement(ioWriter, "h3", "id", theArrayName, theArrayName);
    OX_ASSERT_TEXT(!inArray->NoChildren(), "!arrayIter->second->NoChildren()");
    OX_ASSERT_TEXT(inArray->FirstChild() == inArray->LastChild(),
                   "arrayIter->second->FirstChild() == arrayIter->second->LastChild()");
    OX_ASSERT_TEXT(oxStringUtils::equalString(inArray->ValueStr(), "s:complexType"),
                   "oxStringUtils::equalString(arrayIter->second->ValueStr(), \"s:complexType\")");
    const TiXmlElement* theSequence = inArray->FirstChildElement();
    // A missing or empty sequence leaves only the heading.
    if (!theSequence || theSequence->NoChildren()) return;
    writeTextElement(ioWriter, "h4", "Elements");
    ioWriter.startElement("ul");
    for (const TiXmlElement* theChild = theSequence->FirstChildElement(); theChild;
         theChild = theChild->NextSiblingElement()) {
        if (!hasNameAndType(theChild)) continue;
        ioWriter.startElement("li");
        writeTypeCell(ioWriter, inWSDL, theChild->Attribute("type"));
        ioWriter.writeText((std::string(" ") + theChild->Attribute("name")).c_str(), false);
        ioWriter.endElement();
    }
    ioWriter.endElement();
}

// Writes the section of one named type into the page and one entry into the types list through
// ioContents; the two writers append to different places of the same tree.
void writeTypeSection(oxXMLTinyWriter& ioWriter, oxXMLTinyWriter& ioContents, const oxWSDL& inWSDL,
                      const std::string& inName, const TiXmlElement* inType) {
    writeTextElement(ioWriter, "h3", "id", inName, inName);
    writeTextElement(ioWriter, "p", descriptionOf(inType));
    writeListLink(ioContents, inName, inName);

    // A derived type shows its extension's elements.
    const TiXmlElement* theElem = inType;
    // The base reference loses its "tns:" so the link points at the base type's heading; the
    // element table is then taken from the extension instead of the type.
    if (const TiXmlElement* theExtension = oxXMLUtil::findElement(inType, "s:complexContent/s:extension")) {
        const std::string theBase = withoutTns(oxXMLUtil::getAttribute(theExtension, "base", ""));
        ioWriter.startElement("p");
        ioWriter.writeText("Inherits elements from ", false);
        writeLink(ioWriter, theBase, theBase);
        ioWriter.endElement();
        theElem = theExtension;
    }
    // From here on, theElem is a simple type, a complex type or an extension with exactly one
    // child: the restriction of a simple type, or the sequence for the others.
    OX_ASSERT_TEXT(!theElem->NoChildren(), "!elem->NoChildren()");
    OX_ASSERT_TEXT(theElem->FirstChild() == theElem->LastChild(), "elem->FirstChild() == elem->LastChild()");
    const bool isSimple = theElem->ValueStr() == "s:simpleType";
    const bool isComplex = theElem->ValueStr() == "s:complexType" || theElem->ValueStr() == "s:extension";
    OX_ASSERT(isSimple || isComplex);
    const TiXmlElement* theChild = theElem->FirstChildElement();
    if (theChild && !theChild->NoChildren()) {
        if (isSimple) {
            writeTextElement(ioWriter, "h4", "Enumerations");
            // The header row is given first; enumeration children without a value attribute are
            // skipped.
            std::vector<std::vector<std::string>> theRows{{"Name", "Description"}};
            for (const TiXmlElement* theValue = theChild->FirstChildElement(); theValue;
                 theValue = theValue->NextSiblingElement())
                if (const char* theText = theValue->Attribute("value"))
                    theRows.push_back({theText, descriptionOf(theValue)});
            oxWSDL::writeTable(theRows, ioWriter, true);
        } else if (isComplex) {
            writeTextElement(ioWriter, "h4", "Elements");
            writeElementTable(ioWriter, inWSDL, theChild, sequenceKind::typeElements, "elem");
        }
    }

    // Array types are left out of the type loop of writeHTMLDoc and are shown here instead, after
    // the section of their item type, when "tns:ArrayOf" plus the name is registered.
    if (const TiXmlElement* theArray = inWSDL.findType("tns:ArrayOf" + inName))
        writeArraySection(ioWriter, inWSDL, inName, theArray);
}

// The request or response element of a command: its complex type's sequence, when any,
// as a table under the heading.
void writeCommandElement(oxXMLTinyWriter& ioWriter, const oxWSDL& inWSDL, const TiXmlElement* inElement,
                         const char* inHeading, sequenceKind inKind, const std::string& inPrefix) {
    // A missing element asserts and then writes nothing, so the command section keeps only its
    // heading and description.
    OX_ASSERT_TEXT(inElement, inPrefix + "Elem");
    if (!inElement) return;
    OX_ASSERT_TEXT(!inElement->NoChildren(), "!" + inPrefix + "Elem->NoChildren()");
    OX_ASSERT_TEXT(inElement->FirstChild() == inElement->LastChild(),
                   inPrefix + "Elem->FirstChild() == " + inPrefix + "Elem->LastChild()");
    // The element's only child is its complex type, whose first child is the sequence; without
    // either, no heading or table is written.
    const TiXmlElement* theType = inElement->FirstChildElement();
    const TiXmlElement* theSequence = theType ? theType->FirstChildElement() : nullptr;
    if (!theSequence) return;
    writeTextElement(ioWriter, "h4", inHeading);
    // Maps "in" to "arg" and anything else to "res"; the prefix only shapes the assertion messages
    // of writeElementRow.
    writeElementTable(ioWriter, inWSDL, theSequence, inKind, inPrefix == "in" ? "arg" : "res");
}

void writeCommandSection(oxXMLTinyWriter& ioWriter, oxXMLTinyWriter& ioContents, const oxWSDL& inWSDL,
                         const oxWSDL::commandInfo& inCommand) {
    // The command's name serves as heading id and as contents link; the description is taken from
    // the request element.
    writeTextElement(ioWriter, "h3", "id", inCommand.name, inCommand.name);
    writeTextElement(ioWriter, "p", descriptionOf(inCommand.inputElem));
    writeListLink(ioContents, inCommand.name, inCommand.name);
    writeCommandElement(ioWriter, inWSDL, inCommand.inputElem, "Arguments", sequenceKind::arguments, "in");
    writeCommandElement(ioWriter, inWSDL, inCommand.outputElem, "Response", sequenceKind::response, "out");
}

}  // namespace

// Wraps each inner vector as a tr of cells; only the first row uses th, and only when
// inFirstRowIsHeader is set. Rows may differ in their number of cells, and no rows gives an empty
// table.
void oxWSDL::writeTable(const std::vector<std::vector<std::string>>& inRows, oxXMLWriter& ioWriter,
                        bool inFirstRowIsHeader) {
    ioWriter.startElement("table");
    bool isHeader = inFirstRowIsHeader;
    for (const std::vector<std::string>& theRow : inRows) {
        ioWriter.startElement("tr");
        for (const std::string& theCell : theRow) {
            ioWriter.startElement(isHeader ? "th" : "td");
            ioWriter.writeText(theCell.c_str(), false);
            ioWriter.endElement();
        }
        ioWriter.endElement();
        isHeader = false;
    }
    ioWriter.endElement();
}

void oxWSDL::writeHTMLDoc(const oxWSDL& inWSDL, const std::set<std::string>& inNameSpaces, TiXmlNode* outNode) {
    // Commands of other namespaces are left out; every command's request and response
    // elements are no types, nor are the types of the namespaces left out.
    std::vector<const commandInfo*> theCommands;
    // Keys of every command's request and response element, kept even for commands of left-out
    // namespaces, so none of them is shown as a type.
    std::set<std::string> theCommandKeys;
    for (const auto& [theName, theInfo] : inWSDL.itsWSDLCommands) {
        // A command without a namespace is always documented; otherwise its namespace must be
        // among inNameSpaces.
        if (theInfo.nameSpace.empty() || inNameSpaces.count(theInfo.nameSpace)) theCommands.push_back(&theInfo);
        theCommandKeys.insert(tnsName(theName));
        theCommandKeys.insert(tnsName(theName + "Response"));
    }
    // Type elements of every namespace not asked for; the type loop skips them by pointer.
    std::set<const TiXmlElement*> theSetAside;
    for (const auto& [theNameSpace, theTypes] : inWSDL.itsWSDLNamespaceTypes)
        if (!inNameSpaces.count(theNameSpace)) theSetAside.insert(theTypes.begin(), theTypes.end());

    oxXMLTinyWriter theWriter(outNode);
    theWriter.startElement("html");
    writeHead(theWriter);
    theWriter.startElement("body");
    writeTextElement(theWriter, "h1", kTitle);
    TiXmlNode* theTypesList = nullptr;
    TiXmlNode* theCommandsList = nullptr;
    writeContents(theWriter, theTypesList, theCommandsList);
    // Created only after writeContents has set the two list nodes; each appends li items to its
    // list while theWriter goes on with the body.
    oxXMLTinyWriter theTypesContents(theTypesList, true);
    oxXMLTinyWriter theCommandsContents(theCommandsList, true);

    // This div stays open through the Types and Commands divs and is closed last, so those two are
    // nested in it.
    theWriter.startElement("div");
    theWriter.writeAttribute("id", "General");
    writeGeneral(theWriter);
    writeAuthorization(theWriter);
    writeReferences(theWriter);
    writeFiltering(theWriter);

    theWriter.startElement("div");
    theWriter.writeAttribute("id", "Types");
    writeTextElement(theWriter, "h2", "Types");
    // A type is documented only when it is a direct child of itsWSDLTypes, is no array type, does
    // not belong to a left-out namespace and is no command's request or response element.
    for (const auto& [theKey, theType] : inWSDL.itsWSDLTypeLookup) {
        if (theType->Parent() != inWSDL.itsWSDLTypes || oxStringUtils::startsWith(theKey, "tns:ArrayOf", true) ||
            theSetAside.count(theType) || theCommandKeys.count(theKey))
            continue;
        OX_ASSERT_TEXT(oxStringUtils::startsWith(theKey, "tns:"), "oxStringUtils::startsWith(iter->first, \"tns:\")");
        writeTypeSection(theWriter, theTypesContents, inWSDL, withoutTns(theKey), theType);
    }
    theWriter.endElement();

    theWriter.startElement("div");
    theWriter.writeAttribute("id", "Commands");
    writeTextElement(theWriter, "h2", "Commands");
    // Commands appear in the order they were collected from itsWSDLCommands.
    for (const commandInfo* theCommand : theCommands)
        writeCommandSection(theWriter, theCommandsContents, inWSDL, *theCommand);
    theWriter.endElement();

    theWriter.endElement();  // div General
    theWriter.endElement();  // body
    theWriter.endElement();  // html
}

// Builds the page into a fresh TiXmlDocument and prints its first element, the html root, after a
// doctype line.
std::string oxWSDL::toHTML(const oxWSDL& inWSDL, const std::set<std::string>& inNameSpaces) {
    TiXmlDocument theDocument;
    writeHTMLDoc(inWSDL, inNameSpaces, &theDocument);
    std::string theText = "<!DOCTYPE html>\n";
    oxXMLUtil::printHTML(theDocument.FirstChildElement(), theText);
    return theText;
}
