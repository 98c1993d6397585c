// The record that profile create and edit requests send: every field in its
// place, the texts as UTF-8 cut between characters to their fields, and the
// record read back by the document as the same profile.
#include "model/profile_record.h"

#include "model/document.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QTemporaryDir>

#include <cstring>
#include <string>

namespace upl::model {
namespace {

// A copy of a field of the packed record (a reference to it could be
// misaligned).
template <typename T>
T value(T field)
{
    return field;
}

// The bytes of a whole field, terminator and padding included.
template <std::size_t N>
QByteArray fieldOf(const char (&field)[N])
{
    return QByteArray(field, qsizetype(N));
}

// `bytes` followed by zeros up to `size`.
QByteArray padded(const QByteArray &bytes, qsizetype size)
{
    return bytes + QByteArray(size - bytes.size(), '\0');
}

FirmwareSection firmware(quint32 base, const char *file)
{
    FirmwareSection s;
    s.file = QString::fromUtf8(file);
    s.flags = base + 1;
    s.target = base + 2;
    s.systemVersion = base + 3;
    s.runtimeVersion = base + 4;
    s.monitorVersion = base + 5;
    s.newerSystem = base + 6;
    s.newerRuntime = base + 7;
    s.olderSystem = base + 8;
    s.olderRuntime = base + 9;
    return s;
}

// Every field of the profile with a value of its own.
tdefProfile fullProfile()
{
    tdefProfile p;
    p.id = 77;
    p.name = QString::fromUtf8("Zürich – Ünïcødé");
    p.unitKey = QString::fromUtf8("clé");
    p.flags = 0x40003FFF;
    p.timeStart = 8 * 3600;
    p.timeStop = 16 * 3600 + 30 * 60;
    p.fileSource = QStringLiteral("Files\\config.ini");
    p.fileDest = QStringLiteral("B:");
    p.system = firmware(100, "Firmware\\T202\\SYSTEM_1_23_4.BIN");
    p.runtime = firmware(200, "Firmware\\T202\\RUNTIME_2_3_0.BIN");
    p.monitor = firmware(300, "Firmware\\T202\\MONITOR_1_1_0.BIN");
    p.appFile = QString::fromUtf8("Applications\\Kläranlage\\METER.PSX");
    p.appName = QString::fromUtf8("Mäter");
    p.appVersion = 166;
    p.appNewer = 150;
    p.appOlder = 200;
    p.appFlags = 0xF;
    p.folderSource = QStringLiteral("Sync\\Recipes");
    p.folderFlags = 0x11;
    p.folderMedia = 1;
    return p;
}

void expectFirmware(const uplProfileFirmware &b, const FirmwareSection &s, const char *which)
{
    SCOPED_TRACE(which);
    EXPECT_EQ(value(b.Flags), s.flags);
    EXPECT_EQ(value(b.Target), s.target);
    EXPECT_EQ(value(b.System), s.systemVersion);
    EXPECT_EQ(value(b.Runtime), s.runtimeVersion);
    EXPECT_EQ(value(b.Monitor), s.monitorVersion);
    EXPECT_EQ(value(b.newerSystem), s.newerSystem);
    EXPECT_EQ(value(b.newerRuntime), s.newerRuntime);
    EXPECT_EQ(value(b.olderSystem), s.olderSystem);
    EXPECT_EQ(value(b.olderRuntime), s.olderRuntime);
    EXPECT_EQ(fieldOf(b.File), padded(s.file.toUtf8(), sizeof b.File));
}

TEST(ProfileRecord, EveryFieldInItsPlace)
{
    const tdefProfile p = fullProfile();
    const uplProfile1 r = profileRecord(p);
    EXPECT_EQ(value(r.RecordSize), 1461u);
    EXPECT_EQ(value(r.ID), 77u);
    EXPECT_EQ(value(r.Flags), 0x40003FFFu);
    EXPECT_EQ(value(r.TimeStart), 28800);
    EXPECT_EQ(value(r.TimeStop), 59400);
    EXPECT_EQ(fieldOf(r.file.source), padded("Files\\config.ini", 191));
    EXPECT_EQ(fieldOf(r.file.dest), padded("B:", 61));
    expectFirmware(r.system, p.system, "system");
    expectFirmware(r.runtime, p.runtime, "runtime");
    expectFirmware(r.monitor, p.monitor, "monitor");
    EXPECT_EQ(value(r.app.Flags), 0xFu);
    EXPECT_EQ(value(r.app.newer), 150u);
    EXPECT_EQ(value(r.app.older), 200u);
    EXPECT_EQ(value(r.app.Version), 166u);
    EXPECT_EQ(fieldOf(r.app.File), padded("Applications\\Kl\xC3\xA4ranlage\\METER.PSX", 191));
    EXPECT_EQ(fieldOf(r.app.Name), padded("M\xC3\xA4ter", 16));
    EXPECT_EQ(value(r.folder.Flags), 0x11u);
    EXPECT_EQ(value(r.folder.media), 1u);
    EXPECT_EQ(fieldOf(r.folder.source), padded("Sync\\Recipes", 191));

    // A profile without window keeps -1 in both times.
    tdefProfile plain;
    const uplProfile1 none = profileRecord(plain);
    EXPECT_EQ(value(none.TimeStart), -1);
    EXPECT_EQ(value(none.TimeStop), -1);
}

// The texts go out as UTF-8, never in the 8-bit code page, and are cut to
// their field's size minus 1 bytes only between characters.
TEST(ProfileRecord, TextsAreUtf8CutBetweenCharacters)
{
    const QString a63 = QString(63, u'a');
    const QString x13 = QString(13, u'x');
    const QString grin = QString::fromUtf8("\xF0\x9F\x98\x80");  // U+1F600, a surrogate pair
    const struct {
        const char *what;
        QString name;
        QString appName;
        QString unitKey;
        QByteArray nameBytes, appNameBytes, unitKeyBytes;
    } cases[] = {
        {"accents and a dash", QString::fromUtf8("Zürich – Ünïcødé"), QString::fromUtf8("Wärme"),
         QString::fromUtf8("süß"),
         "Z\xC3\xBCrich \xE2\x80\x93 \xC3\x9Cn\xC3\xAF"
         "c\xC3\xB8"
         "d\xC3\xA9",
         "W\xC3\xA4rme", "s\xC3\xBC\xC3\x9F"},
        {"a two-byte letter that just fits", a63.left(62) + QString::fromUtf8("ü"), x13 + QString::fromUtf8("é"),
         QString(18, u'k') + QString::fromUtf8("ß"), QByteArray(62, 'a') + "\xC3\xBC", QByteArray(13, 'x') + "\xC3\xA9",
         QByteArray(18, 'k') + "\xC3\x9F"},
        {"a two-byte letter one byte too many", a63 + QString::fromUtf8("ü"), x13 + "x" + QString::fromUtf8("é"),
         QString(19, u'k') + QString::fromUtf8("ß"), QByteArray(63, 'a'), QByteArray(14, 'x'), QByteArray(19, 'k')},
        {"a surrogate pair at the end", a63.left(61) + grin, x13 + grin, QString(17, u'k') + grin, QByteArray(61, 'a'),
         QByteArray(13, 'x'), QByteArray(17, 'k')},
        {"longer than the field", QString(100, u'n'), QString(40, u'm'), QString(30, u'p'), QByteArray(64, 'n'),
         QByteArray(15, 'm'), QByteArray(20, 'p')},
        {"a NUL ends the text", QStringLiteral("ab") + QChar(u'\0') + QStringLiteral("cd"), QString(), QString(), "ab",
         "", ""},
        {"empty", QString(), QString(), QString(), "", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        tdefProfile p;
        p.name = c.name;
        p.appName = c.appName;
        p.unitKey = c.unitKey;
        const uplProfile1 r = profileRecord(p);
        EXPECT_EQ(fieldOf(r.Name), padded(c.nameBytes, 65));
        EXPECT_EQ(fieldOf(r.app.Name), padded(c.appNameBytes, 16));
        EXPECT_EQ(fieldOf(r.UnitKey), padded(c.unitKeyBytes, 21));
    }

    // Paths and the destination by the same rule: 190 and 60 bytes.
    tdefProfile p;
    p.appFile = QString(189, u'p') + QString::fromUtf8("ä");
    p.folderSource = QString(188, u'f') + QString::fromUtf8("–");  // three bytes
    p.fileDest = QString(59, u'd') + QString::fromUtf8("ø");
    const uplProfile1 r = profileRecord(p);
    EXPECT_EQ(fieldOf(r.app.File), padded(QByteArray(189, 'p'), 191));
    EXPECT_EQ(fieldOf(r.folder.source), padded(QByteArray(188, 'f'), 191));
    EXPECT_EQ(fieldOf(r.file.dest), padded(QByteArray(59, 'd'), 61));
}

// What the document makes of the record, as it does when the server echoes
// it, is the profile that was written.
TEST(ProfileRecord, TheDocumentReadsTheRecordBackAsTheSameProfile)
{
    QTemporaryDir data;
    CUPLManagerDoc doc(data.path());
    const tdefProfile written = fullProfile();
    uplProfile1 record = profileRecord(written);
    record.RecordSize = 0;  // as delivered records have it
    doc.updateProfile(record);
    tdefProfile read;
    ASSERT_EQ(doc.profileById(77, read), lookup_result::Found);
    EXPECT_EQ(read.name, QString::fromUtf8("Zürich – Ünïcødé"));
    EXPECT_EQ(read.texts[0], QString::fromUtf8("Zürich – Ünïcødé"));
    read.texts = {};
    EXPECT_EQ(read, written);
}

}  // namespace
}  // namespace upl::model
