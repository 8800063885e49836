#pragma once
// When two names of a request name the same parameter. The central server reads a
// command's elements by their local names, whatever namespace prefix they carry and in
// any ASCII case; the name of a query parameter (or of a value a REST route adds) nests
// elements at ":", and its parts carry no prefixes. Every check that asks whether a name
// comes twice or names a path's argument asks here: the JSON-XML mapping's repeated
// members, the query's repeated names and the check of the command that is relayed.

#include <string>
#include <string_view>
#include <vector>

#include "util/oxStringUtils.h"

class oxParameterName {
public:
    oxParameterName() = delete;

    // The refusal (oxException 293) of a request that gives a name twice.
    static constexpr const char* kRepeatedText = "The request gives \"$n\" more than once.";

    // The element name without its namespace prefix.
    static std::string_view localName(std::string_view inElementName);
    // Whether two element names name the same parameter: their local names are equal,
    // ASCII case ignored.
    static bool same(std::string_view inA, std::string_view inB);
    // The text under which element names that are the same() meet: the local name in
    // lower case.
    static std::string key(std::string_view inElementName);

    // The element names that a query parameter's name nests, outermost first: its parts
    // between ":" (no escapes; empty parts kept).
    static std::vector<std::string> parts(const std::string& inQueryName);
    // Orders the names of query parameters (and of the values a route adds) so that two
    // that name the same parameter are equal: their parts have no prefixes, so the whole
    // names compare ignoring ASCII case.
    using QueryLess = oxStringUtils::NoCaseLess;

    // Throws oxException 293 with kRepeatedText naming inName.
    [[noreturn]] static void refuseRepeated(const std::string& inName);
};
