/*
 * Builds the route tree from route rows and answers lookups on it. addRoute walks a pattern's
 * segments from the root, creating children through childFor with every argument segment mapped to
 * the shared "{}" key. It records the row at the final node and passes each non-null method cell
 * to addCommand, which splits an optional renaming list off the command name. The remaining
 * methods only read the maps, the path or the row's pattern.
 */
#include "rest/restNode.h"

#include "debug/oxAssert.h"

namespace {

// A segment counts as an argument only when braces both open and close it, so "{ref}" and "{}"
// qualify while "a{b}" stays literal.
bool isArgumentSegment(const std::string& inSegment) {
    return !inSegment.empty() && inSegment.front() == '{' && inSegment.back() == '}';
}

}  // namespace

void restNode::addRoute(const restRoute& inRoute) {
    std::vector<std::string> theSegments;
    // A null pattern, or one that splits into no segments, registers nothing.
    if (inRoute.pattern == nullptr || oxStringUtils::split(inRoute.pattern, theSegments, '/') == 0) return;

    restNode* theNode = this;
    std::vector<std::string> theArguments;
    for (const std::string& theSegment : theSegments) {
        if (isArgumentSegment(theSegment)) {
            // Keeps each name without its braces, in the order the arguments appear: "{~name}"
            // gives "~name" and "{}" gives an empty name.
            theArguments.push_back(theSegment.substr(1, theSegment.size() - 2));
            theNode = &theNode->childFor(kArgumentKey);
        } else {
            theNode = &theNode->childFor(theSegment);
        }
    }
    // When two rows end at one node, the later row replaces itsRoute, while addCommand keeps each
    // method's earlier command.
    theNode->itsRoute = &inRoute;

    const std::pair<httpMethod, const char*> theCells[] = {
        {httpGet, inRoute.get},
        {httpPut, inRoute.put},
        {httpPost, inRoute.post},
        {httpDelete, inRoute.del},
    };
    for (const auto& [theMethod, theCell] : theCells) {
        if (theCell != nullptr) theNode->addCommand(theMethod, theCell, theArguments);
    }
}

void restNode::addCommand(httpMethod inMethod, const std::string& inName, const std::vector<std::string>& inArguments) {
    OX_ASSERT(itsCommands.find(inMethod) == itsCommands.end());
    // Beyond the assert, a method that is already registered keeps its first command and this cell
    // is dropped.
    if (itsCommands.find(inMethod) != itsCommands.end()) return;

    restCommand theCommand;
    const std::size_t theOpen = inName.find('(');
    if (theOpen == std::string::npos) {
        theCommand.command = inName;
        theCommand.argumentNames = inArguments;
    } else {
        // "Name(a,b)": the list renames the pattern's arguments position by position.
        OX_ASSERT(*(inName.rbegin()) == ')');
        theCommand.command = inName.substr(0, theOpen);
        const std::size_t theEnd = inName.size() - 1;
        // For "SetProperties(ref)", theOpen is 13 and theEnd 17, so substr(14, 3) gives the list
        // "ref"; "Name()" gives an empty list.
        const std::string theList = theEnd > theOpen ? inName.substr(theOpen + 1, theEnd - theOpen - 1) : "";
        std::vector<std::string> overridenArguments;
        oxStringUtils::split(theList, overridenArguments, ',');
        OX_ASSERT(overridenArguments.size() == inArguments.size());
        theCommand.argumentNames = std::move(overridenArguments);
    }
    itsCommands.emplace(inMethod, std::move(theCommand));
}

const restNode* restNode::findChild(std::string_view inKey) const {
    const auto theChild = itsChildren.find(inKey);
    return theChild == itsChildren.end() ? nullptr : theChild->second.get();
}

const restCommand* restNode::findCommand(httpMethod inMethod) const {
    const auto theCommand = itsCommands.find(inMethod);
    return theCommand == itsCommands.end() ? nullptr : &theCommand->second;
}

bool restNode::offersCommand() const {
    for (const auto& theEntry : itsCommands) {
        if (!theEntry.second.isRefused()) return true;
    }
    return false;
}

std::string restNode::collection() const {
    // itsPath starts with "/", so the first key below the root is the field at index 1:
    // "/dnsZones/{}" gives "dnsZones".
    const std::vector<std::string> theFields = oxStringUtils::split(itsPath, '/');
    return theFields.size() > 1 ? theFields[1] : std::string();
}

std::string restNode::pathKey() const {
    OX_ASSERT(itsRoute != nullptr);
    std::string theKey = "/";
    // Copies the pattern with every "~" removed, so "{~name}" appears as "{name}".
    for (const char* theChar = itsRoute->pattern; *theChar; ++theChar) {
        if (*theChar != '~') theKey += *theChar;
    }
    // The search resumes at thePos, which now begins "{ref}"; that text holds no "{}", so each
    // search moves past the last replacement. "ranges/{}/folders" becomes "/ranges/{ref}/folders".
    for (std::size_t thePos = theKey.find("{}"); thePos != std::string::npos; thePos = theKey.find("{}", thePos))
        theKey.replace(thePos, 2, "{ref}");
    return theKey;
}

restNode& restNode::childFor(const std::string& inKey) {
    auto theChild = itsChildren.find(inKey);
    if (theChild == itsChildren.end()) {
        // A new child's path appends its key to the parent's, so the argument child of "/ranges"
        // has the path "/ranges/{}". Keys match ignoring ASCII case, so the spelling inserted
        // first is the one kept.
        theChild = itsChildren.emplace(inKey, std::make_unique<restNode>(itsPath + "/" + inKey)).first;
    }
    return *theChild->second;
}
