#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>

#include <memory>

namespace upl::shell {

inline constexpr char kCompany[] = "Veltrac";
inline constexpr char kAppTitle[] = "TARVO Deployment Server Manager";
inline constexpr char kProgramVersion[] = "6.10";
inline constexpr char kExitQuestion[] = "Are you sure you wish to exit?";

// The per-user settings store: company "Veltrac", then the program title.
// Sections are groups; the empty section is the top level.
std::unique_ptr<QSettings> openSettings();

// The four values the manager logs on with, and whether the password is kept.
struct ConnectionSettings {
    QString address = QStringLiteral("localhost");
    QString key = QStringLiteral("5E17C0A9");
    quint32 port = 5001;
    QString password = QStringLiteral("QZX");
    bool savePassword = false;
};

// Reads the connection values; missing or unreadable values take their
// defaults, and only a stored "LoginSave" of 1 counts as set.
ConnectionSettings readConnectionSettings(QSettings &settings);

// Writes what the login dialog accepted, in this order: "Gateway"/"Addr",
// "Gateway"/"Key", "Gateway"/"Port", "LoginSave", then "Login" (the password
// when it is to be saved, else the empty text).
void writeConnectionSettings(QSettings &settings, const ConnectionSettings &values);

// An integer of the top level, or `fallback` when missing or not a number.
int readInt(QSettings &settings, const QString &key, int fallback);

// UTF-8 form of a text for the API library, at most `limit` bytes, cut
// before a character that would not fit whole.
QByteArray utf8Limited(const QString &text, qsizetype limit = 4000);

// Whether the command line asks for full crash dumps: "/dump" in any letter
// case anywhere in its arguments, also inside a longer word. The first entry
// is the program's path and is not looked at.
bool wantsFullDump(const QStringList &arguments);

}  // namespace upl::shell
