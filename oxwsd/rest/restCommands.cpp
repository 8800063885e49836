#include "rest/restCommands.h"

#include <atomic>

#include "datastruct/oxObjReference.h"
#include "debug/oxAssert.h"
#include "protocols/oxHTTP.h"
#include "threads/oxMemMutex.h"
#include "threads/oxStMutex.h"
#include "util/oxIPv6.h"

namespace {

// The route tree with its built flag and the mutex of its one build. The flag is set,
// with release ordering, only once the whole tree is built, so a reader that sees it set
// (acquire) sees the complete tree and needs no lock.
struct RouteTree {
    restNode root;
    std::atomic<bool> built{false};
    oxMemMutex mutex;
};

RouteTree& routeTree() {
    static RouteTree theTree;
    return theTree;
}

// The collection that an argument segment belongs to: the literal segment just before it
// ("dnsZones" in "dnsZones/{dnsZoneRef}", "generateDirectives" in
// "dnsZones/generateDirectives/{...}"), and its object type, 0 when that segment names no
// collection of the object type table (the objects there have no type of their own).
struct ArgumentOwner {
    const std::string* segment = nullptr;
    std::uint32_t type = obj_unknown;
};

ArgumentOwner ownerOf(const std::vector<std::string>& inSegments, std::size_t inDepth) {
    ArgumentOwner theOwner;
    if (inDepth == 0) return theOwner;
    theOwner.segment = &inSegments[inDepth - 1];
    if (!oxObjReference::RESTNameToType(*theOwner.segment, theOwner.type)) theOwner.type = obj_unknown;
    return theOwner;
}

}  // namespace

const char* restCommands::findPathSegmentAlias(std::string_view inSegment) {
    for (const PathSegmentAlias& theAlias : kPathSegmentAliases) {
        if (oxStringUtils::compare(inSegment, theAlias.segment) == 0) return theAlias.alias;
    }
    return nullptr;
}

void restCommands::buildRouteTree() {
    RouteTree& theTree = routeTree();
    if (theTree.built.load(std::memory_order_acquire)) return;
    oxStMutex theLock(theTree.mutex);
    if (theTree.built.load(std::memory_order_relaxed)) return;
    for (const restRoute& theRoute : kRoutes) theTree.root.addRoute(theRoute);
    theTree.built.store(true, std::memory_order_release);
}

const restNode& restCommands::restRouteTree() {
    buildRouteTree();
    return routeTree().root;
}

bool restCommands::getCommand(const std::string& inPath, httpMethod inMethod, std::string& outCommand,
                              ParameterMap& ioParameters, MatchInfo* outInfo) {
    if (outInfo) *outInfo = MatchInfo();
    const restNode& theRoot = restRouteTree();

    const std::vector<std::string> theSegments = pathSegments(inPath);

    // "command/Name" names any command directly; deleting through it is not offered, and
    // a path without a name names no command.
    if (theSegments.size() == 2 && oxStringUtils::equalString(theSegments[0], "command")) {
        if (inMethod == httpDelete || theSegments[1].empty()) return false;
        outCommand = theSegments[1];
        return true;
    }

    std::vector<std::string> argumentNames;
    ParameterMap theArguments;
    if (!matchPath(theRoot, inMethod, theSegments, 0, argumentNames, outCommand, theArguments)) return false;
    OX_ASSERT(argumentNames.size() == 0);
    for (const auto& [theName, theValue] : theArguments) {
        setParameter(ioParameters, theName, theValue);
        if (outInfo) outInfo->pathValues.insert(theName);
    }
    if (outCommand.empty()) {
        // The path exists, but no command acts on what it names with this method.
        if (outInfo) outInfo->refused = true;
        return false;
    }

    // Property definitions belong to the object type of the collection they are asked of.
    if (oxStringUtils::contains(outCommand, "PropertyDefinition")) {
        std::string theTypeName;
        if (!oxObjReference::RESTNameToTypeName(theSegments.front(), theTypeName)) {
            OX_ASSERT(false);
            return false;
        }
        setParameter(ioParameters, "objType", theTypeName);
        if (outInfo) outInfo->pathValues.insert("objType");
    }
    if (oxStringUtils::equalString(outCommand, "AddDNSRecord")) {
        setParameter(ioParameters, "dnsRecord:enabled", "1");
        setParameter(ioParameters, "dnsRecord:ttl", "");
    }
    return true;
}

std::vector<std::string> restCommands::pathSegments(const std::string& inPath) {
    std::string thePath = inPath;
    if (!thePath.empty() && thePath.back() == '/') thePath.pop_back();
    std::vector<std::string> theSegments;
    oxStringUtils::split(thePath, theSegments, '/');
    for (std::string& theSegment : theSegments) {
        std::string theDecoded;
        oxHTTP::urlDecode(theSegment, theDecoded);
        theSegment.swap(theDecoded);
    }
    return theSegments;
}

bool restCommands::isCommandPath(const std::string& inPath) {
    const std::vector<std::string> theSegments = pathSegments(inPath);
    return !theSegments.empty() && oxStringUtils::equalString(theSegments.front(), "command");
}

bool restCommands::needsSession(const std::string& inPath) {
    const std::vector<std::string> theSegments = pathSegments(inPath);
    if (theSegments.size() != 2 || !oxStringUtils::equalString(theSegments.front(), "command")) return true;
    for (const char* theCommand : {"login", "session", "web_getPreLoginInfo"}) {
        if (oxStringUtils::equalString(theSegments[1], theCommand)) return false;
    }
    return true;
}

