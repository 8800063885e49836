/*
 * Stubs for integrated authentication: the three hooks return false without touching their
 * outputs. formatErrorText turns 5 into "[0x5] " followed by the system's text for 5.
 */
#include "protocols/oxNegotiateAuth.h"

#include <fmt/format.h>

#include "util/oxSysUtil.h"

namespace oxNegotiateAuth {

bool getCurrentUser(std::string&, std::string&, std::string&) { return false; }

bool getHostName(std::string&) { return false; }

bool getLoginPassword(const std::string&, std::string&, std::string&) { return false; }

std::string formatErrorText(unsigned inError) {
    return fmt::format("[0x{:x}] {}", inError, oxSysUtil::getErrorText(static_cast<int>(inError)));
}

}  // namespace oxNegotiateAuth
