// Every test executable of this group gets one QApplication for the whole run, with the
// look of the real program (font, right-to-left layout, style sheet) and its clean copies.
#include <gtest/gtest.h>

#include <memory>

#include <QApplication>

#include "ui/CleanCopy.h"
#include "ui/UiStyle.h"

namespace {

class QtWidgetsEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "zelu-ui-tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
        zelu::installApplicationStyle(*app_);
        zelu::installCleanCopy(*app_);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] const auto* registered = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

}  // namespace
