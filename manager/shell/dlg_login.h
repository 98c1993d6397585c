#pragma once

#include "shell/settings.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace upl::shell {

// The login dialog: hub address, port and key, the server's login password
// and whether to keep it. On the first login of a run its dismiss button
// reads "Exit" and dismissing it asks whether to leave the program.
class CDlgLogin : public QDialog {
    Q_OBJECT
public:
    CDlgLogin(QWidget *parent, bool firstLogin);

    void setValues(const ConnectionSettings &values);
    ConnectionSettings values() const;
    bool firstLogin() const { return firstLogin_; }

    QLineEdit *addressEdit() const { return address_; }
    QSpinBox *portEdit() const { return port_; }
    QLineEdit *keyEdit() const { return key_; }
    QLineEdit *passwordEdit() const { return password_; }
    QCheckBox *saveBox() const { return save_; }
    QPushButton *loginButton() const { return login_; }
    QPushButton *dismissButton() const { return dismiss_; }

public slots:
    void reject() override;

private:
    bool firstLogin_;
    QLineEdit *address_;
    QSpinBox *port_;
    QLineEdit *key_;
    QLineEdit *password_;
    QCheckBox *save_;
    QPushButton *login_;
    QPushButton *dismiss_;
};

}  // namespace upl::shell
