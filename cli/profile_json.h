#pragma once

#include "model/document.h"

#include <QByteArray>

// A profile in JSON: what `profile show --format json` prints for each
// profile and what `profile apply` reads back.
namespace upl::cli {

// The members of the profile's JSON object, without the braces: the raw
// values of every field of the record.
QByteArray profileRawJson(const model::tdefProfile &p);

}  // namespace upl::cli
