#pragma once

#include "model/device_edit_values.h"

#include <QDialog>
#include <QSize>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace upl::model {
class CUPLManagerDoc;
}

namespace upl::devices {

// The device editor, a modal dialog. It sends nothing itself: the device
// commands fill it, run it and send the requests for its values on OK.
//
// Create mode: opened with an empty serial list; on OK the list holds the
// serials typed (parsed and checked first; an error keeps the dialog open),
// and the profile, flags (0 or 0x10000), password and comment to create them
// with. Edit mode: opened with the serials of the devices being edited and
// their merged values (mergeEditValues); on OK the values hold the editor's
// final values, where 0, -1 and "[Various]" mean "keep each device's own".
// The size is kept in the settings section "Layout/EditUnit"; F1 opens
// help context 31000.
class CDlgEditUnitInfo : public QDialog {
    Q_OBJECT
public:
    static constexpr int kPasswordLimit = model::kDevicePasswordLimit;
    static constexpr int kCommentLimit = model::kDeviceCommentLimit;
    static constexpr quint32 kDeactivated = model::kDeviceDeactivated;

    CDlgEditUnitInfo(const model::CUPLManagerDoc &doc, QWidget *parent);
    ~CDlgEditUnitInfo() override;

    // Before exec(): the values to open with (edit mode when the serial list
    // is not empty). After exec() returned Accepted: the final values.
    void setValues(const model::DeviceEditValues &values);
    const model::DeviceEditValues &values() const { return values_; }
    bool editMode() const { return editMode_; }

    // OK: checks the fields and closes only when they are usable.
    void accept() override;
    // Any way of closing: the size is kept for the next opening.
    void done(int result) override;

    // The controls, for tests.
    QLineEdit *serialEdit() const { return serial_; }
    QComboBox *profileBox() const { return profile_; }
    QLineEdit *passwordEdit() const { return password_; }
    QCheckBox *deactivateBox() const { return deactivate_; }
    QPlainTextEdit *commentEdit() const { return comment_; }
    QPushButton *okButton() const { return ok_; }
    QPushButton *cancelButton() const { return cancel_; }
    bool passwordMasked() const { return masked_; }
    // The size the dialog was laid out with, also its smallest size.
    QSize initialSize() const { return initialSize_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void fillFields();
    void fillProfiles(bool multiple);
    void selectProfile(bool multiple);
    void setMasked(bool masked);
    void onPasswordChanged();
    void onDeactivateChanged();
    void limitComment(int position, int removed, int added);
    void layOutInitialSize();
    void restoreSize();
    void saveSize();
    int scaled(int pixels) const;

    const model::CUPLManagerDoc &doc_;
    model::DeviceEditValues values_;
    bool editMode_ = false;
    bool masked_ = true;
    bool filling_ = false;
    bool limiting_ = false;
    bool opened_ = false;
    QSize initialSize_;
    // The password and comment as edit mode showed them on opening.
    QString shownPassword_;
    QString shownComment_;

    QLineEdit *serial_;
    QComboBox *profile_;
    QLineEdit *password_;
    QCheckBox *deactivate_;
    QPlainTextEdit *comment_;
    QPushButton *ok_;
    QPushButton *cancel_;
};

}  // namespace upl::devices
