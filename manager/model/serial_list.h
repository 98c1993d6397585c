#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <vector>

// The serial numbers typed in the device editor's create mode: single serials
// and ranges, separated by commas. A list is checked whole before any device
// is created, so that a refused list sends nothing.
namespace upl::model {

// Serials the manager accepts.
inline constexpr quint32 kSerialMin = 10000000;
inline constexpr quint32 kSerialMax = 999999999;

// The largest fleet the manager serves: a list that would create more
// devices is refused before it is expanded.
inline constexpr quint64 kSerialListLimit = 1000000;

enum class SerialListError {
    None,
    Empty,              // nothing typed (or only commas)
    IllegalCharacters,  // an item holds something other than digits and one '-'
    OutOfRange,         // a number outside kSerialMin … kSerialMax
    TooMany,            // the list would hold more than kSerialListLimit serials
};

// What the editor shows for a refused list. Every one has a warning icon; the
// focus goes back to the serial field and the typed text stays as it was.
struct SerialListMessage {
    enum class Icon { Warning };
    QString caption;
    QString text;
    Icon icon = Icon::Warning;
};

struct SerialListResult {
    SerialListError error = SerialListError::None;
    // The serials in typed order, ranges ascending; duplicates kept (each one
    // is its own create request). Empty when error is not None.
    std::vector<quint32> serials;
    // The refused item, spaces and tabs removed (empty for Empty).
    QString item;

    bool ok() const { return error == SerialListError::None; }
};

// Parses the serial field's text. Spaces and tabs anywhere are ignored; empty
// items (",,", a leading or trailing comma) are skipped; an item is a number
// or two numbers joined by one '-' (either order; the serials from the
// smaller to the larger are taken). Numbers are ASCII decimal digits; leading
// zeros are allowed (the value counts); a part without digits reads as 0 and
// so is out of range. The first faulty item, left to right, decides the error.
SerialListResult parseSerialList(QStringView text);

// The editor's message for an error (None gives an empty message).
SerialListMessage serialListMessage(SerialListError error);

}  // namespace upl::model
