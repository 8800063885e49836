#pragma once
// Collects failed-check reports for the test instead of dropping them: as a fixture, or
// as an object for one stretch of a test.

#include "debug/oxAssert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oxtest {

// Makes every failed check append its report to outReports until oxAssert::resetSink().
inline void collectAssertReports(std::vector<std::string>& outReports) {
    oxAssert::setSink([&outReports](const std::string& inLine) { outReports.push_back(inLine); }, nullptr);
}

// Collects the reports while it lives, or until stop().
class AssertCapture {
public:
    AssertCapture() { collectAssertReports(itsLines); }
    ~AssertCapture() { stop(); }
    AssertCapture(const AssertCapture&) = delete;
    AssertCapture& operator=(const AssertCapture&) = delete;

    void stop() { oxAssert::resetSink(); }
    const std::vector<std::string>& lines() const { return itsLines; }

private:
    std::vector<std::string> itsLines;
};

class AssertCaptureTest : public ::testing::Test {
protected:
    void SetUp() override { collectAssertReports(itsReports); }
    void TearDown() override { oxAssert::resetSink(); }

    std::vector<std::string> itsReports;
};

}  // namespace oxtest
