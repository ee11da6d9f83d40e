#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testsupport {

// Makes a skipped case visible to ctest, which counts a run that ends with 0 as
// passed: a run whose cases passed but for some skipped ends with `skipCode`
// (the entries' SKIP_RETURN_CODE), after one line per skipped case with its
// reason. A failure still ends the run with a failure.
class SkipReport : public ::testing::EmptyTestEventListener
{
public:
    static constexpr int skipCode = 77;
    // What each line starts with (scripts/run-tests collects them).
    static constexpr const char* linePrefix = "QUILLMERE-SKIPPED ";

    void OnTestPartResult(const ::testing::TestPartResult& result) override;
    void OnTestEnd(const ::testing::TestInfo& info) override;
    void OnTestProgramEnd(const ::testing::UnitTest& unit) override;

    int exitCode(int runResult) const;

private:
    std::string m_reason;
    std::vector<std::string> m_skipped;
};

} // namespace testsupport
