/*
 * Gives each non-refused operation of the route tree an operationId in two passes. collect gathers
 * the operations, and the first loop counts how often each command name appears overall and within
 * each collection. The second loop picks the least qualified name that the counts allow, adds the
 * method when that id is already taken, and stores the result by node and method for of to look
 * up.
 */
#include "rest/restOperationIds.h"

#include <set>
#include <string_view>
#include <vector>

#include "protocols/oxHTTP.h"
#include "rest/restNode.h"
#include "util/oxStringUtils.h"

namespace {

struct Operation {
    const restNode* node;
    httpMethod method;
    std::string command;
    std::string collection;
};

// Visits a node before its children, children in key order and commands by method code. The tree
// alone therefore fixes the list order, and with it which of two colliding operations keeps the
// shorter id.
void collect(const restNode& inNode, std::vector<Operation>& ioOperations) {
    if (inNode.itsRoute) {
        const std::string theCollection = inNode.collection();
        for (const auto& [theMethod, theCommand] : inNode.itsCommands) {
            if (!theCommand.isRefused())
                ioOperations.push_back({&inNode, theMethod, theCommand.command, theCollection});
        }
    }
    for (const auto& [theKey, theChild] : inNode.itsChildren) collect(*theChild, ioOperations);
}

// The route's path key as a name part: segments joined by "_", arguments by their names
// without braces ("{}" as "ref").
std::string pathPart(const restNode& inNode) {
    const std::string theKey = inNode.pathKey();
    std::string thePart;
    // Skips the leading "/": "/ranges/{ref}/folders/{folderRef}" gives
    // "ranges_ref_folders_folderRef".
    for (const char theChar : std::string_view(theKey).substr(1)) {
        if (theChar == '/') {
            thePart += '_';
        } else if (theChar != '{' && theChar != '}') {
            thePart += theChar;
        }
    }
    return thePart;
}

}  // namespace

restOperationIds::restOperationIds(const restNode& inRoot) {
    std::vector<Operation> theOperations;
    collect(inRoot, theOperations);
    std::map<std::string, int> thePerCommand;
    std::map<std::pair<std::string, std::string>, int> thePerCollection;
    for (const Operation& theOperation : theOperations) {
        ++thePerCommand[theOperation.command];
        ++thePerCollection[{theOperation.command, theOperation.collection}];
    }
    std::set<std::string> theTaken;
    for (const Operation& theOperation : theOperations) {
        std::string theId = theOperation.command;
        // A command found twice within one collection needs the whole path. One found once per
        // collection but in several collections needs only the collection: SetProperties under
        // dnsZones and ranges gives "SetProperties_dnsZones".
        if (thePerCollection[{theOperation.command, theOperation.collection}] > 1) {
            theId.append(1, '_').append(pathPart(*theOperation.node));
        } else if (thePerCommand[theOperation.command] > 1) {
            theId.append(1, '_').append(theOperation.collection);
        }
        // One command under two methods of one path would share its id otherwise.
        if (!theTaken.insert(theId).second) {
            // The operation listed first keeps the plain id; a later one gets "_" and its method's
            // name in lower case.
            theId.append(1, '_').append(
                oxStringUtils::toLower(std::string(oxHTTP::getMethodName(theOperation.method))));
            theTaken.insert(theId);
        }
        itsIds[{theOperation.node, theOperation.method}] = std::move(theId);
    }
}

const std::string& restOperationIds::of(const restNode& inNode, httpMethod inMethod) const {
    // A static empty string keeps the returned reference valid when no entry exists.
    static const std::string kNone;
    const auto theId = itsIds.find({&inNode, inMethod});
    return theId == itsIds.end() ? kNone : theId->second;
}
