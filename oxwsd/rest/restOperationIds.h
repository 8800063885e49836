#pragma once
// The operationId of every operation that the route tree offers, as the Swagger
// description names them for generated clients: the command's name where the command
// serves one path; where it serves several, the name, "_" and the path's collection
// ("SetProperties_dnsZones"); where it serves several paths of one collection, the name,
// "_" and the whole path, its argument names without braces
// ("RemoveFromFolder_ranges_ref_folders_folderRef"). The ids depend on the route tree
// alone, so a client keeps its names whatever commands a central server offers.

#include <map>
#include <string>
#include <utility>

#include "protocols/oxHTTPMessage.h"

class restNode;

class restOperationIds {
public:
    // The ids of every command below the root; refused methods have none.
    explicit restOperationIds(const restNode& inRoot);

    // The id of the command offered at the node for the method; empty when there is none.
    const std::string& of(const restNode& inNode, httpMethod inMethod) const;

private:
    std::map<std::pair<const restNode*, httpMethod>, std::string> itsIds;
};
