/*
 * Gathers skipped cases as gtest reports them, pairing each first skip message with its case's
 * name, and prints the list when the program ends.
 */
#include "support/SkipReport.h"

#include <cstdio>

namespace testsupport {

void SkipReport::OnTestPartResult(const ::testing::TestPartResult& result)
{
    if (result.skipped() && m_reason.empty())
        m_reason = result.message();
}

void SkipReport::OnTestEnd(const ::testing::TestInfo& info)
{
    if (info.result() && info.result()->Skipped()) {
        std::string reason = m_reason.empty() ? std::string("no reason given") : m_reason;
        // Line breaks become spaces, so a multi-line reason still prints as one line.
        for (char& c : reason) {
            if (c == '\n')
                c = ' ';
        }
        m_skipped.push_back(std::string(info.test_suite_name()) + "." + info.name() + ": " + reason);
    }
    m_reason.clear();
}

void SkipReport::OnTestProgramEnd(const ::testing::UnitTest&)
{
    for (const std::string& line : m_skipped)
        std::printf("%s%s\n", linePrefix, line.c_str());
    std::fflush(stdout);
}

int SkipReport::exitCode(int runResult) const
{
    // With one skipped case, 0 becomes 77, while 1 stays 1.
    return runResult == 0 && !m_skipped.empty() ? skipCode : runResult;
}

} // namespace testsupport
