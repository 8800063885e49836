/*
 * Tells whether two request names name one parameter: local names (the text after the last colon)
 * compared ignoring ASCII case, with key giving the lower-case text such names share, plus
 * query-name splitting and the refusal of a repeated name.
 */
#include "util/oxParameterName.h"

#include "messages/oxErrorCodes.h"
#include "messages/oxException.h"

std::string_view oxParameterName::localName(std::string_view inElementName) {
    // The last colon counts, so "a:b:c" gives "c".
    const std::size_t theColon = inElementName.rfind(':');
    return theColon == std::string_view::npos ? inElementName : inElementName.substr(theColon + 1);
}

bool oxParameterName::same(std::string_view inA, std::string_view inB) {
    return oxStringUtils::compare(localName(inA), localName(inB), false) == 0;
}

std::string oxParameterName::key(std::string_view inElementName) {
    std::string theKey(localName(inElementName));
    for (char& theChar : theKey) {
        // Only A to Z are lowered, so bytes above 0x7F stay as they are.
        if (theChar >= 'A' && theChar <= 'Z') theChar = static_cast<char>(theChar - 'A' + 'a');
    }
    return theKey;
}

std::vector<std::string> oxParameterName::parts(const std::string& inQueryName) {
    return oxStringUtils::split(inQueryName, ':');
}

void oxParameterName::refuseRepeated(const std::string& inName) {
    throw oxException(oxErr_invalidArgument, kRepeatedText, 'n', inName);
}
