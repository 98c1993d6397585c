#include "profiles/group_check.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLayout>

#include <algorithm>

namespace upl::profiles {
namespace {

// Pixels at 96 dots per inch, scaled to the widget's screen.
int scaled(const QWidget *widget, int pixels)
{
    return pixels * widget->logicalDpiX() / 96;
}

void switchWidget(QWidget *widget, bool on, bool hideWhenOff)
{
    widget->setEnabled(on);
    if (hideWhenOff)
        widget->setVisible(on);
}

}  // namespace

CGroupCheck::CGroupCheck(QWidget *parent) : QCheckBox(parent)
{
    connect(this, &QCheckBox::clicked, this, [this] { applyState(); });
}

CGroupCheck::CGroupCheck(const QString &text, QWidget *parent) : CGroupCheck(parent)
{
    setText(text);
}

void CGroupCheck::attach(QGroupBox *group, bool hideWhenUnchecked)
{
    if (group_)
        group_->removeEventFilter(this);
    if (dialog_)
        dialog_->removeEventFilter(this);
    group_ = group;
    hideWhenUnchecked_ = hideWhenUnchecked;
    if (!group)
        return;
    // The walk and the placement work in the coordinates of the group's
    // parent: the check box has to be the group's sibling.
    if (group->parentWidget() && parentWidget() != group->parentWidget()) {
        const bool hidden = isHidden();
        setParent(group->parentWidget());
        if (!hidden)
            show();
    }
    dialog_ = parentWidget();
    group->setTitle(QString());
    // Its own background covers the frame where the caption was.
    setAutoFillBackground(true);
    place();
    group->installEventFilter(this);
    if (dialog_)
        dialog_->installEventFilter(this);
    applyState();
}

void CGroupCheck::setCheck(bool checked)
{
    setChecked(checked);
    applyState();
}

void CGroupCheck::place()
{
    if (!group_)
        return;
    const QFontMetrics metrics(font());
    const QSize textSize = metrics.size(Qt::TextShowMnemonic, text());
    // The text plus room for the box; never narrower or lower than the
    // style needs for box and text, so that nothing is cut.
    const QSize hint = sizeHint();
    const int width = std::max(textSize.width() + scaled(this, 25), hint.width());
    const int height = std::max(textSize.height(), hint.height());
    setGeometry(group_->x() + scaled(this, 10), group_->y(), width, height);

    // Right above the group in the stacking order: under the sibling that
    // follows the group, or on top when the group is the last one.
    QWidget *parent = parentWidget();
    if (!parent)
        return;
    const QObjectList &siblings = parent->children();
    const qsizetype at = siblings.indexOf(group_.data());
    QWidget *next = nullptr;
    for (qsizetype i = at + 1; at >= 0 && i < siblings.size() && !next; ++i) {
        auto *widget = qobject_cast<QWidget *>(siblings.at(i));
        if (widget && widget != this && !widget->isWindow())
            next = widget;
    }
    if (next)
        stackUnder(next);
    else
        raise();
}

void CGroupCheck::applyState()
{
    applyPending_ = false;
    QWidget *parent = parentWidget();
    if (!group_ || !parent)
        return;
    // Widgets placed by a layout have their places only once it ran.
    if (QLayout *layout = parent->layout())
        layout->activate();

    const bool on = isChecked();
    const QRect area = group_->geometry();
    QList<QPointer<QWidget>> switched;
    for (QObject *child : parent->children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (!widget || widget == this || widget == group_ || widget->isWindow())
            continue;
        if (widget->geometry().intersects(area)) {
            switchWidget(widget, on, hideWhenUnchecked_);
            switched.append(widget);
        }
    }
    for (QObject *child : group_->children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (!widget || widget == this || widget->isWindow())
            continue;
        switchWidget(widget, on, hideWhenUnchecked_);
        switched.append(widget);
    }
    if (hideWhenUnchecked_)
        group_->setVisible(on);

    // A widget switched off before that has left the group since.
    for (const QPointer<QWidget> &widget : std::as_const(switchedOff_)) {
        if (widget && !switched.contains(widget))
            switchWidget(widget, true, hideWhenUnchecked_);
    }
    switchedOff_ = on ? QList<QPointer<QWidget>>() : switched;
}

void CGroupCheck::applyStateLater()
{
    if (applyPending_)
        return;
    applyPending_ = true;
    QMetaObject::invokeMethod(this, [this] { if (applyPending_) applyState(); }, Qt::QueuedConnection);
}

bool CGroupCheck::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Move || type == QEvent::Resize) {
        if (watched == group_.data()) {
            place();
            applyStateLater();
        } else if (watched == dialog_.data() && type == QEvent::Resize) {
            applyStateLater();
        }
    }
    return QCheckBox::eventFilter(watched, event);
}

}  // namespace upl::profiles
