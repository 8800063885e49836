#pragma once
// A reference to an object at the central server: its object type and its id, with the
// table of object types and the text forms that carry references in XML and in REST paths.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "util/oxStringUtils.h"

// Object types: the row numbers of kObjectType.
enum oxObjectType : std::uint32_t {
    obj_unknown = 0,
    obj_suite = 1,
    obj_dnsServer = 2,
    obj_dhcpServer = 3,
    obj_dnsZone = 4,
    obj_dnsView = 5,
    obj_range = 6,
    obj_scope = 7,
    obj_ipAddress = 8,
    obj_dhcpReservation = 9,
    obj_dhcpAddressPool = 10,
    obj_dhcpGroup = 11,
    obj_adSite = 12,
    obj_dnsRecord = 13,
    obj_user = 14,
    obj_reserved15 = 15,
    obj_group = 16,
    obj_dhcpExclusion = 17,
    obj_dhcpFailoverPeer = 18,
    obj_dhcpLease = 19,
    obj_device = 20,
    obj_interface = 21,
    obj_folder = 22,
    obj_superscope = 23,
    obj_adSiteLink = 24,
    obj_addressSpace = 25,
    obj_adForest = 26,
    obj_appliance = 27,
    obj_changeRequest = 28,
    obj_cloudServiceAccount = 29,
    obj_cloudNetwork = 30,
    obj_role = 31,
    obj_ryvoGroup = 32,
    obj_reportDefinition = 33,
    obj_report = 34,
    obj_cloudService = 35,
    obj_cloudAccountSubscription = 36,
    obj_serverGroup = 37,
    obj_policy = 38,
    obj_agent = 39,
    obj_service = 40,
    obj_ryvoProfile = 41,
    obj_clientClass = 42,
};

inline constexpr std::size_t kObjectTypeCount = 43;

// Columns of kObjectType: type name, REST collection name, display name.
inline constexpr int kObjectTypeNameColumn = 0;
inline constexpr int kObjectTypeRESTColumn = 1;
inline constexpr int kObjectTypeDisplayColumn = 2;

// Row 15 is a placeholder that no name maps to.
inline constexpr const char* kObjectType[kObjectTypeCount][3] = {
    {"Unknown", "unknown", "Unknown"},
    {"Suite", "tavelin", "Tavelin"},
    {"DNSServer", "dnsServers", "DNS Server"},
    {"DHCPServer", "dhcpServers", "DHCP Server"},
    {"DNSZone", "dnsZones", "DNS Zone"},
    {"DNSView", "dnsViews", "DNS View"},
    {"Range", "ranges", "IP Range"},
    {"DHCPScope", "dhcpScopes", "DHCP Scope"},
    {"IPAddress", "ipamRecords", "IP Address"},
    {"DHCPReservation", "dhcpReservations", "DHCP Reservation"},
    {"DHCPAddressPool", "dhcpAddressPools", "DHCP Address Pool"},
    {"DHCPGroup", "dhcpGroups", "DHCP Group"},
    {"ADSite", "adSites", "AD Site"},
    {"DNSRecord", "dnsRecords", "DNS Record"},
    {"User", "users", "User"},
    {"Unknown", "unknown", "Unknown"},
    {"Group", "groups", "Group"},
    {"DHCPExclusion", "dhcpExclusions", "DHCP Exclusion"},
    {"DHCPFailoverPeer", "dhcpFailoverPeers", "DHCP Failover Peer"},
    {"DHCPLease", "dhcpLeases", "DHCP Lease"},
    {"Device", "devices", "Device"},
    {"Interface", "interfaces", "Interface"},
    {"Folder", "folders", "Folder"},
    {"Superscope", "superscopes", "Superscope"},
    {"ADSiteLink", "adSiteLinks", "AD Site Link"},
    {"AddressSpace", "addressSpaces", "Address Space"},
    {"ADForest", "adForests", "AD Forest"},
    {"Appliance", "appliances", "Appliance"},
    {"ChangeRequest", "changeRequests", "Change Request"},
    {"CloudServiceAccount", "cloudServiceAccounts", "Cloud Service Account"},
    {"CloudNetwork", "cloudNetworks", "Cloud Network"},
    {"Role", "roles", "Role"},
    {"RyvoGroup", "ryvoGroups", "Ryvo Zone Group"},
    {"ReportDefinition", "reportDefinitions", "Report Definition"},
    {"Report", "reports", "Report"},
    {"CloudService", "cloudServices", "Cloud Service"},
    {"CloudAccountSubscription", "cloudAccountSubscriptions", "Cloud Account Subscription"},
    {"ServerGroup", "serverGroups", "Server Group"},
    {"Policy", "policies", "Policy"},
    {"Agent", "agents", "Agent"},
    {"Service", "services", "Service"},
    {"RyvoProfile", "ryvoProfiles", "Ryvo profile"},
    {"ClientClass", "clientClasses", "Client Class"},
};

