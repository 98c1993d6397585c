#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QList>
#include <QPointer>

namespace upl::profiles {

// A check box that takes the place of a group box's caption and switches the
// group's contents on and off: the profile editor's "Time interval".
//
// The check box is a sibling of the group box (attach() makes it one) and is
// placed by hand on the group's top edge, so it must not be put into a
// layout. Applying the state walks the siblings (the dialog's other child
// widgets) and switches every one whose rectangle intersects the group's,
// and switches the widgets inside the group box as well: in Qt the controls
// of a group usually are the group box's own children, which the walk over
// the dialog does not reach. Neither the check box nor the group box is ever
// disabled (a disabled group box would disable its children with it, beyond
// the reach of the check box). With hide-when-unchecked the switched widgets
// and the group box are also hidden and shown.
//
// Layouts move widgets after the fact: when the group box is moved or
// resized, or the dialog resized, the check box follows the group at once
// and the state is applied again once the layout has settled, and a widget
// that an earlier walk switched off but that no longer meets the group is
// switched on again.
class CGroupCheck : public QCheckBox {
    Q_OBJECT
public:
    explicit CGroupCheck(QWidget *parent = nullptr);
    CGroupCheck(const QString &text, QWidget *parent = nullptr);

    // Binds the check box to `group`, clears the group's caption, sizes the
    // check box to its text and places it at the group's left + 10 px on its
    // top edge, stacked right above the group; then applies the state.
    void attach(QGroupBox *group, bool hideWhenUnchecked);

    // Sets the check state and applies it.
    void setCheck(bool checked);

    QGroupBox *group() const { return group_; }
    bool hidesWhenUnchecked() const { return hideWhenUnchecked_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    void applyState();
    void applyStateLater();

    QPointer<QGroupBox> group_;
    QPointer<QWidget> dialog_;  // whose resizes are watched
    bool hideWhenUnchecked_ = false;
    bool applyPending_ = false;
    // The widgets the last walk switched off (empty after a walk that
    // switched on).
    QList<QPointer<QWidget>> switchedOff_;
};

}  // namespace upl::profiles
