// What a piece of pagesmith writes to standard output, for comparing bytes.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace pagesmith_test {

inline std::string output_of(const std::function<void()>& write)
{
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    write();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

} // namespace pagesmith_test
