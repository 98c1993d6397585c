/*
 * Reads and writes the saved connection values through QSettings and turns texts into bounded
 * UTF-8 for the API library. Address, key and port sit in the "Gateway" group while the password
 * and its save flag sit at the top level, so the group calls must stay paired around exactly those
 * keys.
 */
#include "model/settings.h"

namespace upl::model {

std::unique_ptr<QSettings> openSettings()
{
    return std::make_unique<QSettings>(QString::fromLatin1(kCompany), QString::fromLatin1(kAppTitle));
}

int readInt(QSettings &settings, const QString &key, int fallback)
{
    bool ok = false;
    // A missing key gives an invalid QVariant, for which toInt reports failure, so missing and
    // non-numeric values both take the fallback.
    const int value = settings.value(key).toInt(&ok);
    return ok ? value : fallback;
}

ConnectionSettings readConnectionSettings(QSettings &settings)
{
    ConnectionSettings values;
    settings.beginGroup(QStringLiteral("Gateway"));
    values.address = settings.value(QStringLiteral("Addr"), values.address).toString();
    values.key = settings.value(QStringLiteral("Key"), values.key).toString();
    bool ok = false;
    const uint port = settings.value(QStringLiteral("Port"), values.port).toUInt(&ok);
    if (ok)
        values.port = port;
    settings.endGroup();
    // Read after endGroup: "Login" is a top-level key.
    values.password = settings.value(QStringLiteral("Login"), values.password).toString();
    values.savePassword = readInt(settings, QStringLiteral("LoginSave"), 0) == 1;
    return values;
}

void writeConnectionSettings(QSettings &settings, const ConnectionSettings &values)
{
    settings.beginGroup(QStringLiteral("Gateway"));
    settings.setValue(QStringLiteral("Addr"), values.address);
    settings.setValue(QStringLiteral("Key"), values.key);
    settings.setValue(QStringLiteral("Port"), values.port);
    settings.endGroup();
    settings.setValue(QStringLiteral("LoginSave"), values.savePassword ? 1 : 0);
    // When the password is not to be kept, the empty text overwrites any password saved earlier.
    settings.setValue(QStringLiteral("Login"), values.savePassword ? values.password : QString());
    settings.sync();
}

QByteArray utf8Limited(const QString &text, qsizetype limit)
{
    QByteArray bytes = text.toUtf8();
    // limit counts bytes, not characters.
    if (bytes.size() <= limit)
        return bytes;
    qsizetype end = limit;
    // Never leave half a character behind: step back over continuation bytes.
    while (end > 0 && (quint8(bytes[end]) & 0xC0) == 0x80)
        --end;
    bytes.truncate(end);
    return bytes;
}

}  // namespace upl::model
