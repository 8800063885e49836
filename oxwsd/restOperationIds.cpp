/*
 * Gives each route command an operation id and looks it up by node and method. collect walks the
 * restNode tree depth first and gathers each node's non-empty commands, with the second field of
 * the node's path as its collection. The constructor counts each command overall and per
 * collection. A command used once keeps its bare name. A command spread over several collections
 * gains "_collection". A command repeated within one collection gains its route pattern. Any id
 * still taken gains the lower-case method name. of answers an empty string for a node and method
 * pair it never saw.
 */
#include "restOperationIds.h"

#include <set>
#include <vector>

#include "protocols/oxHTTP.h"
#include "restNode.h"
#include "util/oxStringUtils.h"

namespace {

struct Operation {
    const restNode* node;
    httpMethod method;
    std::string command;
    std::string collection;
};

void collect(const restNode& inNode, std::vector<Operation>& ioOperations)
{
    if (inNode.itsRoute) {
        const std::vector<std::string> theFields = oxStringUtils::split(inNode.itsPath, '/');
        // Empty when the path splits into fewer than two fields.
        const std::string theCollection = theFields.size() > 1 ? theFields[1] : std::string();
        for (const auto& [theMethod, theCommand] : inNode.itsCommands) {
            if (!theCommand.command.empty())
                ioOperations.push_back({&inNode, theMethod, theCommand.command, theCollection});
        }
    }
    // Children follow map key order, so when two ids clash the operation met first keeps the plain
    // id.
    for (const auto& [theKey, theChild] : inNode.itsChildren) collect(*theChild, ioOperations);
}

// The route's pattern as a name part: segments joined by "_", arguments by their names
// ("{}" as "ref", "~" dropped).
std::string pathPart(const restNode& inNode)
{
    std::string thePart;
    for (const std::string& theSegment : oxStringUtils::split(inNode.itsRoute->pattern, '/')) {
        std::string theName = theSegment;
        if (theName.size() >= 2 && theName.front() == '{' && theName.back() == '}') {
            theName = theName.substr(1, theName.size() - 2);
            // "{~}" also ends as "ref", because the tilde goes before the emptiness check.
            if (!theName.empty() && theName.front() == '~') theName.erase(0, 1);
            if (theName.empty()) theName = "ref";
        }
        if (!thePart.empty()) thePart += '_';
        thePart += theName;
    }
    return thePart;
}

}  // namespace

restOperationIds::restOperationIds(const restNode& inRoot)
{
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
        // Example: "get" twice under "users" and once under "orders" gives two "get_<pattern>" ids
        // and one "get_orders".
        if (thePerCollection[{theOperation.command, theOperation.collection}] > 1) {
            theId.append(1, '_').append(pathPart(*theOperation.node));
        } else if (thePerCommand[theOperation.command] > 1) {
            theId.append(1, '_').append(theOperation.collection);
        }
        // One command under two methods of one path would share its id otherwise.
        if (!theTaken.insert(theId).second) {
            // The suffixed id is not checked again.
            theId.append(1, '_').append(oxStringUtils::toLower(std::string(oxHTTP::getMethodName(theOperation.method))));
            theTaken.insert(theId);
        }
        // The key is the node's address, so lookups must pass the same node objects the tree held.
        itsIds[{theOperation.node, theOperation.method}] = std::move(theId);
    }
}

const std::string& restOperationIds::of(const restNode& inNode, httpMethod inMethod) const
{
    // Static, so the returned reference stays valid after the call.
    static const std::string kNone;
    const auto theId = itsIds.find({&inNode, inMethod});
    return theId == itsIds.end() ? kNone : theId->second;
}
