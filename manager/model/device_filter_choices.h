#pragma once

#include "model/device_list.h"
#include "model/records.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QtGlobal>

#include <optional>
#include <vector>

// The entries of the devices list's filter drop-downs: what each column
// offers, with the filter value every entry stands for. The header shows
// them; a script finds a column's value by an entry's text.
namespace upl::model {

struct FilterChoice {
    QString text;
    int image = -1;    // index in the state image strip; -1 for text lists
    qint32 value = 0;  // the filter value handed to the document

    bool operator==(const FilterChoice &) const = default;
};

// Texts of the entries that are not values of a device.
inline constexpr char kFilterAllText[] = "- All -";
inline constexpr char kFilterEmptyText[] = "- Empty -";
inline constexpr char kFilterAnyErrorText[] = "- Any Error -";
inline constexpr char kFilterAllProfilesText[] = "- All Profiles -";

// Target filter value for the devices without target (target 0) of every
// serial prefix: target 0 in the high bits, no prefix, and a bit that keeps
// it apart from 0, the value that filters nothing.
inline constexpr qint32 kTargetFilterNoTarget = 0x1000;

// Order of the sorted text lists: entries marked "- … -" first, then by text
// without regard to letter case.
bool filterTextLess(const QString &a, const QString &b);

// The lists built once at window start: the bookmark list (column 0; only
// "- All -" while the bookmarks store is unavailable), the state list (1) and
// the status list (10). Empty for every other column.
std::vector<FilterChoice> fixedFilterChoices(int column, bool bookmarksAvailable);

// The lists built from the document's distinct values of columns 2, 3, 5, 6,
// 7, 8 and 9, in the order the list shows them. Empty for other columns.
std::vector<FilterChoice> distinctFilterChoices(int column, const DistinctValues &values);

// The hub list: "- All -", "- Empty -" and the hub names up to the first
// empty one, valued by their index; sorted by text.
std::vector<FilterChoice> hubFilterChoices(const QStringList &hubNames);

// The profile list: "- All Profiles -" and one entry per profile, sorted.
FilterChoice allProfilesChoice();
FilterChoice profileFilterChoice(quint32 id, const QString &name);
std::vector<FilterChoice> profileFilterChoices(const std::vector<tdefProfile> &profiles);

// The entry whose text equals `text` exactly; none when there is none.
std::optional<FilterChoice> filterChoiceByText(const std::vector<FilterChoice> &choices, QStringView text);

}  // namespace upl::model
