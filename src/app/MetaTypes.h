// Qt meta-type declarations for the service and sync records the controller exposes in
// its properties and signals.
#pragma once

#include <vector>

#include <QMetaType>

#include "app/SyncFolderConfig.h"
#include "service/WireRecords.h"
#include "sync/records/SyncRecords.h"

Q_DECLARE_METATYPE(zelu::DesktopShare)
Q_DECLARE_METATYPE(zelu::FileSyncStatus)
Q_DECLARE_METATYPE(zelu::SyncSummary)
