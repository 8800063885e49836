#include "util/oxFileStamp.h"

oxFileStamp::oxFileStamp(const struct stat& inStatus)
    : itsDevice(inStatus.st_dev),
      itsInode(inStatus.st_ino),
      itsSize(inStatus.st_size),
      itsModifiedSeconds(inStatus.st_mtim.tv_sec),
      itsModifiedNanoseconds(inStatus.st_mtim.tv_nsec),
      itsChangedSeconds(inStatus.st_ctim.tv_sec),
      itsChangedNanoseconds(inStatus.st_ctim.tv_nsec) {}

bool oxFileStamp::mayChangeUnseen(std::time_t inLookSecond) const {
    // A look that began two seconds or more after the change second: any later change is
    // dated at least a second after this one.
    return itsSize >= 0 && static_cast<std::int64_t>(inLookSecond) <= itsChangedSeconds + 1;
}
