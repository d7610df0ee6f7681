/*
 * Gives a test its own service with one user and one device token, plus an empty scratch folder
 * named after the process id. The CA can be configured only once the service exists, and must be
 * before a client from api() connects. onlyRequest() searches the request log, which setup clears
 * last so that tests see just their own requests.
 */
#include "support/ServiceFixture.h"

#include <unistd.h>

namespace zelu::test {

void ServiceFixture::SetUp() {
    svc = std::make_unique<testing::TestService>(testing::TestServiceOptions{.chunkSize = 4});
    Transport::configure({.extraCABundle = svc->caFile()});
    alice = svc->createUser("alice", 1'000'000);
    device = svc->issueDeviceToken(alice, "laptop");
    temp = std::filesystem::temp_directory_path() / ("zelu-service-test-" + std::to_string(::getpid()));
    std::filesystem::remove_all(temp);
    std::filesystem::create_directories(temp);
    svc->clearRequestLog();
}

void ServiceFixture::TearDown() {
    std::filesystem::remove_all(temp);
    svc.reset();
}

DesktopAPI ServiceFixture::api(std::optional<std::string> shareID, std::optional<std::string> remotePath,
                               bool withToken) const {
    return DesktopAPI(svc->baseURL(), withToken ? std::optional<std::string>(device.token) : std::nullopt,
                      std::move(shareID), remotePath);
}

testing::LoggedRequest ServiceFixture::onlyRequest(const std::string& method, const std::string& path) {
    std::vector<testing::LoggedRequest> found;
    for (const auto& r : svc->requestLog())
        if (r.method == method && r.path == path) found.push_back(r);
    EXPECT_EQ(found.size(), 1u) << method << " " << path;
    // The expectation above does not end the test, so a value is needed even when nothing matched.
    return found.empty() ? testing::LoggedRequest{} : found.front();
}

}  // namespace zelu::test
