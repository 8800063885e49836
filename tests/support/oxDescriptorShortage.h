#pragma once
// The test process without a free descriptor while it lives: the soft limit of open files
// is lowered to just above the highest descriptor open now, and every free number below it
// is taken. Descriptors closed meanwhile can be had again. The limit and the numbers come
// back at the end.
//
// The undefined-behaviour sanitizer checks the type of an object on a virtual call with a
// pipe of its own the first time it sees the pair of dynamic and static type: without a
// descriptor it reports a wrong type. Code under a shortage must make such calls once
// before it; the helper does so for the error that a shortage throws.

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <vector>

#include "messages/oxResourceError.h"

namespace oxtest {

class DescriptorShortage {
public:
    DescriptorShortage() {
        try {
            throw oxResourceError::descriptors();
        } catch (const std::exception& inError) {
            EXPECT_NE(inError.what(), nullptr);
        }
        EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &itsSaved), 0);
        rlimit theLimit = itsSaved;
        theLimit.rlim_cur = static_cast<rlim_t>(highestOpen() + 1);
        EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &theLimit), 0);
        for (int theFiller; (theFiller = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            itsFillers.push_back(theFiller);
    }
    ~DescriptorShortage() {
        for (int theFiller : itsFillers) ::close(theFiller);
        ::setrlimit(RLIMIT_NOFILE, &itsSaved);
    }
    DescriptorShortage(const DescriptorShortage&) = delete;
    DescriptorShortage& operator=(const DescriptorShortage&) = delete;

private:
    static int highestOpen() {
        int theHighest = 2;
        DIR* theDirectory = ::opendir("/proc/self/fd");
        if (theDirectory == nullptr) return theHighest;
        while (const dirent* theEntry = ::readdir(theDirectory)) {
            if (theEntry->d_name[0] == '.') continue;
            const int theDescriptor = std::atoi(theEntry->d_name);
            if (theDescriptor != ::dirfd(theDirectory) && theDescriptor > theHighest) theHighest = theDescriptor;
        }
        ::closedir(theDirectory);
        return theHighest;
    }

    rlimit itsSaved{};
    std::vector<int> itsFillers;
};

}  // namespace oxtest
