// A running stand-in service with one user and one paired device, and a client value
// for it that trusts the service's CA.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "service/DesktopAPI.h"
#include "testing/TestService.h"

namespace zelu::test {

class ServiceFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    DesktopAPI api(std::optional<std::string> shareID = std::nullopt, std::optional<std::string> remotePath = std::nullopt,
                   bool withToken = true) const;
    // The one logged request matching method and path, failing the test otherwise.
    testing::LoggedRequest onlyRequest(const std::string& method, const std::string& path);

    std::unique_ptr<testing::TestService> svc;
    std::string alice;
    testing::DeviceToken device;
    std::filesystem::path temp;
};

// Runs `body` and returns the APIError message it throws ("" plus a test failure otherwise).
template <class F>
std::string apiErrorOf(F&& body) {
    try {
        body();
    } catch (const APIError& e) {
        return e.message();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "expected APIError, got: " << e.what();
        return {};
    }
    ADD_FAILURE() << "expected APIError, nothing thrown";
    return {};
}

}  // namespace zelu::test
