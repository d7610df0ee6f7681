/*
 * Hooks lambdas to the controller's signals so that each event is logged as it happens. The model
 * is also the context of each connection, so the captured reference cannot outlive it; a second
 * call would log each event twice.
 */
#include "app/ControllerLog.h"

#include "app/DesktopViewModel.h"
#include "platform/LogCategories.h"

namespace zelu {

void logControllerEvents(DesktopViewModel& model) {
    QObject::connect(&model, &DesktopViewModel::errorMessageChanged, &model, [&model] {
        // Clearing the error emits the same signal, and that is not worth a line.
        if (!model.errorMessage().isEmpty()) qCWarning(lcApp).noquote() << "error:" << model.errorMessage();
    });
    QObject::connect(&model, &DesktopViewModel::bindingFailed, &model,
                     [](const SyncFolderConfig& binding, const QString& message) {
                         qCWarning(lcApp).noquote() << QStringLiteral("binding '%1' (%2) failed: %3")
                                                           .arg(QString::fromStdString(binding.remoteName),
                                                                QString::fromStdString(binding.localPath), message);
                     });
    QObject::connect(&model, &DesktopViewModel::isPairedChanged, &model, [&model] {
        qCInfo(lcApp) << (model.isPaired() ? "paired" : "not paired");
    });
}

}  // namespace zelu
