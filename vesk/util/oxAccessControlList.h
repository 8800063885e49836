#pragma once
// The access ACL of a file or directory, as the kernel keeps it in the attribute
// "system.posix_acl_access", and who besides the owner may write it.
//
// The binary form: a little-endian 32-bit version (2), then one 8-byte entry after
// another: a 16-bit tag, 16-bit permissions (read 4, write 2, execute 1) and a 32-bit id
// (a user or group id for named entries). A named user or group entry and the owning
// group's entry grant only what the mask entry also grants; while a file has such an
// ACL, the group bits of its mode show the mask. So the group class of the mode decides
// whether anyone beyond the owner and others may write at all, and only then is the ACL
// read.
//
// Any thread.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

class oxAccessControlList {
public:
    static constexpr const char* kAttributeName = "system.posix_acl_access";
    static constexpr uint32_t kVersion = 2;
    static constexpr size_t kHeaderSize = 4;
    static constexpr size_t kEntrySize = 8;
    // Entry tags.
    static constexpr uint16_t kUserObject = 0x01;
    static constexpr uint16_t kUser = 0x02;
    static constexpr uint16_t kGroupObject = 0x04;
    static constexpr uint16_t kGroup = 0x08;
    static constexpr uint16_t kMask = 0x10;
    static constexpr uint16_t kOther = 0x20;
    static constexpr uint16_t kWrite = 0x02;

    struct Entry {
        uint16_t tag = 0;
        uint16_t permissions = 0;
        uint32_t id = 0;
    };

    // How reading a file's list went.
    enum class Source {
        none,        // it has none (or its file system keeps none): the mode says it all
        read,        // the list was read and understood
        unreadable,  // it has one that could not be read, or not understood
    };

    // The list of the binary form; nothing when the form is malformed: another version, a
    // size that is no whole number of entries, a tag that is none of the six, or named
    // entries without a mask.
    static std::optional<oxAccessControlList> parse(std::string_view inBytes);
    // What reading a file's attribute gave, as a list: inError is the errno of the read
    // (0 when it was read), inBytes what it read.
    static Source fromAttribute(int inError, std::string_view inBytes, oxAccessControlList& outList);
    // The list of the open file or directory; any descriptor, O_PATH too.
    static Source read(int inFile, oxAccessControlList& outList);

    // Whether the list lets write a user other than root and the trusted user (a named
    // user entry), a group other than root's (a named group entry, or the owning group's
    // entry while inOwningGroup is not root's), or others.
    bool letsOthersWrite(gid_t inOwningGroup, uid_t inTrustedUser) const;

    // The one judgement for an open file or directory: whether a user other than its
    // owner, root and the trusted user may write it, by its mode and, where the mode's
    // group class may write, its ACL (read only then). A list that cannot be read or is
    // not understood counts as one that lets others write.
    static bool othersMayWrite(int inFile, const struct stat& inStat, uid_t inTrustedUser);
    // The same judgement from the mode and what reading the list gave (inList counts only
    // when inSource is read).
    static bool othersMayWrite(const struct stat& inStat, Source inSource, const oxAccessControlList& inList,
                               uid_t inTrustedUser);

    const std::vector<Entry>& entries() const { return itsEntries; }

private:
    std::vector<Entry> itsEntries;
};
