// Every test executable of this group gets one QCoreApplication for the whole run:
// the controller's timers, socket notifiers and queued results need its event loop.
#include <gtest/gtest.h>

#include <memory>

#include <QCoreApplication>

namespace {

class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "zelu-app-tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QCoreApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QCoreApplication> app_;
};

[[maybe_unused]] const auto* registered = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace
