// The logging categories of the programs. Lines of the service client and the engine
// arrive through the log hook (service/LogHook.h) under zelu.net and zelu.sync; the
// controller writes zelu.app. linux/LogFile.h sends them all to the log file.
#pragma once

#include <QLoggingCategory>

namespace zelu {

Q_DECLARE_LOGGING_CATEGORY(lcNet)
Q_DECLARE_LOGGING_CATEGORY(lcSync)
Q_DECLARE_LOGGING_CATEGORY(lcApp)

}  // namespace zelu
