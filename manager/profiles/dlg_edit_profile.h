#pragma once

#include "model/profile_validation.h"
#include "model/records.h"
#include "profiles/transfer_sections.h"

#include <QDialog>
#include <QSize>

#include <functional>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace upl::model {
class CUPLManagerDoc;
}

namespace upl::profiles {

class CGroupCheck;
class CTimeInput;

// The profile editor, a modal dialog on a copy of one profile. It sends
// nothing itself: the profiles window opens it, runs it and sends editedProfile()
// when it ended with OK.
//
// Every input writes the editor's state at once (the transfer sections edit
// the same state in place); after each change "OK" is enabled only when the
// state differs from what the editor opened with and the connection status
// is 4. OK checks the inputs in their fixed order: a refusal shows its
// message, puts the focus on the refused input and keeps the dialog open;
// then it asks whether to continue with an activated (or a disabled target
// default) profile, and "No" keeps it open too. The size is kept in the
// settings section "Layout/EditProfile"; F1 opens help 21000, or the help of
// the transfer section that holds the focus.
class CDlgEditProfile : public QDialog {
    Q_OBJECT
public:
    CDlgEditProfile(const model::CUPLManagerDoc &doc, const model::tdefProfile &copy, QWidget *parent);
    ~CDlgEditProfile() override;

    // Where the connection status comes from (uplGetStatus by default).
    void setStatusSource(std::function<int()> status);
    // What the browse buttons of the transfer sections open.
    void setFileBrowser(FileBrowser browser);

    // After exec() returned Accepted: the checked and composed profile.
    const model::tdefProfile &editedProfile() const { return result_; }
    // Whether editedProfile() differs from the profile the editor opened, in any
    // field a request carries.
    bool resultChanged() const;

    // The editor's state and what it opened with.
    const model::ProfileEditorState &state() const { return state_; }
    const model::ProfileEditorState &openedState() const { return opened_; }

    // The help context of F1 where the focus is now.
    int helpContext() const;

    // OK: checks the inputs and closes only when they are usable.
    void accept() override;
    // Any way of closing: the size is kept for the next opening.
    void done(int result) override;

    // The controls, for tests.
    QLineEdit *nameEdit() const { return name_; }
    QLineEdit *passwordEdit() const { return password_; }
    QCheckBox *resetBox() const { return reset_; }
    QCheckBox *forceHaltBox() const { return forceHalt_; }
    QCheckBox *deactivateBox() const { return deactivate_; }
    QCheckBox *setPasswordBox() const { return setPassword_; }
    QCheckBox *targetDefaultBox() const { return targetDefault_; }
    CGroupCheck *timeIntervalBox() const { return timeCheck_; }
    QGroupBox *timeGroup() const { return timeGroup_; }
    CTimeInput *fromInput() const { return from_; }
    CTimeInput *toInput() const { return to_; }
    CTransferSections *sections() const { return sections_; }
    QPushButton *okButton() const { return ok_; }
    QPushButton *cancelButton() const { return cancel_; }
    // The size the dialog was laid out with, also its smallest size.
    QSize initialSize() const { return initialSize_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void fillInputs();
    void connectInputs();
    void limitText(QLineEdit *edit, model::ProfileTextField field, QString &shown);
    // After every change: "Target default" and "OK".
    void refresh();
    // "OK" by the changes and the connection status.
    void refreshOk();
    void updateTargetDefault();
    void focusRefusal(const model::ProfileCheck &check);
    void layOutInitialSize();
    void restoreSize();
    void saveSize();
    int scaled(int pixels) const;

    const model::CUPLManagerDoc &doc_;
    model::ProfileEditorState state_;
    model::ProfileEditorState opened_;
    model::tdefProfile result_;
    std::function<int()> status_;
    bool filling_ = false;
    bool shown_ = false;
    QSize initialSize_;
    // The texts of the name and password as last accepted by their limits.
    QString shownName_;
    QString shownPassword_;

    QLineEdit *name_;
    QLineEdit *password_;
    QCheckBox *reset_;
    QCheckBox *forceHalt_;
    QCheckBox *deactivate_;
    QCheckBox *setPassword_;
    QCheckBox *targetDefault_;
    QGroupBox *timeGroup_;
    CGroupCheck *timeCheck_;
    CTimeInput *from_;
    CTimeInput *to_;
    CTransferSections *sections_;
    QPushButton *ok_;
    QPushButton *cancel_;
};

}  // namespace upl::profiles
