/*
 * Lays out the connection form and ties its widgets to the view model in both directions. Clicks
 * and edits call the model, and the model's change signals drive the texts and the visibility of
 * the rows, so the section holds no copy of the state. The paired flag chooses between the account
 * rows and the pairing button, while the code and the address of a running pairing each show or
 * hide on their own value. The lambdas keep a reference to the model, which therefore has to
 * outlive this section.
 */
#include "ui/ConnectionSection.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/DesktopViewModel.h"
#include "ui/ConfirmDialog.h"
#include "ui/SymbolIcons.h"
#include "ui/UiStyle.h"
#include "ui/UiTexts.h"
#include "ui/ViewBinding.h"
#include "ui/Widgets.h"

namespace zelu {

using namespace uitexts;

ConnectionSection::ConnectionSection(DesktopViewModel& vm, QWidget* parent) : QGroupBox(connectionSection, parent) {
    setObjectName(QStringLiteral("connectionSection"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);

    auto* server = new QLineEdit(this);
    server->setObjectName(QStringLiteral("serverField"));
    server->setLayoutDirection(Qt::LeftToRight);  // an address reads left to right
    server->setAccessibleName(serverAddress);
    // The getter, the setter and the change signal go in together: the field needs all three to
    // show the model's address and to hand back what is typed.
    bindTextField(server, vm, [&vm] { return vm.serverURL(); }, [&vm](const QString& t) { vm.setServerURL(t); },
                  &DesktopViewModel::serverURLChanged);
    layout->addWidget(makeFormRow(serverAddress, server, this));

    auto* deviceRow = new QWidget(this);
    auto* deviceLayout = new QHBoxLayout(deviceRow);
    deviceLayout->setContentsMargins(0, 0, 0, 0);
    auto* device = new QLineEdit(deviceRow);
    device->setObjectName(QStringLiteral("deviceField"));
    device->setAccessibleName(deviceName);
    bindTextField(device, vm, [&vm] { return vm.deviceName(); }, [&vm](const QString& t) { vm.setDeviceName(t); },
                  &DesktopViewModel::deviceNameChanged);
    auto* save = new QPushButton(saveServer, deviceRow);
    save->setObjectName(QStringLiteral("saveServerButton"));
    connect(save, &QPushButton::clicked, &vm, [&vm] { vm.saveServer(); });
    // The stretch of 1 gives all spare width to the name field; the save button beside it keeps
    // its own size.
    deviceLayout->addWidget(makeFormRow(deviceName, device, deviceRow), 1);
    deviceLayout->addWidget(save);
    layout->addWidget(deviceRow);

    QWidget* account = makeAccountRows(vm);
    auto* pair = new QPushButton(symbolIcon(QStringLiteral("person.badge.key.fill"), Qt::white), pairDevice, this);
    pair->setObjectName(QStringLiteral("pairButton"));
    pair->setProperty(uistyle::prominent, true);
    connect(pair, &QPushButton::clicked, &vm, [&vm] { vm.beginPairing(); });
    layout->addWidget(account);
    layout->addWidget(pair, 0, Qt::AlignLeading);
    // One handler sets both widgets from the same flag, so the account rows and the pairing button
    // are not offered together.
    follow(vm, this, [&vm, account, pair] {
        account->setVisible(vm.isPaired());
        pair->setVisible(!vm.isPaired());
    }, &DesktopViewModel::isPairedChanged);

    // Added whatever the paired state is; its contents appear only once the model has a code or an
    // address to show.
    layout->addWidget(makePairingCodeRow(vm));
}

QWidget* ConnectionSection::makeAccountRows(DesktopViewModel& vm) {
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("accountRows"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* account = new LabeledValue(connectedAccount, box);
    account->setObjectName(QStringLiteral("accountRow"));
    account->valueLabel()->setObjectName(QStringLiteral("accountValue"));
    // An account without a name shows the fallback text, so the row does not stand with an empty
    // value.
    follow(vm, account, [&vm, account] {
        account->setValue(vm.accountName().isEmpty() ? accountFallback : vm.accountName());
    }, &DesktopViewModel::accountNameChanged);

    auto* quota = new LabeledValue(spaceUsage, box);
    quota->setObjectName(QStringLiteral("quotaRow"));
    quota->valueLabel()->setObjectName(QStringLiteral("quotaValue"));
    // Here an empty text hides the whole row, title included, as there is no fallback for the
    // quota.
    follow(vm, quota, [&vm, quota] {
        quota->setValue(vm.quotaText());
        quota->setVisible(!vm.quotaText().isEmpty());
    }, &DesktopViewModel::quotaTextChanged);

    auto* buttons = new QHBoxLayout();
    auto* refresh = new QPushButton(refreshShares, box);
    refresh->setObjectName(QStringLiteral("refreshSharesButton"));
    connect(refresh, &QPushButton::clicked, &vm, [&vm] { vm.refreshShares(); });
    auto* disconnectButton = new QPushButton(disconnectDevice, box);
    disconnectButton->setObjectName(QStringLiteral("disconnectButton"));
    disconnectButton->setProperty(uistyle::destructive, true);
    connect(disconnectButton, &QPushButton::clicked, this, [this, &vm] {
        // The question is put together at the click, so it names the account as it is now. Without
        // an account name it names the server address instead.
        const QString account = vm.accountName().isEmpty() ? vm.serverURL() : vm.accountName();
        const Confirmation question{.title = disconnectTitle,
                                    .question = disconnectQuestion.arg(account),
                                    .detail = disconnectDetail,
                                    .action = disconnectAction};
        // The dialog's parent is the top-level window, not this section, so it is modal to the
        // whole window. disconnect() runs only after the user picks the destructive button.
        if (confirmDestructive(window(), question)) vm.disconnect();
    });
    buttons->addWidget(refresh);
    buttons->addWidget(disconnectButton);
    buttons->addStretch(1);

    layout->addWidget(account);
    layout->addWidget(quota);
    layout->addLayout(buttons);
    return box;
}

QWidget* ConnectionSection::makePairingCodeRow(DesktopViewModel& vm) {
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("pairingCodeRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    auto* name = makeLabel(QString(), TextStyle::Body, Tone::Primary, row);
    setDirectedText(name, approvalCode);
    auto* code = makeLabel(QString(), TextStyle::Code, Tone::Primary, row);
    code->setObjectName(QStringLiteral("pairingCodeValue"));
    code->setWordWrap(false);
    makeSelectable(code);
    layout->addWidget(name);
    layout->addStretch(1);
    layout->addWidget(code);
    // The code's label and the row's visibility are set in one step; an empty code hides the row
    // together with its caption.
    follow(vm, row, [&vm, row, code] {
        setDirectedText(code, vm.pairingCode());
        row->setVisible(!vm.pairingCode().isEmpty());
    }, &DesktopViewModel::pairingCodeChanged);

    // The page to enter the code on, to copy into a browser that did not open by itself.
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("pairingBox"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(row);
    auto* address = new LabeledValue(approvalAddress, box);
    address->setObjectName(QStringLiteral("pairingURLRow"));
    address->valueLabel()->setObjectName(QStringLiteral("pairingURLValue"));
    // Follows the address and not the code, so either can be shown without the other. The box
    // around them is not hidden; it only becomes empty.
    follow(vm, address, [&vm, address] {
        address->setValue(vm.pairingURL());
        address->setVisible(!vm.pairingURL().isEmpty());
    }, &DesktopViewModel::pairingURLChanged);
    auto* hint = makeLabel(QString(), TextStyle::Caption, Tone::Secondary, box);
    hint->setObjectName(QStringLiteral("pairingURLHint"));
    setDirectedText(hint, approvalAddressHint);
    connect(&vm, &DesktopViewModel::pairingURLChanged, hint, [&vm, hint] { hint->setVisible(!vm.pairingURL().isEmpty()); });
    // The connection above acts from the next change onwards, so the state at construction has to
    // be applied here once.
    hint->setVisible(!vm.pairingURL().isEmpty());
    column->addWidget(address);
    column->addWidget(hint);
    return box;
}

}  // namespace zelu
