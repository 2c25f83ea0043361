#pragma once

#include <gtest/gtest.h>

#include "../conformance_environment.h"

namespace conformance {

class PlatformConformance : public ::testing::Test {
protected:
    std::unique_ptr<Environment> env = MakeEnvironment();
};

}  // namespace conformance
