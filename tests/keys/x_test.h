#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "controller/support/controller_support.h"
#include "keys/x_clients.h"

namespace vx::test {

// A suite with its own X server, named by DISPLAY during each test.
class XTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = std::make_unique<XServer>(); }
    static void TearDownTestSuite() { server_.reset(); }
    void SetUp() override
    {
        ASSERT_FALSE(server_->display().empty());
        display_.emplace("DISPLAY", server_->display());
    }

    static inline std::unique_ptr<XServer> server_;
    std::optional<ScopedEnv> display_;
};

}  // namespace vx::test
