#pragma once

#include "model/records.h"

#include <uplapi.h>

#include <QByteArray>
#include <QStringView>

// The extended profile record that uplProfile1Create and uplProfile1Edit
// send, made from a profile as the editor leaves it.
namespace upl::model {

// The record of `profile`: RecordSize 1461, its id, flags, times, every
// section as the profile holds it. Every text is written in UTF-8, ended at
// an embedded NUL, cut between characters to its field size minus 1 and
// terminated; the rest of each field is zero. The document reads the texts
// back as UTF-8, so what is sent is what the profiles window shows once the
// server echoes it.
uplProfile1 profileRecord(const tdefProfile &profile);

// The bytes a record's text field gets for `text` (without the NUL).
QByteArray profileFieldBytes(QStringView text, qsizetype fieldSize);

}  // namespace upl::model
