#pragma once

#include <QString>
#include <QStringView>

// The profile editor's time inputs: a minute of the day (0 … 1439) shown as
// "HH:MM", typed into a two-by-two digit mask ("__:__") and stepped with a
// spin. The rules are plain functions so that every front end shares them.
namespace upl::model {

inline constexpr int kLastMinuteOfDay = 24 * 60 - 1;  // 23:59

// "%02d:%02d" of minutes / 60 and minutes % 60; minutes outside the day are
// held at 00:00 or 23:59.
QString minuteOfDayText(int minutes);

// A spin step: the position plus the steps, held within 0 … 1439.
int steppedTimeOfDay(int position, int steps);

// A typed time as the input reads it after each change. The hours are the
// digits among the first two characters, the minutes those among the fourth
// and fifth (a blank of the mask is no digit; no digit at all is 0). When
// the hours are above 23 or the minutes above 59, the text is rewritten as
// "%02d:%02d" with the hours held at 23 and the minutes at 59; otherwise it
// stays as typed. `minutes` is what the spin is set to: hours × 60 +
// minutes.
struct TypedTime {
    int minutes = 0;
    QString text;            // the text the input shows afterwards
    bool rewritten = false;  // text differs from the typed one

    friend bool operator==(const TypedTime &, const TypedTime &) = default;
};
TypedTime readTypedTime(QStringView typed);

}  // namespace upl::model
