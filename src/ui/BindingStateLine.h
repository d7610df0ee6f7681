// The line under a binding's name that tells how it is doing: syncing now (with the
// transfer in flight, which belongs to the one binding whose pass runs), the error of
// its last pass, or when it last went through in full, with the paths left out.
#pragma once

#include <optional>

#include <QLocale>
#include <QString>

#include "app/BindingState.h"
#include "app/SyncFolderConfig.h"
#include "app/TransferMonitor.h"

namespace zelu {

struct BindingStateLine {
    QString text;
    bool isError = false;
};

BindingStateLine bindingStateLine(const SyncFolderConfig& binding, const BindingState* state,
                                  const std::optional<TransferState>& transfer, const QLocale& locale);

}  // namespace zelu
