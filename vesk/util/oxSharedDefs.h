#pragma once
// Names and address bounds shared across the library. The constants have internal
// linkage: every unit that includes this header gets its own copy, built before main.

#include "util/oxIPv6.h"

#include <string>

static const std::string kAdministratorsGroup = "Administrators (built-in)";
static const std::string kDNSAdministratorsGroup = "DNS Administrators (built-in)";
static const std::string kDHCPAdministratorsGroup = "DHCP Administrators (built-in)";
static const std::string kIPAMAdministratorsGroup = "IPAM Administrators (built-in)";
static const std::string kUserAdministratorsGroup = "User Administrators (built-in)";
static const std::string kApproversGroup = "Approvers (built-in)";
static const std::string kRequestersGroup = "Requesters (built-in)";
static const std::string kDNSViewersGroup = "DNS Viewers (built-in)";
static const std::string kIPAMViewersGroup = "IPAM Viewers (built-in)";

// The whole address space and the IPv4-mapped part of it.
static const oxIPv6 kIPv6Zero("0000:0000:0000:0000:0000:0000:0000:0000");
static const oxIPv6 kIPv6AllOnes("FFFF:FFFF:FFFF:FFFF:FFFF:FFFF:FFFF:FFFF");
static const oxIPv6 kIPv4MappedFirst("0000:0000:0000:0000:0000:FFFF:0000:0000");
static const oxIPv6 kIPv4MappedLast("0000:0000:0000:0000:0000:FFFF:FFFF:FFFF");

static const std::string kDescription = "Description";
