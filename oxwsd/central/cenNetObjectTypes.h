#pragma once
// Net object types of the web daemon's exchanges with the central server.

#include <cstdint>

enum cenNetObjectType : uint16_t {
    cenNOT_Login = 1,                     // "oxNOT_Login"
    cenNOT_XMLCommandWithoutSession = 9,  // "oxNOT_XMLCommandWithoutSession"
    cenNOT_XMLCommand = 10,               // "oxNOT_XMLCommand"
    cenNOT_GetWSDL = 11,                  // "oxNOT_GetWSDL"
    cenNOT_GetWSDLDoc = 12,               // "oxNOT_GetWSDLDoc"
    cenNOT_GetWSDLInstance = 13,          // "oxNOT_GetWSDLInstance"
    cenNOT_MFAUserLookup = 16,            // "oxNOT_MFAUserLookup"
    cenNOT_Message = 0x20B4,              // 8372, "pexNOT_Message", pushed by the central server
    cenNOT_GetReportFile = 0x20F3,        // 8435
    cenNOT_GetLogFile = 0x20F4,           // 8436
};
