/*
 * Builds the login dialog's widgets, lays them out in a hub group and a server group above a
 * button row, and moves connection settings in with setValues and out with values. The caller
 * fills the dialog before showing it and reads values() once it is accepted. Each dismissal goes
 * through the overridden reject, which on a first login asks the exit question and closes the
 * dialog only on a yes.
 */
#include "shell/dlg_login.h"

#include "shell/help.h"
#include "shell/prompts.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace upl::shell {

// The widgets are made without a parent here; adding them to the form layouts below makes them
// children of the dialog. Only the dismiss button's text depends on firstLogin.
CDlgLogin::CDlgLogin(QWidget *parent, bool firstLogin)
    : QDialog(parent),
      firstLogin_(firstLogin),
      address_(new QLineEdit),
      port_(new QSpinBox),
      key_(new QLineEdit),
      password_(new QLineEdit),
      save_(new QCheckBox(QStringLiteral("Save password"))),
      login_(new QPushButton(QStringLiteral("Login"))),
      dismiss_(new QPushButton(firstLogin ? QStringLiteral("Exit") : QStringLiteral("Cancel")))
{
    setWindowTitle(QStringLiteral("Login"));
    enableHelpKey(this, help::kLogin);

    // The port is a number of at most five digits; the up-down control and
    // the check keep it within 1 to 65535, the range of a hub port.
    port_->setRange(1, 65535);
    port_->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    // These caps limit what can be typed; longer values given to setValues are cut to the same
    // length by QLineEdit.
    key_->setMaxLength(8);
    key_->setEchoMode(QLineEdit::Password);
    password_->setMaxLength(20);
    password_->setEchoMode(QLineEdit::Password);

    auto *hub = new QGroupBox(QStringLiteral("Communication Hub"));
    auto *hubForm = new QFormLayout(hub);
    hubForm->addRow(QStringLiteral("IP addr.:"), address_);
    hubForm->addRow(QStringLiteral("Port:"), port_);
    hubForm->addRow(QStringLiteral("Key:"), key_);

    auto *server = new QGroupBox(QStringLiteral("UPL connection"));
    auto *serverForm = new QFormLayout(server);
    serverForm->addRow(QStringLiteral("Login password:"), password_);
    serverForm->addRow(save_);

    auto *buttons = new QDialogButtonBox;
    login_->setDefault(true);
    buttons->addButton(login_, QDialogButtonBox::AcceptRole);
    buttons->addButton(dismiss_, QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    // The button box's rejected signal goes to this class's reject, not QDialog's, so both the
    // dismiss button and the Escape key meet the exit question.
    connect(buttons, &QDialogButtonBox::rejected, this, &CDlgLogin::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(hub);
    layout->addWidget(server);
    layout->addWidget(buttons);
}

void CDlgLogin::setValues(const ConnectionSettings &values)
{
    address_->setText(values.address);
    // The stored port is clamped before it reaches the spin box: 0 becomes 1 and 70000 becomes
    // 65535. Clamping as quint32 first keeps the cast to int from going negative.
    port_->setValue(int(qBound<quint32>(1, values.port, 65535)));
    key_->setText(values.key);
    password_->setText(values.password);
    save_->setChecked(values.savePassword);
}

ConnectionSettings CDlgLogin::values() const
{
    ConnectionSettings values;
    values.address = address_->text();
    // The spin box range keeps this between 1 and 65535, so the cast back to quint32 cannot wrap.
    values.port = quint32(port_->value());
    values.key = key_->text();
    values.password = password_->text();
    values.savePassword = save_->isChecked();
    return values;
}

void CDlgLogin::reject()
{
    // Leaving the first login leaves the program: ask once, here.
    if (firstLogin_ && !prompts().askYesNo(this, QString::fromLatin1(kAppTitle), QString::fromLatin1(kExitQuestion)))
        return;
    // Reached on a later login, or on a first login once the user agreed to leave.
    QDialog::reject();
}

}  // namespace upl::shell
