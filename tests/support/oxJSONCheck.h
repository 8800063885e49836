#pragma once
// JSON texts checked by an independent parser: Python's json module (tests/peer/
// json_strict.py), held to the strict grammar (UTF-8, no NaN or Infinity, no member name
// twice in one object).

#include <string>
#include <vector>

namespace oxtest {

// Per text: empty when the parser accepts it, else its complaint.
std::vector<std::string> checkJSON(const std::vector<std::string>& inTexts);

// Adds a test failure, with the text, for every text that the parser refuses.
void expectValidJSON(const std::vector<std::string>& inTexts);

}  // namespace oxtest
