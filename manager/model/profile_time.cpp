/*
 * Converts between a minute of the day and its "HH:MM" text for the profile editor's time inputs.
 * readTypedTime parses the masked input after each change, holds each part within range and
 * reports whether the text shown must change.
 */
#include "model/profile_time.h"

#include <algorithm>

namespace upl::model {
namespace {

constexpr int kMaxHours = 23;
constexpr int kMaxMinutes = 59;

// The number the digits among `part` make; 0 without any.
int partValue(QStringView part)
{
    int value = 0;
    for (QChar c : part) {
        // Non-digits such as mask blanks are skipped: "_5" reads 5 and "__" reads 0.
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

}  // namespace

QString minuteOfDayText(int minutes)
{
    minutes = std::clamp(minutes, 0, kLastMinuteOfDay);
    // For example 605 minutes gives "10:05".
    return twoDigits(minutes / 60) + QLatin1Char(':') + twoDigits(minutes % 60);
}

int steppedTimeOfDay(int position, int steps)
{
    // In 64 bits: a wheel or a held key never overflows the sum.
    const long long stepped = static_cast<long long>(position) + steps;
    // For example position 1430 with 20 steps gives 1439, and position 3 with -5 steps gives 0.
    return static_cast<int>(std::clamp<long long>(stepped, 0, kLastMinuteOfDay));
}

TypedTime readTypedTime(QStringView typed)
{
    // Hours from characters 0 and 1, minutes from 3 and 4 ("HH:MM").
    const QStringView hoursPart = typed.left(2);
    // A text of three characters or fewer has no minutes part: "12:" reads as 720 minutes.
    const QStringView minutesPart = typed.size() > 3 ? typed.mid(3, 2) : QStringView();
    int hours = partValue(hoursPart);
    int minutes = partValue(minutesPart);

    TypedTime result;
    const bool hoursTooLarge = hours > kMaxHours;
    const bool minutesTooLarge = minutes > kMaxMinutes;
    // Each part is held on its own: "27:45" gives 1425 minutes and the text "23:45".
    hours = std::min(hours, kMaxHours);
    minutes = std::min(minutes, kMaxMinutes);
    result.minutes = hours * 60 + minutes;
    if (!hoursTooLarge && !minutesTooLarge) {
        // A valid time keeps its typed text, blanks included: "1_:3_" stays as it is, with 63
        // minutes.
        result.text = typed.toString();
        return result;
    }
    result.text = twoDigits(hours) + QLatin1Char(':') + twoDigits(minutes);
    result.rewritten = true;
    return result;
}

}  // namespace upl::model
