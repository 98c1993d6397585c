#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>

#include <memory>

// The per-user settings store and the saved connection values, shared by
// the manager and the command-line client.
namespace upl::model {

inline constexpr char kCompany[] = "Veltrac";
inline constexpr char kAppTitle[] = "TARVO Deployment Server Manager";
inline constexpr char kProgramVersion[] = "6.10";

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

}  // namespace upl::model
