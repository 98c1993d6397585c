#include "profiles/time_input.h"

#include "model/profile_time.h"
#include "model/window_messages.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionSpinBox>

namespace upl::profiles {

using model::WindowMessage;

CTimeInput::CTimeInput(QWidget *parent) : QAbstractSpinBox(parent)
{
    // The spin box's own text handling stays out of the way: the text is
    // taken from the posted message only.
    setKeyboardTracking(false);
    lineEdit()->setInputMask(QStringLiteral("99:99;_"));
    lineEdit()->setText(model::minuteOfDayText(0));
    connect(lineEdit(), &QLineEdit::textChanged, this, &CTimeInput::postUpdate);
    connect(this, &QAbstractSpinBox::editingFinished, this, &CTimeInput::finishEditing);
}

void CTimeInput::setMinutes(int minutes)
{
    minutes_ = model::steppedTimeOfDay(minutes, 0);
    lineEdit()->setText(model::minuteOfDayText(minutes_));
}

QString CTimeInput::timeText() const
{
    return lineEdit()->displayText();
}

void CTimeInput::stepBy(int steps)
{
    // From the position, not from a text that may not have been taken yet.
    setMinutes(model::steppedTimeOfDay(minutes_, steps));
}

QAbstractSpinBox::StepEnabled CTimeInput::stepEnabled() const
{
    // Both ways always: a step at either end shows the held time again.
    if (isReadOnly() || !isEnabled())
        return StepNone;
    return StepUpEnabled | StepDownEnabled;
}

QValidator::State CTimeInput::validate(QString &, int &) const
{
    // The mask admits only digits; the values are held by takeText().
    return QValidator::Acceptable;
}

void CTimeInput::fixup(QString &) const {}

void CTimeInput::postUpdate()
{
    if (updatePosted_)
        return;
    updatePosted_ = model::postWindowMessage(this, WindowMessage::UpdateTime, model::kNoParameter,
                                             model::kNoParameter);
}

bool CTimeInput::event(QEvent *event)
{
    if (event->type() == model::windowMessageType(WindowMessage::UpdateTime)) {
        // A change taken already by finishEditing() leaves nothing to do,
        // but the editor is told all the same.
        if (updatePosted_) {
            updatePosted_ = false;
            takeText();
        }
        return true;
    }
    return QAbstractSpinBox::event(event);
}

void CTimeInput::takeText()
{
    const model::TypedTime typed = model::readTypedTime(timeText());
    minutes_ = typed.minutes;
    if (typed.rewritten) {
        // Where the operator was typing, so that the next digit goes on there.
        QLineEdit *edit = lineEdit();
        const int cursor = edit->cursorPosition();
        const QSignalBlocker quiet(edit);
        edit->setText(typed.text);
        edit->setCursorPosition(cursor);
    }
    emit timeChanged(minutes_);
}

void CTimeInput::finishEditing()
{
    if (updatePosted_) {
        updatePosted_ = false;
        takeText();
    }
    const QString shown = model::minuteOfDayText(minutes_);
    if (timeText() != shown) {
        const QSignalBlocker quiet(lineEdit());
        lineEdit()->setText(shown);
    }
}

QSize CTimeInput::sizeHint() const
{
    ensurePolished();
    const QFontMetrics metrics(fontMetrics());
    // "00:00" with room for the cursor, as tall as a line edit.
    const QSize text(metrics.horizontalAdvance(QStringLiteral("00:00")) + metrics.averageCharWidth(),
                     lineEdit()->sizeHint().height());
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    return style()->sizeFromContents(QStyle::CT_SpinBox, &option, text, this);
}

QSize CTimeInput::minimumSizeHint() const
{
    return sizeHint();
}

}  // namespace upl::profiles
