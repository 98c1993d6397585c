#pragma once

#include "model/settings.h"

#include <QStringList>

namespace upl::shell {

// The settings store and the connection values live in the model, which the
// command-line client shares.
using model::ConnectionSettings;
using model::kAppTitle;
using model::kCompany;
using model::kProgramVersion;
using model::openSettings;
using model::readConnectionSettings;
using model::readInt;
using model::utf8Limited;
using model::writeConnectionSettings;

inline constexpr char kExitQuestion[] = "Are you sure you wish to exit?";

// Whether the command line asks for full crash dumps: "/dump" in any letter
// case anywhere in its arguments, also inside a longer word. The first entry
// is the program's path and is not looked at.
bool wantsFullDump(const QStringList &arguments);

}  // namespace upl::shell
