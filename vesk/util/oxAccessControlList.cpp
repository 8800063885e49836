/*
 * Decides whether a file may be written by anyone but root and a trusted user, from its mode bits
 * and, where they need it, its access control list extended attribute. othersMayWrite settles what
 * the mode bits alone can. Otherwise readAttribute fetches the attribute, fromAttribute turns the
 * outcome into a Source, parse decodes the bytes and letsOthersWrite checks each entry's effective
 * write bit. Anything that cannot be read or understood counts as writable by others.
 */
#include "util/oxAccessControlList.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "util/oxFileDescriptor.h"

namespace {

constexpr uid_t kRootUser = 0;
constexpr gid_t kRootGroup = 0;
// Far more entries than any file carries; a larger attribute is not read.
constexpr size_t kMaxAttributeSize = 64 * 1024;

// Builds the value from the last byte down, shifting 8 bits per step, so bytes 0x34 0x12 with
// inSize 2 give 0x1234. inSize is at most 4, and the caller keeps inOffset + inSize within
// inBytes.
uint32_t littleEndian(std::string_view inBytes, size_t inOffset, size_t inSize) {
    uint32_t theValue = 0;
    for (size_t theIndex = inSize; theIndex > 0; --theIndex) {
        theValue = (theValue << 8) | static_cast<unsigned char>(inBytes[inOffset + theIndex - 1]);
    }
    return theValue;
}

bool isKnownTag(uint16_t inTag) {
    using List = oxAccessControlList;
    return inTag == List::kUserObject || inTag == List::kUser || inTag == List::kGroupObject || inTag == List::kGroup ||
           inTag == List::kMask || inTag == List::kOther;
}

// The attribute through the descriptor; 0, or the errno of the read. The attribute
// calls refuse an O_PATH descriptor (EBADF): then the file is reached through the
// process's descriptor table, or, where /proc is missing (a changed root), a directory
// is opened again through itself.
int readAttribute(int inFile, std::string& outBytes) {
    // Each attempt starts from a buffer of kMaxAttributeSize zero bytes and shrinks it to the size
    // returned; a negative return hands back errno, e.g. ERANGE for an attribute larger than the
    // buffer.
    const auto theRead = [&outBytes](auto inGet) -> int {
        outBytes.assign(kMaxAttributeSize, '\0');
        const ssize_t theSize = inGet(outBytes.data(), outBytes.size());
        if (theSize < 0) return errno;
        outBytes.resize(static_cast<size_t>(theSize));
        return 0;
    };
    int theError = theRead([inFile](char* ioBuffer, size_t inSize) {
        return ::fgetxattr(inFile, oxAccessControlList::kAttributeName, ioBuffer, inSize);
    });
    // Success and every error but EBADF are final.
    if (theError != EBADF) return theError;
    const std::string theLink = "/proc/self/fd/" + std::to_string(inFile);
    theError = theRead([&theLink](char* ioBuffer, size_t inSize) {
        return ::getxattr(theLink.c_str(), oxAccessControlList::kAttributeName, ioBuffer, inSize);
    });
    // Only ENOENT, a missing /proc link, leads to the last attempt.
    if (theError != ENOENT) return theError;
    const oxFileDescriptor theAgain(::openat(inFile, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A descriptor that is not a directory cannot be opened again through ".", and EBADF, the
    // first attempt's error, is returned.
    if (!theAgain.isOpen()) return EBADF;
    return theRead([&theAgain](char* ioBuffer, size_t inSize) {
        return ::fgetxattr(theAgain.get(), oxAccessControlList::kAttributeName, ioBuffer, inSize);
    });
}

}  // namespace

// Accepts only a header of the expected version followed by whole entries. Each entry is a 2-byte
// tag, 2-byte permissions and a 4-byte id, all little-endian, and any unknown tag rejects the
// whole list.
std::optional<oxAccessControlList> oxAccessControlList::parse(std::string_view inBytes) {
    if (inBytes.size() < kHeaderSize || (inBytes.size() - kHeaderSize) % kEntrySize != 0 ||
        littleEndian(inBytes, 0, 4) != kVersion) {
        return std::nullopt;
    }
    oxAccessControlList theList;
    for (size_t theOffset = kHeaderSize; theOffset < inBytes.size(); theOffset += kEntrySize) {
        Entry theEntry;
        theEntry.tag = static_cast<uint16_t>(littleEndian(inBytes, theOffset, 2));
        theEntry.permissions = static_cast<uint16_t>(littleEndian(inBytes, theOffset + 2, 2));
        theEntry.id = littleEndian(inBytes, theOffset + 4, 4);
        if (!isKnownTag(theEntry.tag)) return std::nullopt;
        theList.itsEntries.push_back(theEntry);
    }
    const auto hasTag = [&theList](uint16_t inTag) {
        return std::any_of(theList.itsEntries.begin(), theList.itsEntries.end(),
                           [inTag](const Entry& inEntry) { return inEntry.tag == inTag; });
    };
    // Without a mask, named entries would grant what no mode bit shows.
    if ((hasTag(kUser) || hasTag(kGroup)) && !hasTag(kMask)) return std::nullopt;
    return theList;
}

oxAccessControlList::Source oxAccessControlList::fromAttribute(int inError, std::string_view inBytes,
                                                               oxAccessControlList& outList) {
    // ENODATA (the file has no list) and ENOTSUP (the file system keeps none) leave the mode bits
    // alone in force. Any other error, or bytes that parse refuses, give unreadable. outList
    // changes only on read.
    if (inError == ENODATA || inError == ENOTSUP) return Source::none;
    if (inError != 0) return Source::unreadable;
    std::optional<oxAccessControlList> theList = parse(inBytes);
    if (!theList) return Source::unreadable;
    outList = std::move(*theList);
    return Source::read;
}

oxAccessControlList::Source oxAccessControlList::read(int inFile, oxAccessControlList& outList) {
    std::string theBytes;
    const int theError = readAttribute(inFile, theBytes);
    return fromAttribute(theError, theBytes, outList);
}

// The mask starts as all bits, so a list without a mask limits nothing, and with several masks the
// last one counts. Only named users, named groups and the owning group are masked: a named group
// with write under a mask without write is skipped. The owner's entry falls to default and never
// counts.
bool oxAccessControlList::letsOthersWrite(gid_t inOwningGroup, uid_t inTrustedUser) const {
    uint16_t theMask = 0xFFFF;
    for (const Entry& theEntry : itsEntries) {
        if (theEntry.tag == kMask) theMask = theEntry.permissions;
    }
    for (const Entry& theEntry : itsEntries) {
        const bool theMasked = theEntry.tag == kUser || theEntry.tag == kGroup || theEntry.tag == kGroupObject;
        if (((theMasked ? theEntry.permissions & theMask : theEntry.permissions) & kWrite) == 0) continue;
        switch (theEntry.tag) {
            case kUser:
                if (theEntry.id != kRootUser && theEntry.id != inTrustedUser) return true;
                break;
            case kGroup:
                if (theEntry.id != kRootGroup) return true;
                break;
            case kGroupObject:
                // The owning-group entry is judged by the file's group id, passed in, since the
                // entry's own id is not used.
                if (inOwningGroup != kRootGroup) return true;
                break;
            case kOther:
                return true;
            default:
                break;
        }
    }
    return false;
}

bool oxAccessControlList::othersMayWrite(int inFile, const struct stat& inStat, uid_t inTrustedUser) {
    // Where the group class may not write, the mask takes every entry's write but others':
    // the list need not be read.
    const bool theListCounts = (inStat.st_mode & S_IWGRP) != 0 && (inStat.st_mode & S_IWOTH) == 0;
    oxAccessControlList theList;
    const Source theSource = theListCounts ? read(inFile, theList) : Source::none;
    return othersMayWrite(inStat, theSource, theList, inTrustedUser);
}

// Other-write in the mode lets everyone write, and with group write clear no masked entry may
// write. For Source::none the plain mode rules hold: the owning group writes, which counts unless
// it is root's group, and inTrustedUser is not consulted.
bool oxAccessControlList::othersMayWrite(const struct stat& inStat, Source inSource, const oxAccessControlList& inList,
                                         uid_t inTrustedUser) {
    if ((inStat.st_mode & S_IWOTH) != 0) return true;
    if ((inStat.st_mode & S_IWGRP) == 0) return false;
    switch (inSource) {
        case Source::none:
            return inStat.st_gid != kRootGroup;
        case Source::read:
            return inList.letsOthersWrite(inStat.st_gid, inTrustedUser);
        case Source::unreadable:
            break;
    }
    // A list that could not be read or was not understood may grant anyone anything.
    return true;
}
