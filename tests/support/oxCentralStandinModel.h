#pragma once
// The stand-in central server's WSDL model (tests/peer/central_model.py) declared in C++
// with the oxWSDL builders, and the Python checks of what the C++ side writes from it
// (tests/peer/wsdl_check.py: python3-zeep, lxml, html.parser).

#include <deque>
#include <string>
#include <vector>

#include "util/oxWSDL.h"

namespace oxtest {

// Declares the tables that wsdl_check.py prints, in their order: the simple types with
// their enumerations (the four built-in ones are already in every model), the complex and
// derived types, then each command's request and response element; registers every
// command with its namespace. Its WSDL is the one the stand-in serves.
class CentralStandinModel {
public:
    CentralStandinModel();
    CentralStandinModel(const CentralStandinModel&) = delete;
    CentralStandinModel& operator=(const CentralStandinModel&) = delete;

    oxWSDL& wsdl() { return itsWSDL; }
    const oxWSDL& wsdl() const { return itsWSDL; }
    // Names of every command of the model, in the order of its tables.
    const std::vector<std::string>& commands() const { return itsCommands; }

private:
    // A description kept for the model's lifetime; null for an empty text.
    const char* keep(const std::string& inText);

    std::deque<std::string> itsTexts;
    std::vector<std::string> itsCommands;
    oxWSDL itsWSDL;
};

// One run of tests/peer/wsdl_check.py: the lines it printed and its exit status.
struct WSDLCheck {
    int status = -1;
    std::vector<std::string> lines;
    std::string text() const;  // the lines joined, for failure messages
};
WSDLCheck runWSDLCheck(const std::vector<std::string>& inArguments);

}  // namespace oxtest
