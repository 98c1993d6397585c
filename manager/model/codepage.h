#pragma once

#include <QByteArrayView>
#include <QString>

namespace upl::model {

// The manager's 8-bit code page is Windows-1252: Latin-1 except for the
// 32 bytes 0x80-0x9F, which carry the euro sign, typographic quotes, dashes
// and a few letters. Used where older files hold 8-bit text instead of UTF-8.
QString fromWindows1252(QByteArrayView bytes);

}  // namespace upl::model
