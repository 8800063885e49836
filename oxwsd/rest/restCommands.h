#pragma once
// The REST API's routes: the constant route table, the route tree built from it on first
// use, and the matching of a request path and method to a command with the values that
// the path carries for the command's arguments.
//
// The tree is built once, by whichever thread needs it first, and never changes
// afterwards; every reader calls buildRouteTree (or restRouteTree) first and then reads
// the tree without a lock.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "rest/restNode.h"
#include "rest/restRoute.h"
#include "util/oxParameterName.h"
#include "util/oxStringUtils.h"

class TiXmlDocument;
class TiXmlElement;
class oxWSDL;
class oxXMLTinyWriter;

class restCommands {
public:
    restCommands() = delete;

    static constexpr std::size_t kRouteCount = 248;
    static const std::array<restRoute, kRouteCount> kRoutes;

    // Request path segments that stand for another spelling of a route's literal segment;
    // keys compared ignoring ASCII case.
    struct PathSegmentAlias {
        const char* segment;
        const char* alias;
    };
    static constexpr PathSegmentAlias kPathSegmentAliases[] = {
        {"optionsdefinitions", "optionDefinitions"},
    };
    // The alias of a request segment, or null.
    static const char* findPathSegmentAlias(std::string_view inSegment);

    // The parameters of a request: keys compared as names of the same parameter
    // (oxParameterName); a ":" in a key nests the value in an element of the command.
    using ParameterMap = std::map<std::string, std::string, oxParameterName::QueryLess>;

    // The segments of a REST path (the part after "/api/", as sent), each percent-decoded
    // after the path is split at "/": an encoded "/" is data inside its segment, not a
    // separator (RFC 3986). One trailing "/" is dropped; an empty path has no segments.
    static std::vector<std::string> pathSegments(const std::string& inPath);
    // Whether the path's first segment is "command" (ASCII case ignored): a path that
    // names its command itself ("command/Name") or none at all.
    static bool isCommandPath(const std::string& inPath);
    // Whether the command of the path needs a session: every one but those answered
    // without ("command/login", "command/session", "command/web_getPreLoginInfo").
    static bool needsSession(const std::string& inPath);

    // Builds the route tree unless it is built already.
    static void buildRouteTree();
    // The root of the built route tree.
    static const restNode& restRouteTree();

    // What a match tells beyond the command and the parameters.
    struct MatchInfo {
        // The path exists but its row refuses the method (restRoute::kRefused).
        bool refused = false;
        // The parameters whose values the path gives: its argument segments and the object
        // type of property definitions (its first segment). They are final: the query and
        // the body may only name them again. The new record's defaults are no values of
        // the path.
        std::set<std::string, oxParameterName::QueryLess> pathValues;
    };

    // Maps a REST path (the part after "/api/", without a leading "/") and a method code to
    // a command. On success outCommand holds the command and ioParameters the values that
    // the path carries, which replace entries of the same name. False when no route offers
    // the method on the path; the map may then hold path values already.
    static bool getCommand(const std::string& inPath, httpMethod inMethod, std::string& outCommand,
                           ParameterMap& ioParameters, MatchInfo* outInfo = nullptr);
    // The methods that give a command on the path, as an Allow field lists them ("GET, PUT").
    static std::string allowedMethods(const std::string& inPath);

    // The commands whose answer is a file that the central server sends with its own header
    // fields, not an XML answer (ASCII case ignored).
    static constexpr const char* kDownloadCommands[] = {"GetReportFile", "DownloadLogFile"};
    static bool isDownload(std::string_view inCommand);

    // Matches the segments from inDepth on, starting at inNode. On success outCommand holds
    // the command, its argument names have been paired with the argument segments and the
    // values stored, and ioArgumentNames holds the names that no segment took.
    static bool matchPath(const restNode& inNode, httpMethod inMethod, const std::vector<std::string>& inSegments,
                          std::size_t inDepth, std::vector<std::string>& ioArgumentNames, std::string& outCommand,
                          ParameterMap& ioParameters);

    // The reference text for a value taken from an argument segment: "{#type-#id}" for a
    // number, "{#type-name}" for a name (less a leading "~"); the type part is left out for
    // type 0.
    static std::string makeObjRef(std::uint32_t theObjType, const std::string& inValue);

    // Sets a parameter; an entry of the same name in any letter case is replaced, key
    // included.
    static void setParameter(ParameterMap& ioParameters, const std::string& inName, const std::string& inValue);

    // --- The Swagger 2.0 description (restCommandsSwagger.cpp) --------------------------
    // Names of the types that schemas refer to as "#/definitions/" + name; byte order.
    using TypeNames = std::set<std::string>;
    // Element names, compared ignoring ASCII case.
    using NameSet = std::set<std::string, oxStringUtils::NoCaseLess>;
    // The shared query parameters: name -> its member under "parameters" once defined.
    using GlobalParameters = std::map<std::string, std::string>;
    // Per command used as a request body: the element names its definition leaves out.
    using BodyExclusions = std::map<std::string, NameSet>;

    // Appends the description of the REST API that the model's commands offer, served under
    // inBaseURL, to the document: a tree whose "type" attributes give the JSON kinds, for
    // oxXMLUtil::xmlToJSON. Errors of the model or the writer pass to the caller.
    static void getSwagger(const oxWSDL& inModel, const char* inBaseURL, TiXmlDocument& ioDocument);
    // The path items of a node and, depth first, of its children.
    static void writePaths(const restNode& inNode, const oxWSDL& inModel, const GlobalParameters& inGlobals,
                           oxXMLTinyWriter& ioWriter, TypeNames& ioReferenced, BodyExclusions& ioBodyExclusions);
    // One operation of a path item, named inOperationId; nothing when the model lacks the
    // command.
    static void writeOperation(httpMethod inMethod, const restCommand& inCommand, const std::string& inOperationId,
                               const std::string& inTag, const std::vector<std::string>& inPathNames,
                               const oxWSDL& inModel, const GlobalParameters& inGlobals, oxXMLTinyWriter& ioWriter,
                               TypeNames& ioReferenced, BodyExclusions& ioBodyExclusions);

    // The Swagger type and format of a simple type flag; false for the others.
    static bool simpleSwaggerType(unsigned inFlag, std::string& outType, std::string& outFormat);
    // Classifies a WSDL type text: true for a simple type (built in, an array of one, or a
    // type the model does not hold, described as a string) with its Swagger type and
    // format; false for a structure or an array of structures, with the (item) type name.
    static bool resolveSwaggerType(const char* inTypeStr, const oxWSDL& inModel, std::string& outType,
                                   std::string& outFormat, unsigned& outWSDLType);
    // The schema members of a classified type, into the current element.
    static void writeSchemaType(oxXMLTinyWriter& ioWriter, unsigned inFlag, bool inSimple, const std::string& inType,
                                const std::string& inFormat, const std::vector<std::string>& inEnumeration);
    // The schema members of an "s:complexType" or "s:simpleType", into the current element.
    static void writeTypeSchema(oxXMLTinyWriter& ioWriter, const oxWSDL& inModel, const TiXmlElement* inType,
                                const NameSet& inLeftOut, TypeNames& ioReferenced, bool inWithDescription);
    // One parameter object, appended to the current (array) element.
    static void writeParameter(oxXMLTinyWriter& ioWriter, const oxWSDL& inModel, const std::string& inName,
                               const std::string& inDescription, const std::string& inPlace, bool inRequired,
                               const char* inType, TypeNames& ioReferenced);
    // The JSON value kind (oxXMLUtil::valueType) of a type flag.
    static int jsonKindOfType(unsigned inFlag);
};
