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
#include <string>
#include <string_view>
#include <vector>

#include "restNode.h"
#include "restRoute.h"
#include "util/oxStringUtils.h"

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

    // The parameters of a request: keys compared ignoring ASCII case; a ":" in a key nests
    // the value in an element of the command.
    using ParameterMap = std::map<std::string, std::string, oxStringUtils::NoCaseLess>;

    // Builds the route tree unless it is built already.
    static void buildRouteTree();
    // The root of the built route tree.
    static const restNode& restRouteTree();

    // Maps a REST path (the part after "/api/", without a leading "/") and a method code to
    // a command. On success outCommand holds the command and ioParameters the values that
    // the path carries, which replace entries of the same name. False when no route offers
    // the method on the path; the map may then hold path values already.
    static bool getCommand(const std::string& inPath, httpMethod inMethod, std::string& outCommand,
                           ParameterMap& ioParameters);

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
};
