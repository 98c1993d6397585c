// Start-up pieces that need no window: the command line, the settings and
// the texts of the status bar and the About box.
#include "shell/dlg_status.h"
#include "shell/main_frame.h"
#include "shell/settings.h"

#include "shell_test_support.h"

#include <gtest/gtest.h>

namespace upl::shell {
namespace {

// Matching runs on the arguments after the first, joined by spaces and lowercased: "a/dumping"
// matches, while the split pieces "/dum" and "p" join to "/dum p" and do not. An empty list has
// nothing after the first entry and gives false.
TEST(CommandLine, DumpSwitchAnywhereInAnyCase)
{
    const struct {
        QStringList arguments;
        bool fullDump;
    } rows[] = {
        {{"uplManager"}, false},
        {{"uplManager", "/dump"}, true},
        {{"uplManager", "/DuMp"}, true},
        {{"uplManager", "-x", "a/dumping"}, true},  // inside a longer word
        {{"/usr/bin/uplManager/dump"}, false},      // never in the program's own path
        {{"/opt/dump/uplManager"}, false},
        {{"/opt/dump/uplManager", "/dump"}, true},
        {{}, false},
        {{"uplManager", "/dum", "p"}, false},
        {{"uplManager", "dump"}, false},
    };
    for (const auto &row : rows) {
        // SCOPED_TRACE labels any failure with the row's arguments, so the failing row can be
        // found.
        SCOPED_TRACE(row.arguments.join(' ').toStdString());
        EXPECT_EQ(wantsFullDump(row.arguments), row.fullDump);
    }
}

TEST(Settings, EmptyStoreGivesDefaults)
{
    // The store is cleared first, so values left by earlier tests cannot hide the defaults.
    test::clearSettings();
    auto settings = openSettings();
    const ConnectionSettings values = readConnectionSettings(*settings);
    EXPECT_EQ(values.address, "localhost");
    EXPECT_EQ(values.port, 5001u);
    EXPECT_EQ(values.key, "5E17C0A9");
    EXPECT_EQ(values.password, "QZX");
    EXPECT_FALSE(values.savePassword);
    EXPECT_EQ(settings->organizationName(), "Veltrac");
    EXPECT_EQ(settings->applicationName(), "TARVO Deployment Server Manager");
}

TEST(Settings, OnlyLoginSaveOneCountsAsSet)
{
    const struct {
        QVariant stored;
        bool set;
    } rows[] = {{0, false}, {1, true}, {2, false}, {-1, false}, {QStringLiteral("yes"), false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.stored.toString().toStdString());
        // Each row starts from an empty store, so a value from the previous row cannot carry over.
        test::clearSettings();
        auto settings = openSettings();
        settings->setValue(QStringLiteral("LoginSave"), row.stored);
        EXPECT_EQ(readConnectionSettings(*settings).savePassword, row.set);
    }
}

TEST(Settings, LoginWritesPasswordOnlyWhenKept)
{
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "not kept");
        test::clearSettings();
        auto settings = openSettings();
        ConnectionSettings values;
        values.address = QStringLiteral("hub.example");
        values.key = QStringLiteral("ABCDEF01");
        values.port = 6002;
        values.password = QStringLiteral("secret");
        values.savePassword = keep;
        writeConnectionSettings(*settings, values);

        // A freshly opened store reads back what reached storage, not the values held by the
        // writing object.
        auto reread = openSettings();
        EXPECT_EQ(reread->value("Gateway/Addr").toString(), "hub.example");
        EXPECT_EQ(reread->value("Gateway/Key").toString(), "ABCDEF01");
        EXPECT_EQ(reread->value("Gateway/Port").toInt(), 6002);
        EXPECT_EQ(reread->value("LoginSave").toInt(), keep ? 1 : 0);
        // The Login key is written in both cases; when the password is not kept its value is
        // empty, so an earlier saved password does not stay in the store.
        EXPECT_TRUE(reread->contains("Login"));
        EXPECT_EQ(reread->value("Login").toString(), keep ? "secret" : "");
    }
}

TEST(Settings, Utf8ConversionCutsWholeCharactersAt4000Bytes)
{
    // ü and ß take two bytes each in UTF-8.
    EXPECT_EQ(utf8Limited(QStringLiteral("Grüße")), QByteArray("Gr\xc3\xbc\xc3\x9f" "e"));
    // 3999 ASCII bytes and a two-byte letter: the letter does not fit whole.
    const QByteArray cut = utf8Limited(QString(3999, 'a') + QStringLiteral("ü"));
    // 3999 + 2 = 4001 bytes is over the 4000-byte limit, so the ü is dropped whole and 3999 bytes
    // remain.
    EXPECT_EQ(cut.size(), 3999);
    const QByteArray exact = utf8Limited(QString(3998, 'a') + QStringLiteral("ü"));
    // 3998 + 2 = 4000 fits exactly, so the ü is kept.
    EXPECT_EQ(exact.size(), 4000);
    // Each € takes three bytes: 1333 × 3 = 3999, and a 1334th would need 4002.
    EXPECT_EQ(utf8Limited(QString(2500, QChar(0x20AC))).size(), 3999);  // 1333 three-byte signs
}

// Only status 15 uses the version: 1205 becomes "12.05", the minor part always two digits.
// Versions below 300 give a different server name, and unlisted statuses such as 10 and 114 fall
// back to "Unknown".
TEST(Texts, ConnectionStatus)
{
    const struct {
        int status;
        int version;
        const char *text;
    } rows[] = {
        {0, 0, "Not connected"},
        {1, 0, "Connecting to Communication Hub..."},
        {2, 0, "Connected to Communication Hub"},
        {3, 0, "Connecting to UPL..."},
        {4, 0, "Connected to UPL"},
        {12, 0, "UPL not found!"},
        {13, 0, "Wait.. Another client is already connected to UPL."},
        {14, 0, "Incorrect UPL login password!"},
        {15, 299, "VKS server 2.99 is not supported!"},
        {15, 300, "UPL server 3.00 is not supported!"},
        {15, 310, "UPL server 3.10 is not supported!"},
        {15, 1205, "UPL server 12.05 is not supported!"},
        {10, 0, "Unknown"},
        {114, 0, "Unknown"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.status);
        EXPECT_EQ(connectionStatusText(row.status, row.version), row.text);
    }
}

TEST(Texts, AboutServerVersion)
{
    // -1 means no version known; 5 becomes "0.05", with the minor part zero-padded to two digits.
    EXPECT_EQ(serverVersionText(-1), "unknown");
    EXPECT_EQ(serverVersionText(310), "3.10");
    EXPECT_EQ(serverVersionText(5), "0.05");
}

}  // namespace
}  // namespace upl::shell
