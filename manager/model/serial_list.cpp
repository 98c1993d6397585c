/*
 * Checks a typed serial list whole and only then expands it. Spaces and tabs are stripped, the
 * text is split at commas, and each item becomes a Range once its digits and bounds pass, while a
 * running count is held against kSerialListLimit. Only when every item passed are the ranges
 * expanded into the result's serials, so a refused list carries no serials at all.
 * serialListMessage maps each error to the editor's caption and text.
 */
#include "model/serial_list.h"

#include <utility>

namespace upl::model {

namespace {

// An inclusive span of serials; once stored, first <= last, and a single serial has first == last.
struct Range {
    quint32 first;
    quint32 last;
};

// Only '0' to '9' count, so digits of other scripts are refused as illegal characters.
bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// True for an empty part as well, which is how "-20000000" or "20000000-" get through to
// serialValue and end as OutOfRange.
bool onlyDigits(QStringView part)
{
    for (const QChar c : part)
        if (!isAsciiDigit(c))
            return false;
    return true;
}

// The value of a part of digits, or 0 when it lies outside the serial range
// (no part is long enough to overflow: the reading stops above the range).
quint32 serialValue(QStringView digits)
{
    // Accumulated in 64 bits and checked after every digit, so a long run of digits gives 0 as
    // soon as it passes kSerialMax instead of wrapping: "1000000000" passes it at its tenth digit.
    // Leading zeros add nothing to v.
    quint64 v = 0;
    for (const QChar c : digits) {
        v = v * 10 + quint64(c.unicode() - u'0');
        if (v > kSerialMax)
            return 0;
    }
    // 0 doubles as the refusal for both ends, including an empty part (v stays 0); it can never be
    // a real serial since kSerialMin is 10000000.
    return v >= kSerialMin ? quint32(v) : 0;
}

// The item is copied because it views the local compact text, which no longer exists once
// parseSerialList returns.
SerialListResult failure(SerialListError error, QStringView item)
{
    SerialListResult r;
    r.error = error;
    r.item = item.toString();
    return r;
}

}  // namespace

SerialListResult parseSerialList(QStringView text)
{
    // Blanks are dropped before splitting, so "1 2345678" reads as the single number 12345678 and
    // a reported item has no blanks.
    QString compact;
    compact.reserve(text.size());
    for (const QChar c : text)
        if (c != u' ' && c != u'\t')
            compact.append(c);
    if (compact.isEmpty())
        return failure(SerialListError::Empty, {});

    // First every item is checked and counted; only a list within the limit
    // is expanded. The ranges kept are at most the limit in number, since
    // each one counts at least one serial.
    std::vector<Range> ranges;
    quint64 count = 0;
    const QStringView all(compact);
    qsizetype start = 0;
    // start == size is still entered once, so the last item, or the empty tail after a trailing
    // comma, is looked at; end is then size and start becomes size + 1, which ends the loop.
    while (start <= all.size()) {
        qsizetype end = all.indexOf(u',', start);
        if (end < 0)
            end = all.size();
        const QStringView item = all.sliced(start, end - start);
        start = end + 1;
        if (item.isEmpty())
            continue;

        // Only the first '-' splits; a second one stays in the right part and fails onlyDigits, so
        // "1-2-3" is IllegalCharacters.
        const qsizetype dash = item.indexOf(u'-');
        Range range{};
        if (dash < 0) {
            if (!onlyDigits(item))
                return failure(SerialListError::IllegalCharacters, item);
            range.first = range.last = serialValue(item);
            if (range.first == 0)
                return failure(SerialListError::OutOfRange, item);
        } else {
            const QStringView left = item.first(dash);
            const QStringView right = item.sliced(dash + 1);
            if (!onlyDigits(left) || !onlyDigits(right))
                return failure(SerialListError::IllegalCharacters, item);
            range.first = serialValue(left);
            range.last = serialValue(right);
            if (range.first == 0 || range.last == 0)
                return failure(SerialListError::OutOfRange, item);
            // A reversed range such as 20000005-20000001 is taken as 20000001 to 20000005.
            if (range.first > range.last)
                std::swap(range.first, range.last);
        }
        // Counted inclusively: 20000001-20000005 adds 5. Repeated or overlapping items count
        // again, matching the duplicates kept in serials. Checking before push_back keeps the
        // number of ranges within the limit.
        count += quint64(range.last - range.first) + 1;
        if (count > kSerialListLimit)
            return failure(SerialListError::TooMany, item);
        ranges.push_back(range);
    }
    // Reached only when the text held nothing but commas.
    if (ranges.empty())
        return failure(SerialListError::Empty, {});

    SerialListResult result;
    // count is exact here, so the expansion fills the vector without growing it again.
    result.serials.reserve(count);
    for (const Range &r : ranges)
        for (quint64 s = r.first; s <= r.last; ++s)
            result.serials.push_back(quint32(s));
    return result;
}

SerialListMessage serialListMessage(SerialListError error)
{
    // Every error shares this caption; None and any value outside the enum give an empty message.
    const QString caption = QStringLiteral("Device serial number(s)");
    switch (error) {
    case SerialListError::None:
        return {};
    case SerialListError::Empty:
        return {caption, QStringLiteral("Please type a serial number for the device")};
    case SerialListError::IllegalCharacters:
        return {caption, QStringLiteral("The serial number can only contain Numbers.\n"
                                        "Use '-' to select a rang.\n"
                                        "Use ',' to select multible numbers.")};
    case SerialListError::OutOfRange:
        return {caption, QStringLiteral("The serial number must be larger than 10000000\n"
                                        "And less than 1000000000")};
    case SerialListError::TooMany:
        return {caption, QStringLiteral("The serial numbers select more than 1000000 devices.\n"
                                        "Create at most 1000000 devices at once.")};
    }
    return {};
}

}  // namespace upl::model
