// Writes what the controller reports to the user into the log (category zelu.app):
// every error text it shows, and each binding whose pass could not run or failed.
// Passes and requests log themselves below the controller.
//
//   logControllerEvents(model);   // once, for the life of the controller
#pragma once

namespace zelu {

class DesktopViewModel;

void logControllerEvents(DesktopViewModel& model);

}  // namespace zelu
