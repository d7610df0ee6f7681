/*
 * Builds a column of text rows above a row of buttons and wires all of it in the constructor.
 * State flows from the view model to the widgets: the callbacks given to follow read the model's
 * getters afresh and are tied to its change signals. Commands flow back through the button clicks.
 * The class keeps no copy of the state, so the model stays the one source of what is shown.
 */
#include "ui/SyncStatusSection.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/DesktopViewModel.h"
#include "ui/SymbolIcons.h"
#include "ui/TransferLine.h"
#include "ui/UiStyle.h"
#include "ui/UiTexts.h"
#include "ui/ViewBinding.h"
#include "ui/Widgets.h"

namespace zelu {

using namespace uitexts;

bool isReady(const DesktopViewModel& vm) { return vm.isPaired() && vm.hasFolder(); }

SyncStatusSection::SyncStatusSection(DesktopViewModel& vm, QWidget* parent) : QGroupBox(syncSection, parent) {
    setObjectName(QStringLiteral("syncSection"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(6);

    auto* status = new LabeledValue(statusLabel, this);
    status->valueLabel()->setObjectName(QStringLiteral("statusValue"));
    follow(vm, status, [&vm, status] { status->setValue(vm.status()); }, &DesktopViewModel::statusChanged);

    auto* lastRun = new LabeledValue(lastRunLabel, this);
    lastRun->valueLabel()->setObjectName(QStringLiteral("lastSyncValue"));
    follow(vm, lastRun, [&vm, lastRun] { lastRun->setValue(vm.lastSync()); }, &DesktopViewModel::lastSyncChanged);

    auto* result = new LabeledValue(lastResultLabel, this);
    result->setObjectName(QStringLiteral("lastSummaryRow"));
    result->valueLabel()->setObjectName(QStringLiteral("lastSummaryValue"));
    follow(vm, result, [&vm, result] {
        result->setValue(vm.lastSummary());
        // Without a summary the whole row goes, caption included, and the layout closes the gap.
        result->setVisible(!vm.lastSummary().isEmpty());
    }, &DesktopViewModel::lastSummaryChanged);

    auto* transfer = new ClampedLabel(2, this);
    transfer->setObjectName(QStringLiteral("transferText"));
    applyTextStyle(transfer, TextStyle::Caption, Tone::Secondary);
    follow(vm, transfer, [&vm, transfer] {
        // The optional is read only while it holds a value; once it is empty, the old text stays
        // in the label but is hidden.
        if (vm.transfer()) setDirectedText(transfer, transferLine(*vm.transfer(), QLocale()));
        transfer->setVisible(vm.transfer().has_value());
    }, &DesktopViewModel::transferChanged);

    auto* pass = new ClampedLabel(1, this);
    pass->setObjectName(QStringLiteral("passText"));
    applyTextStyle(pass, TextStyle::Caption, Tone::Secondary);
    follow(vm, pass, [&vm, pass] {
        // A true result also means the optional holds a value, so the dereference below relies on
        // it.
        const bool told = tellsPass(vm.passTransfers());
        if (told) setDirectedText(pass, passTransfersLine(*vm.passTransfers(), QLocale()));
        pass->setVisible(told);
    }, &DesktopViewModel::transferChanged);

    // The order here, not the order of creation, sets the rows from top to bottom: the whole pass
    // comes before its current file.
    layout->addWidget(status);
    layout->addWidget(pass);
    layout->addWidget(transfer);
    layout->addWidget(lastRun);
    layout->addWidget(result);

    auto* buttons = new QHBoxLayout();
    auto* start = new QPushButton(symbolIcon(QStringLiteral("arrow.triangle.2.circlepath"), Qt::white),
                                  startAutoSync, this);
    start->setObjectName(QStringLiteral("startSyncButton"));
    start->setProperty(uistyle::prominent, true);
    // The model is the context object, so the connection ends with it and the captured reference
    // is not used afterwards.
    connect(start, &QPushButton::clicked, &vm, [&vm] { vm.startSync(); });
    auto* now = new QPushButton(syncNow, this);
    now->setObjectName(QStringLiteral("syncNowButton"));
    connect(now, &QPushButton::clicked, &vm, [&vm] { vm.syncNow(); });
    auto* stopButton = new QPushButton(stop, this);
    stopButton->setObjectName(QStringLiteral("stopButton"));
    connect(stopButton, &QPushButton::clicked, &vm, [&vm] { vm.stopSync(); });
    buttons->addWidget(start);
    buttons->addWidget(now);
    buttons->addWidget(stopButton);
    buttons->addStretch(1);
    layout->addSpacing(4);
    layout->addLayout(buttons);

    follow(vm, this, [&vm, start, now, stopButton] {
        // Stopping depends on isSyncing alone, so losing the pairing or the folder during a sync
        // leaves the stop button enabled. The other two also need isReady, whose two conditions
        // change separately; hence the three signals.
        const bool canStart = isReady(vm) && !vm.isSyncing();
        start->setEnabled(canStart);
        now->setEnabled(canStart);
        stopButton->setEnabled(vm.isSyncing());
    }, &DesktopViewModel::isPairedChanged, &DesktopViewModel::hasFolderChanged, &DesktopViewModel::isSyncingChanged);
}

}  // namespace zelu
