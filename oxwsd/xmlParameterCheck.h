#pragma once
// Whether a request names each object once. A REST path names the object its command acts
// on; the query and the body may name it again, in any of its forms, but never another
// object, and a parameter that the query and the body both give must agree. Whatever the
// daemon chose between two values, a filter in front of it may have read the other one, so
// it refuses (oxException 293) instead.

#include <string>
#include <vector>

#include <tinyxml.h>

#include "protocols/oxHTTP.h"

class xmlParameterCheck {
public:
    xmlParameterCheck() = delete;

    static constexpr const char* kBodyConflictText = "The body's \"$n\" names another object than the path.";
    static constexpr const char* kQueryConflictText = "The query's \"$n\" names another object than the path.";
    static constexpr const char* kQueryBodyConflictText = "The query and the body give \"$n\" different values.";
    static constexpr const char* kRepeatedText = "The query gives \"$n\" more than once.";
    static constexpr const char* kBodyRepeatedText = "The body gives \"$n\" more than once.";

    using QueryMap = oxHTTP::QueryMap;

    // The first name that the query gives more than once (ASCII case ignored, as the
    // query's names are); empty when there is none.
    static std::string repeatedName(const QueryMap& inQuery);
    // Throws 293 with kRepeatedText when the query gives a name more than once: whichever
    // value a route read, another reader may have taken the other one.
    static void checkQueryOnce(const QueryMap& inQuery);

    // Whether a text names what a value of the path names: the same text, or, when the path
    // value is a reference text, the same object (a reference without a type in one of them
    // takes the other's type).
    static bool namesPathValue(const std::string& inText, const std::string& inPathValue);
    // Whether two texts of the client give the same value: the same text, or the same
    // object where one of them is a reference text.
    static bool sameValue(const std::string& inA, const std::string& inB);

    // The elements below inParent that a parameter name's parts lead to, each part compared
    // ignoring ASCII case; every element that matches a part is followed.
    static std::vector<const TiXmlElement*> findMembers(const TiXmlElement& inParent,
                                                        const std::vector<std::string>& inParts);

    // The one child element of inParent named inPart in any ASCII case, or null. Throws 293
    // with kBodyRepeatedText (naming inName) when there are more.
    static TiXmlElement* onlyMember(TiXmlElement& inParent, const std::string& inPart, const std::string& inName);

    // Throws 293 with kBodyConflictText unless every member is a text naming the path value.
    static void checkBodyNamesPath(const std::vector<const TiXmlElement*>& inMembers, const std::string& inName,
                                   const std::string& inPathValue);
    // Throws 293 with kQueryBodyConflictText unless every member is a text of the same value.
    static void checkBodyAgreesWithQuery(const std::vector<const TiXmlElement*>& inMembers, const std::string& inName,
                                         const std::string& inQueryValue);
    // Throws 293 with kQueryConflictText unless the query's value names the path value.
    static void checkQueryNamesPath(const std::string& inName, const std::string& inQueryValue,
                                    const std::string& inPathValue);

private:
    using Agreement = bool (*)(const std::string& inText, const std::string& inValue);
    // Throws 293 with inConflictText unless every member is a text that agrees with inValue.
    static void checkMembers(const std::vector<const TiXmlElement*>& inMembers, const std::string& inName,
                             const std::string& inValue, Agreement inAgrees, const char* inConflictText);
};
