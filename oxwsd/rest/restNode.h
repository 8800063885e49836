#pragma once
// A node of the REST route tree: one distinct path prefix of the route table, with the
// commands of the row whose pattern ends there. Argument segments of any name share the
// child "{}", so two patterns that differ only in their argument names end at one node.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocols/oxHTTPMessage.h"
#include "rest/restRoute.h"
#include "util/oxStringUtils.h"

// A command offered at a node and the names under which the path's argument values are
// passed to it, one per argument segment from left to right (an empty name passes none).
// A command without a name stands for a refused method (restRoute::kRefused).
struct restCommand {
    bool isRefused() const { return command.empty(); }

    std::string command;
    std::vector<std::string> argumentNames;
};

class restNode {
public:
    // The key of the child that every argument segment leads to.
    static constexpr const char* kArgumentKey = "{}";

    using ChildMap = std::map<std::string, std::unique_ptr<restNode>, oxStringUtils::NoCaseLess>;
    using CommandMap = std::map<httpMethod, restCommand>;

    restNode() = default;
    explicit restNode(std::string inPath) : itsPath(std::move(inPath)) {}
    restNode(const restNode&) = delete;
    restNode& operator=(const restNode&) = delete;

    // Adds the row's pattern below this node (the root) and registers the row's commands
    // at the node where the pattern ends. A row with an empty pattern is skipped.
    void addRoute(const restRoute& inRoute);

    // Registers one command cell for a method; inArguments are the argument names that
    // the pattern gives. A method that is already taken keeps its first command.
    void addCommand(httpMethod inMethod, const std::string& inName, const std::vector<std::string>& inArguments);

    // The child under a key (ignoring ASCII case), or null.
    const restNode* findChild(std::string_view inKey) const;
    // The command offered for a method, or null.
    const restCommand* findCommand(httpMethod inMethod) const;
    // Whether a method offers a command here (a refused method offers none).
    bool offersCommand() const;
    // The first key below the root, the collection the path belongs to ("dnsZones");
    // empty for the root.
    std::string collection() const;
    // The key under which the Swagger description lists the route's path: "/" and the
    // route's pattern without "~", every "{}" as "{ref}". Only for a node with a route.
    std::string pathKey() const;

    // "/" and the keys from the root to this node joined by "/"; empty for the root.
    std::string itsPath;
    // The row whose pattern ends here, or null.
    const restRoute* itsRoute = nullptr;
    ChildMap itsChildren;
    // By ascending method code: GET, POST, PUT, DELETE.
    CommandMap itsCommands;

private:
    restNode& childFor(const std::string& inKey);
};
