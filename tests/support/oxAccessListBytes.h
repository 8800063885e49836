#pragma once
// Access ACLs for the tests, written in the form the kernel keeps in the attribute
// "system.posix_acl_access" (include/uapi/linux/posix_acl_xattr.h): a little-endian
// 32-bit version 2, then entries of a 16-bit tag, 16-bit permissions and a 32-bit id,
// each little-endian. Set on a file, they stand for what setfacl(1) would set.

#include <sys/types.h>
#include <sys/xattr.h>

#include <cstdint>
#include <string>
#include <vector>

namespace oxtest {

// ACL_USER_OBJ, ACL_USER, ACL_GROUP_OBJ, ACL_GROUP, ACL_MASK, ACL_OTHER.
constexpr uint16_t kAclOwner = 0x01;
constexpr uint16_t kAclUser = 0x02;
constexpr uint16_t kAclOwningGroup = 0x04;
constexpr uint16_t kAclGroup = 0x08;
constexpr uint16_t kAclMask = 0x10;
constexpr uint16_t kAclOther = 0x20;
// ACL_UNDEFINED_ID: the id of entries that name no one.
constexpr uint32_t kAclNoId = 0xFFFFFFFF;

struct AclEntry {
    uint16_t tag;
    uint16_t permissions;  // read 4, write 2, execute 1
    uint32_t id;
};

inline std::string aclBytes(const std::vector<AclEntry>& inEntries, uint32_t inVersion = 2) {
    std::string theBytes;
    const auto put = [&theBytes](uint32_t inValue, int inSize) {
        for (int theByte = 0; theByte < inSize; ++theByte)
            theBytes += static_cast<char>((inValue >> (8 * theByte)) & 0xFF);
    };
    put(inVersion, 4);
    for (const AclEntry& theEntry : inEntries) {
        put(theEntry.tag, 2);
        put(theEntry.permissions, 2);
        put(theEntry.id, 4);
    }
    return theBytes;
}

// The ACL of a directory or file of mode inMode (owner, group and others as its bits)
// with the named entries added, under a mask of inMask.
inline std::vector<AclEntry> aclWith(unsigned inMode, std::vector<AclEntry> inNamed, uint16_t inMask) {
    std::vector<AclEntry> theEntries = {{kAclOwner, static_cast<uint16_t>((inMode >> 6) & 7), kAclNoId}};
    for (const AclEntry& theEntry : inNamed) {
        if (theEntry.tag == kAclUser) theEntries.push_back(theEntry);
    }
    theEntries.push_back({kAclOwningGroup, static_cast<uint16_t>((inMode >> 3) & 7), kAclNoId});
    for (const AclEntry& theEntry : inNamed) {
        if (theEntry.tag == kAclGroup) theEntries.push_back(theEntry);
    }
    theEntries.push_back({kAclMask, inMask, kAclNoId});
    theEntries.push_back({kAclOther, static_cast<uint16_t>(inMode & 7), kAclNoId});
    return theEntries;
}

// Sets the access ACL of the path (not through a link at its end); false when refused.
inline bool setAccessAcl(const std::string& inPath, const std::vector<AclEntry>& inEntries) {
    const std::string theBytes = aclBytes(inEntries);
    return ::lsetxattr(inPath.c_str(), "system.posix_acl_access", theBytes.data(), theBytes.size(), 0) == 0;
}

// Write for the user (uid 65534 in the attack tests) by a named entry, as
// "setfacl -m u:<user>:rwx" gives a directory of the mode.
inline bool grantUserWrite(const std::string& inPath, unsigned inMode, uid_t inUser) {
    return setAccessAcl(inPath, aclWith(inMode, {{kAclUser, 7, inUser}}, 7));
}

// Takes the ACL away again ("setfacl -b"); the mode stays as the mask left it.
inline bool removeAccessAcl(const std::string& inPath) {
    return ::lremovexattr(inPath.c_str(), "system.posix_acl_access") == 0;
}

}  // namespace oxtest
