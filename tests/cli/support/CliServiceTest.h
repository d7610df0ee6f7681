// A test of the `zelu` binary against a fresh stand-in service with one user, in a
// home of its own, with the session keyring's token cleared before and after.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/CliRunner.h"
#include "testing/TestService.h"

namespace zelu::test {

class CliServiceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the service's address and certificate into the home's settings, as a
    // finished pairing leaves them.
    void pointAtService();
    // A folder below the home, created.
    std::filesystem::path folder(const std::string& name);

    std::unique_ptr<zelu::testing::TestService> svc;
    std::string alice;
    CliHome home;
};

std::string readFile(const std::filesystem::path& path);

}  // namespace zelu::test
