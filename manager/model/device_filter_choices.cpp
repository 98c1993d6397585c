/*
 * Builds the entries of the device list's filter drop-downs, each holding a display text, an image
 * index and the filter value it selects. Fixed lists come from literal tables. The other lists are
 * built from the document's distinct values, the hub names or the profiles, with one builder for
 * each column. Columns whose filter kind is Text are then stably sorted with filterTextLess, which
 * puts the marked "- … -" entries first. filterChoiceByText finds an entry in a built list by its
 * exact text.
 */
#include "model/device_filter_choices.h"

#include "model/device_columns.h"
#include "model/texts.h"

#include <algorithm>
#include <map>
#include <utility>

namespace upl::model {

namespace {

// Images of the state strip that the image lists show.
namespace image {
constexpr int Blank = 0;
constexpr int Disabled = 2;
constexpr int UpdateNeeded = 3;
constexpr int UpToDate = 4;
constexpr int All = 5;
constexpr int Bookmark = 6;
constexpr int BookmarkNote = 7;
constexpr int BookmarkAny = 8;
}  // namespace image

// The first serial of prefix p is p * 1000000, and targetChoices passes that number to the model
// text together with the target.
constexpr quint32 kSerialsPerPrefix = 1000000;

QString text(const char *latin1)
{
    return QString::fromLatin1(latin1);
}

bool isMarkedEntry(const QString &s)
{
    // An entry is marked when it starts with "- " and ends with " -"; with three characters the
    // two markers share the middle space, so "- -" counts.
    return s.size() >= 3 && s.startsWith(QLatin1StringView("- ")) && s.endsWith(QLatin1StringView(" -"));
}

void sortForColumn(int column, std::vector<FilterChoice> &choices)
{
    // Only columns whose filter kind is Text are sorted; the others keep the order their builder
    // produced.
    if (kDeviceColumns[std::size_t(column)].filterKind != ColumnFilterKind::Text)
        return;
    // Stable, so entries with identical texts keep the order they were added in.
    std::stable_sort(choices.begin(), choices.end(),
                     [](const FilterChoice &a, const FilterChoice &b) { return filterTextLess(a.text, b.text); });
}

std::vector<FilterChoice> prefixChoices(const std::vector<qint32> &prefixes)
{
    std::vector<FilterChoice> out{{text(kFilterAllText), -1, -1}};
    // Prefixes of 0 or below get no entry; 7 reads "007*" and 123 reads "123*".
    for (const qint32 p : prefixes)
        if (p > 0)
            out.push_back({QString::asprintf("%03d*", int(p)), -1, p});
    return out;
}

// One entry per target text. Keys (target << 16 | serial prefix) of one
// target code that read the same become one entry for the whole target code;
// keys of different target codes stay apart even when their texts agree, as
// one value cannot select two target codes.
std::vector<FilterChoice> targetChoices(const std::vector<qint32> &keys)
{
    std::map<std::pair<quint32, QString>, std::vector<qint32>> byText;
    for (const qint32 key : keys) {
        // Key (3 << 16) | 18 gives target 3 and prefix 18; bits 12 to 15 are not part of the
        // prefix.
        const quint32 target = quint32(key) >> 16;
        const quint32 prefix = quint32(key) & 0xFFFu;
        byText[{target, deviceModelText(int(target), prefix * kSerialsPerPrefix)}].push_back(key);
    }
    std::vector<FilterChoice> out{{text(kFilterAllText), -1, 0}};
    for (const auto &[targetAndText, group] : byText) {
        // A single key keeps its prefix. A group of several keys keeps only its target bits and so
        // selects every prefix of that target. Example: keys (3 << 16) | 18 and (3 << 16) | 19
        // with one text give 3 << 16.
        qint32 value = group.size() == 1 ? group.front() : qint32(quint32(group.front()) & 0xFFFF0000u);
        // Only a key of target 0 and prefix 0, or a group of target 0, reaches this; 0x1000 lies
        // clear of the 12 prefix bits.
        if (value == 0)
            value = kTargetFilterNoTarget;  // 0 would filter nothing
        const QString &name = targetAndText.second;
        out.push_back({name.isEmpty() ? text(kFilterEmptyText) : name, -1, value});
    }
    return out;
}

std::vector<FilterChoice> appNameChoices(const QStringList &names)
{
    std::vector<FilterChoice> out{{text(kFilterAllText), -1, kAppNameFilterNotSet}};
    // Every named entry shares the value kAppNameFilterText, so only its text tells the entries
    // apart. Empty names collapse into one "- Empty -" entry appended after all the named ones.
    bool empty = false;
    for (const QString &name : names) {
        if (name.isEmpty())
            empty = true;
        else
            out.push_back({name, -1, kAppNameFilterText});
    }
    if (empty)
        out.push_back({text(kFilterEmptyText), -1, kAppNameFilterEmpty});
    return out;
}

std::vector<FilterChoice> appVersionChoices(const std::vector<qint32> &versions)
{
    std::vector<FilterChoice> out{{text(kFilterAllText), -1, -1}};
    bool empty = false;
    for (const qint32 v : versions) {
        // Versions below 1 collapse into one "- Empty -" entry valued 0, placed where the first of
        // them appeared; std::exchange returns the old flag, so only that first one adds it.
        if (v >= 1)
            out.push_back({deviceAppVersionText(v), -1, v});
        else if (!std::exchange(empty, true))
            out.push_back({text(kFilterEmptyText), -1, 0});
    }
    return out;
}

// Values carry the three-number marker in bit 31; the text is that of the
// low 24 bits in the marked format.
std::vector<FilterChoice> firmwareChoices(const std::vector<qint32> &versions)
{
    std::vector<FilterChoice> out{{text(kFilterAllText), -1, -1}};
    bool empty = false;
    for (const qint32 w : versions) {
        // Bit 31 chooses the format of the text, which is formed from the low 24 bits only; the
        // value keeps the whole word, marker included.
        const bool threeNumbers = (quint32(w) & kThreeNumberVersionMarker) != 0;
        const QString version = versionText(threeNumbers ? 200 : 0, quint32(w) & 0xFFFFFFu);
        // Words with an empty text share one "- Empty -" entry valued 0, as application versions
        // do.
        if (!version.isEmpty())
            out.push_back({version, -1, w});
        else if (!std::exchange(empty, true))
            out.push_back({text(kFilterEmptyText), -1, 0});
    }
    return out;
}

}  // namespace

bool filterTextLess(const QString &a, const QString &b)
{
    const bool markedA = isMarkedEntry(a);
    const bool markedB = isMarkedEntry(b);
    // Marked entries come before unmarked ones; between two entries of the same kind the text
    // decides.
    if (markedA != markedB)
        return markedA;
    const int c = QString::compare(a, b, Qt::CaseInsensitive);
    // The case-sensitive tie-break gives texts that differ only in case, such as "abc" and "ABC",
    // a fixed order.
    return c != 0 ? c < 0 : QString::compare(a, b, Qt::CaseSensitive) < 0;
}

std::vector<FilterChoice> fixedFilterChoices(int column, bool bookmarksAvailable)
{
    switch (column) {
    case device_column::Bookmark: {
        // Bookmark values: 0 not bookmarked, 1 without note, 2 with note, 3 either.
        std::vector<FilterChoice> out{{text(kFilterAllText), image::All, -1}};
        if (bookmarksAvailable) {
            out.push_back({QStringLiteral("Not bookmarked"), image::Blank, 0});
            out.push_back({QStringLiteral("Bookmarked without note"), image::Bookmark, 1});
            out.push_back({QStringLiteral("Bookmarked with note"), image::BookmarkNote, 2});
            out.push_back({QStringLiteral("Bookmarked"), image::BookmarkAny, 3});
        }
        return out;
    }
    case device_column::State:
        return {{text(kFilterAllText), image::All, -1},
                {QStringLiteral("Disabled"), image::Disabled, 2},
                {QStringLiteral("Update needed"), image::UpdateNeeded, 3},
                {QStringLiteral("Up-to-date"), image::UpToDate, 4}};
    case device_column::Status: {
        // -2 selects any error; codes 0 to 12 follow, then 30 to 39 with the prefix "Error: ", all
        // texts built with time 0.
        std::vector<FilterChoice> out{{text(kFilterAllText), -1, -1}, {text(kFilterAnyErrorText), -1, -2}};
        for (int code = 0; code <= 12; ++code)
            out.push_back({statusText(StatusVariant::Window, code, 0), -1, code});
        for (int code = 30; code <= 39; ++code)
            out.push_back({QStringLiteral("Error: ") + statusText(StatusVariant::Window, code, 0), -1, code});
        return out;
    }
    default: return {};
    }
}

std::vector<FilterChoice> distinctFilterChoices(int column, const DistinctValues &values)
{
    std::vector<FilterChoice> out;
    switch (column) {
    case device_column::Serial: out = prefixChoices(values.numbers); break;
    case device_column::Target: out = targetChoices(values.numbers); break;
    case device_column::AppName: out = appNameChoices(values.texts); break;
    case device_column::AppVersion: out = appVersionChoices(values.numbers); break;
    case device_column::System:
    case device_column::Runtime:
    case device_column::Monitor: out = firmwareChoices(values.numbers); break;
    // Columns without distinct values return here, before any sorting.
    default: return {};
    }
    sortForColumn(column, out);
    return out;
}

std::vector<FilterChoice> hubFilterChoices(const QStringList &hubNames)
{
    std::vector<FilterChoice> out{{text(kFilterAllText), -1, -1}, {text(kFilterEmptyText), -1, -2}};
    // The loop stops at the first empty name, so names after it get no entry; each value is the
    // name's index in hubNames, which sorting leaves unchanged.
    for (qsizetype i = 0; i < hubNames.size() && !hubNames[i].isEmpty(); ++i)
        out.push_back({hubNames[i], -1, qint32(i)});
    sortForColumn(device_column::Hub, out);
    return out;
}

FilterChoice allProfilesChoice()
{
    // Value 0 selects every profile.
    return {text(kFilterAllProfilesText), -1, 0};
}

FilterChoice profileFilterChoice(quint32 id, const QString &name)
{
    return {name, -1, qint32(id)};
}

std::vector<FilterChoice> profileFilterChoices(const std::vector<tdefProfile> &profiles)
{
    std::vector<FilterChoice> out{allProfilesChoice()};
    for (const tdefProfile &profile : profiles)
        out.push_back(profileFilterChoice(profile.id, profile.name));
    // The all-profiles entry stays first because its text is marked.
    sortForColumn(device_column::Profile, out);
    return out;
}

std::optional<FilterChoice> filterChoiceByText(const std::vector<FilterChoice> &choices, QStringView text)
{
    // The comparison is exact and case-sensitive; when texts repeat, the first match wins.
    for (const FilterChoice &choice : choices)
        if (choice.text == text)
            return choice;
    return std::nullopt;
}

}  // namespace upl::model