bool restCommands::matchPath(const restNode& inNode, httpMethod inMethod, const std::vector<std::string>& inSegments,
                             std::size_t inDepth, std::vector<std::string>& ioArgumentNames, std::string& outCommand,
                             ParameterMap& ioParameters) {
    if (inDepth >= inSegments.size()) {
        const restCommand* theCommand = inNode.findCommand(inMethod);
        if (theCommand == nullptr) return false;
        outCommand = theCommand->command;
        ioArgumentNames = theCommand->argumentNames;
        return true;
    }

    // A literal child (or the one its alias names) first. A request segment "{}" is a
    // value like any other: taken as the key of the argument child it would leave an
    // argument without a value and pair the later names with the wrong segments.
    const std::string& theSegment = inSegments[inDepth];
    if (theSegment != restNode::kArgumentKey) {
        const restNode* theChild = inNode.findChild(theSegment);
        if (theChild == nullptr) {
            const char* theAlias = findPathSegmentAlias(theSegment);
            if (theAlias != nullptr) theChild = inNode.findChild(theAlias);
        }
        if (theChild != nullptr &&
            matchPath(*theChild, inMethod, inSegments, inDepth + 1, ioArgumentNames, outCommand, ioParameters)) {
            return true;
        }
    }

    const restNode* theArgumentChild = inNode.findChild(restNode::kArgumentKey);
    if (theArgumentChild == nullptr) return false;

    // The value is of the type of the collection that the argument belongs to. It may be
    // written in its reference form, led by that collection ("dnsZones/dnsZones/17",
    // "dnsZones/generateDirectives/generateDirectives/7"). The name of another collection
    // is no type marker here, since a reference of another type would name another object
    // than the path does: it is read as the value itself.
    const ArgumentOwner theOwner = ownerOf(inSegments, inDepth);
    const std::uint32_t theObjType = theOwner.type;
    std::size_t i = inDepth;
    std::size_t r = inSegments.size() - inDepth;
    if (r >= 2 && theOwner.segment && oxStringUtils::equalString(inSegments[i], *theOwner.segment)) {
        ++i;
        --r;
    }

    std::string theValue;
    std::size_t theNext = i + 1;
    if (r < 2) {
        theValue = inSegments[i];
    } else if (oxIPv6().fromString(inSegments[i]) && oxStringUtils::isDigits(inSegments[i + 1].c_str())) {
        // An address range with its prefix length: "ranges/10.0.0.0/24".
        OX_ASSERT((theObjType == obj_range) || (theObjType == obj_scope));
        theValue = inSegments[i] + "/" + inSegments[i + 1];
        theNext = i + 2;
    } else if (r > 2 && theObjType == obj_user && inSegments[i + 1].empty()) {
        // A user with a domain: "users/DOM//jsmith" is DOM\jsmith.
        theValue = inSegments[i] + "\\" + inSegments[i + 2];
        theNext = i + 3;
    } else {
        theValue = inSegments[i];
    }
    if (!matchPath(*theArgumentChild, inMethod, inSegments, theNext, ioArgumentNames, outCommand, ioParameters)) {
        return false;
    }

    // The names pair with the argument segments from the last one back.
    OX_ASSERT(ioArgumentNames.size() > 0);
    if (ioArgumentNames.empty()) return true;
    const std::string theName = std::move(ioArgumentNames.back());
    ioArgumentNames.pop_back();
    if (theName.empty()) return true;
    if (theName.front() == '~') {
        setParameter(ioParameters, theName.substr(1), theValue);
    } else {
        setParameter(ioParameters, theName, makeObjRef(theObjType, theValue));
    }
    return true;
}

std::string restCommands::allowedMethods(const std::string& inPath) {
    std::string theMethods;
    for (const httpMethod theMethod : {httpGet, httpPost, httpPut, httpDelete}) {
        std::string theCommand;
        ParameterMap theIgnored;
        if (!getCommand(inPath, theMethod, theCommand, theIgnored)) continue;
        if (!theMethods.empty()) theMethods += ", ";
        theMethods += oxHTTP::getMethodName(theMethod);
    }
    return theMethods;
}

bool restCommands::isDownload(std::string_view inCommand) {
    for (const char* theName : kDownloadCommands) {
        if (oxStringUtils::compare(inCommand, theName, false) == 0) return true;
    }
    return false;
}

std::string restCommands::makeObjRef(std::uint32_t theObjType, const std::string& inValue) {
    std::string theRef = "{";
    if (theObjType != obj_unknown) {
        theRef += '#';
        theRef += std::to_string(theObjType);
    }
    theRef += '-';
    if (oxStringUtils::isDigits(inValue.c_str())) {
        theRef += '#';
        theRef += inValue;
    } else if (!inValue.empty()) {
        // "~" marks a name that would otherwise read as an id.
        theRef.append(inValue, inValue.front() == '~' ? 1 : 0);
    }
    theRef += '}';
    return theRef;
}

void restCommands::setParameter(ParameterMap& ioParameters, const std::string& inName, const std::string& inValue) {
    const auto theEntry = ioParameters.find(inName);
    if (theEntry != ioParameters.end()) ioParameters.erase(theEntry);
    ioParameters.emplace(inName, inValue);
}
