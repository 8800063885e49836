/*
 * Walks the text once, building each word in place, and hands the words back only when the whole
 * text has been split.
 */
#include "uaArgumentWords.h"

namespace {

bool isBlank(char inChar) { return inChar == ' ' || inChar == '\t' || inChar == '\n' || inChar == '\r'; }

bool isEscapableInDoubleQuotes(char inChar) {
    return inChar == '"' || inChar == '\\' || inChar == '$' || inChar == '`';
}

}  // namespace

bool uaSplitArgumentWords(const std::string& inText, std::vector<std::string>& outWords) {
    std::vector<std::string> theWords;
    std::string theWord;
    // Tracks a word apart from its text being empty, so `a '' b` gives three words, the middle one
    // empty.
    bool theInWord = false;
    const size_t theLength = inText.size();
    for (size_t i = 0; i < theLength; ++i) {
        const char theChar = inText[i];
        if (isBlank(theChar)) {
            if (theInWord) theWords.push_back(std::move(theWord));
            theWord.clear();
            theInWord = false;
            continue;
        }
        theInWord = true;
        if (theChar == '\\') {
            // A backslash at the very end fails here, before outWords is touched.
            if (++i == theLength) return false;
            theWord += inText[i];
        } else if (theChar == '\'') {
            const size_t theEnd = inText.find('\'', i + 1);
            if (theEnd == std::string::npos) return false;
            theWord.append(inText, i + 1, theEnd - i - 1);
            i = theEnd;
        } else if (theChar == '"') {
            for (++i;; ++i) {
                if (i == theLength) return false;
                if (inText[i] == '"') break;
                // Any other backslash stays literal: "a\nb" in double quotes keeps both the
                // backslash and the n.
                if (inText[i] == '\\' && i + 1 < theLength && isEscapableInDoubleQuotes(inText[i + 1])) ++i;
                theWord += inText[i];
            }
        } else {
            theWord += theChar;
        }
    }
    if (theInWord) theWords.push_back(std::move(theWord));
    // Reached only on success, so a failed split leaves the caller's vector as it was.
    outWords = std::move(theWords);
    return true;
}
