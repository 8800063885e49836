#pragma once
// One row of the REST route table: a resource path pattern and the command cell behind
// each of the four methods on it.
//
// A pattern is a list of segments separated by "/", without a leading or trailing "/".
// A segment "{name}" takes an object reference from the request path and passes it to
// the command as the argument "name"; "{~name}" takes a plain name and passes it
// unchanged; "{}" must be present but is not passed on; every other segment is literal.
// A cell names a command ("GetDNSZones"), optionally with an argument list that renames
// the pattern's arguments position by position ("SetProperties(ref)"): a ":" inside a
// name nests the argument in an element, an empty name drops the argument.

struct restRoute {
    // A cell that refuses its method on the path (405 with the methods that are offered):
    // the method names something that no command acts on, as deleting the records related
    // to a record would.
    static constexpr const char* kRefused = "";

    const char* pattern;
    // Command cells; null where the method is not offered on the path.
    const char* get;
    const char* put;
    const char* post;
    const char* del;
};
