#include "support/CliServiceTest.h"

#include <fstream>
#include <iterator>

#include <QString>

#include "platform/linux/IniSettingsStore.h"
#include "service/TokenStore.h"

namespace zelu::test {

void CliServiceTest::SetUp() {
    TokenStore::deleteToken();
    svc = std::make_unique<zelu::testing::TestService>();
    alice = svc->createUser("alice", 1'000'000'000);
}

void CliServiceTest::TearDown() { TokenStore::deleteToken(); }

void CliServiceTest::pointAtService() {
    IniSettingsStore settings(QString::fromStdString(home.settingsFile().string()));
    settings.setValue("serverURL", QString::fromStdString(svc->baseURL()));
    settings.setValue("caBundlePath", QString::fromStdString(svc->caFile()));
    settings.sync();
}

std::filesystem::path CliServiceTest::folder(const std::string& name) {
    std::filesystem::create_directories(home.path() / name);
    return home.path() / name;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace zelu::test