class oxObjReference {
public:
    // The id of the null reference (all 32 bits set); its type is 0.
    static constexpr std::uint32_t kNullId = 0xFFFFFFFFu;

    // Name of one column of kObjectType -> type, ignoring ASCII case.
    using NameMap = std::map<std::string, std::uint32_t, oxStringUtils::NoCaseLess>;

    oxObjReference() = default;  // the null reference
    oxObjReference(std::uint32_t inType, std::uint32_t inId) : itsType(inType), itsId(inId) {}
    // The reference that the text names by numbers (fromString with no name), else the
    // null reference.
    explicit oxObjReference(const std::string& inText);

    bool isNull() const { return itsType == 0 && itsId == kNullId; }

    // The numeric reference text "{#type-#id}"; the null reference gives "{#0-#0}".
    std::string toString() const;

    bool operator==(const oxObjReference&) const = default;

    // ---- Names by type ("Unknown" / "unknown" above 42) ----
    static const char* getTypeName(std::uint32_t inType);
    static const char* getTypeName(const oxObjReference& inRef) { return getTypeName(inRef.itsType); }
    static const char* getTypeRESTName(std::uint32_t inType);
    // "Unknown" for 0, 15 and above 42, never plural; the plural adds "es" to type 8,
    // nothing to type 1 and "s" to every other type.
    static std::string getTypeDisplayName(std::uint32_t inType, bool inPlural);
    static std::string getTypeDisplayName(const oxObjReference& inRef, bool inPlural) {
        return getTypeDisplayName(inRef.itsType, inPlural);
    }

    // ---- Types by name (whole names, any case); out values untouched on failure ----
    static bool typeNameToType(const std::string& inName, std::uint32_t& outType);
    // 0 for an unknown name.
    static std::uint32_t typeNameToType(const std::string& inName);
    static bool displayNameToType(const std::string& inName, std::uint32_t& outType);
    static bool RESTNameToType(const std::string& inName, std::uint32_t& outType);
    static bool typeNameToRESTName(const std::string& inTypeName, std::string& outRESTName);
    static bool RESTNameToTypeName(const std::string& inRESTName, std::string& outTypeName);

    // The 42 names of one column (row 15 left out), in the order of its name map.
    static std::vector<std::string> getAllTypeNames();
    static std::vector<std::string> getAllRESTNames();
    static std::vector<std::string> getAllDisplayNames();

    // Replaces outRefs by one reference of the type per id, in order; returns their count.
    static std::size_t makeReferences(std::uint32_t inType, const std::vector<std::uint32_t>& inIds,
                                      std::vector<oxObjReference>& outRefs);

    // The name map of a column, built on first use (safe when first used by several
    // threads at once) and never changed afterwards.
    static const NameMap& getNameMap(int inIndex);
    // Builds a fresh map of a column; a duplicate key is reported as an assertion.
    static NameMap buildNameMap(int inIndex);

    // ---- Reference texts and REST object paths ----
    // {#4-#17} -> dnsZones/17; any other text is returned unchanged. Lexer errors pass.
    static std::string refToRESTPath(const std::string& inText);
    // dnsZones/17 -> {#4-#17}, 17 -> {-#17}, 10.0.0.0/24 -> {-10.0.0.0/24}; a path that
    // starts with "{" is returned unchanged, a null or empty path gives "". Lexer errors pass.
    static std::string RESTPathToRef(const char* inPath);
    // "{type-id}" with "#number", a type name or nothing as type part and "#number", a
    // name or nothing as id part. Out values keep what the text does not set.
    static bool fromBracedString(const std::string& inText, oxObjReference& outRef, std::string& outName);
    // A braced text, a REST object path or a bare name; out values start null and empty.
    static bool fromString(const std::string& inText, oxObjReference& outRef, std::string& outName);

    std::uint32_t itsType = 0;
    std::uint32_t itsId = kNullId;
};
