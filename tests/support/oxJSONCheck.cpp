/*
 * Checks JSON texts with a separate checker process and turns its answers into results. checkJSON
 * writes the texts as hex, one per line, to a file in a temporary directory, runs json_strict.py
 * on that file and reads one answer line per text, in order. expectValidJSON reports each refused
 * text as a test failure.
 */
#include "oxJSONCheck.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "oxPeerProcess.h"
#include "oxTestSupport.h"
#include "util/oxStringUtils.h"

namespace oxtest {

std::vector<std::string> checkJSON(const std::vector<std::string>& inTexts) {
    TempDir theDir;
    std::string theLines;
    for (const std::string& theText : inTexts) {
        // Hex keeps a newline inside a text from splitting its line, so line i stays text i.
        oxStringUtils::appendHex(theLines, reinterpret_cast<const std::uint8_t*>(theText.data()),
                                 static_cast<unsigned>(theText.size()));
        theLines += '\n';
    }
    writeFile(theDir.file("texts"), theLines);

    PeerProcess theChecker("json_strict.py", {theDir.file("texts")});
    std::vector<std::string> theResults;
    for (std::size_t i = 0; i < inTexts.size(); ++i) {
        const std::string theLine = theChecker.readLine();
        // "OK" gives an empty entry; "ERROR msg" gives msg, since substr(6) drops the prefix; any
        // other line throws.
        if (theLine == "OK")
            theResults.emplace_back();
        else if (theLine.rfind("ERROR ", 0) == 0)
            theResults.push_back(theLine.substr(6));
        else
            throw std::runtime_error("unexpected line from the JSON checker: " + theLine);
    }
    // A nonzero exit fails the test, yet the results are still returned.
    EXPECT_EQ(theChecker.wait(), 0);
    return theResults;
}

void expectValidJSON(const std::vector<std::string>& inTexts) {
    const std::vector<std::string> theResults = checkJSON(inTexts);
    for (std::size_t i = 0; i < inTexts.size(); ++i) EXPECT_EQ(theResults[i], "") << "refused JSON: " << inTexts[i];
}

}  // namespace oxtest
