#pragma once
// A fixture that collects failed-check reports for the test instead of dropping them.

#include "debug/oxAssert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oxtest {

class AssertCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        oxAssert::setSink([this](const std::string& inLine) { itsReports.push_back(inLine); }, nullptr);
    }
    void TearDown() override { oxAssert::resetSink(); }

    std::vector<std::string> itsReports;
};

}  // namespace oxtest
