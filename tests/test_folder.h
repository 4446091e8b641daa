// A folder of the running test's own, for the tests that run the tools in
// one.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace sty::fixture {

// "PREFIX-PID-TEST" under the test temporary folder, so that two runs of
// the tests at the same time, or two tests, never share one.
inline std::string test_folder(const std::string& prefix) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return ::testing::TempDir() + "/" + prefix + "-" + std::to_string(getpid()) + "-" +
           (test != nullptr ? test->name() : "none");
}

}  // namespace sty::fixture
