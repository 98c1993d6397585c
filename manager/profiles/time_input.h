#pragma once

#include <QAbstractSpinBox>

class QLineEdit;

namespace upl::profiles {

// A time of day in the profile editor ("From:" and "To:" of "Time interval"):
// a text with the mask "__:__" (two digits, ":", two digits) and a spin whose
// position is the minute of the day, 0 … 1439.
//
// A spin step (arrows, Up/Down keys, the wheel) sets the position to the
// position plus the step, held within the day, and shows it as "HH:MM".
// Every change of the text is taken afterwards, from a posted
// "GPRS_UPL_UWM_UPDATE_TIME" message, so that it never rewrites the text
// while the edit is still handling a key: hours above 23 and minutes above 59
// are rewritten to 23 and 59 (25:30 → 23:30, 10:75 → 10:59), the position
// becomes hours × 60 + minutes, and timeChanged() tells the editor to check
// its "OK" state again. When the editing ends (focus out, Enter) a text with
// blanks left in it is shown as the time it stands for ("1_:3_" → "01:03"),
// so that the text always shows what the position holds.
class CTimeInput : public QAbstractSpinBox {
    Q_OBJECT
public:
    explicit CTimeInput(QWidget *parent = nullptr);

    // The spin's position: the minute of the day.
    int minutes() const { return minutes_; }
    // Sets the position and shows it (values outside the day are held at
    // 00:00 or 23:59).
    void setMinutes(int minutes);

    // The text as shown, the mask's blanks as "_" ("__:__" when empty).
    QString timeText() const;
    // The text input, for tests and for the editor's focus.
    QLineEdit *edit() const { return lineEdit(); }

    void stepBy(int steps) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The text was taken (typed, stepped or set); `minutes` is the position.
    void timeChanged(int minutes);

protected:
    StepEnabled stepEnabled() const override;
    QValidator::State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;
    bool event(QEvent *event) override;

private:
    void postUpdate();
    void takeText();
    void finishEditing();

    int minutes_ = 0;
    bool updatePosted_ = false;
};

}  // namespace upl::profiles
