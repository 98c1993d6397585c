// The export dialog run as the devices window runs it: the choices of the
// last export offered and kept, the file chosen through the save dialog, the
// refusal without a file, and the messages after success and failure.
#include "devices/dlg_export_unit.h"

#include "model/device_export.h"
#include "model/document.h"
#include "model/tests/model_test_support.h"
#include "shell/help.h"
#include "shell/settings.h"

#include "shell_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace upl::devices {
namespace {

using shell::test::FakePrompts;
using shell::test::waitUntil;

// Unlike the editor test's recorder, this one does not install itself; the F1 test sets and clears
// it.
class HelpRecorder : public shell::HelpViewer {
public:
    void showHelp(QWidget *, int context) override { contexts.push_back(context); }
    std::vector<int> contexts;
};

class ExportDialogTest : public testing::Test {
protected:
    ExportDialogTest()
    {
        // Settings are cleared before the document is built and again in the destructor, so stored
        // export choices never pass from one test to the next.
        shell::test::clearSettings();
        doc = std::make_unique<model::CUPLManagerDoc>(home.path());
        // The profile name holds a comma, so the export has to quote it.
        const uplProfile1 profile = model::test::makeProfile(7, "Field units, north");
        doc->updateProfile(profile);
        doc->updateDevice(model::test::makeUnit(
            {.serial = 123456789, .profile = 7, .appName = "Meter", .status = 5, .comment = "Mast 4"}));
    }
    ~ExportDialogTest() override { shell::test::clearSettings(); }

    void store(quint32 columns, const QString &file)
    {
        // Writes the two keys the dialog is expected to offer as the last export's choices.
        const auto settings = shell::openSettings();
        settings->setValue(QStringLiteral("UnitInfo/Export/Columns"), columns);
        settings->setValue(QStringLiteral("UnitInfo/Export/File"), file);
    }
    quint32 storedColumns() const
    {
        // 999 as default tells a missing key apart from a stored empty column set of 0.
        return shell::openSettings()->value(QStringLiteral("UnitInfo/Export/Columns"), 999).toUInt();
    }
    QString storedFile() const { return shell::openSettings()->value(QStringLiteral("UnitInfo/Export/File")).toString(); }

    // Runs the export as the devices window does, with `act` done to the
    // dialog once it shows.
    void run(const std::function<void(CDlgExportUnit *)> &act)
    {
        // acted proves the dialog appeared; without it a run whose dialog never showed would pass
        // unnoticed.
        bool acted = false;
        // The zero timer fires inside the event loop runDeviceExport starts for its dialog, when
        // that dialog is the active modal widget.
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<CDlgExportUnit *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            acted = true;
            act(dialog);
            // A check that failed halfway leaves no dialog waiting for ever.
            if (dialog->isVisible())
                dialog->reject();
        });
        runDeviceExport(*doc, nullptr);
        EXPECT_TRUE(acted);
    }

    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        // A missing file reads as "<missing>", so the comparison shows that instead of an empty
        // array.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // home is declared before doc, which the constructor builds on its path.
    QTemporaryDir home;
    QTemporaryDir out;
    std::unique_ptr<model::CUPLManagerDoc> doc;
    FakePrompts prompts;
};

TEST_F(ExportDialogTest, OffersTheLastChoicesAndKeepsTheNewOnes)
{
    const QString path = out.filePath(QStringLiteral("devices.txt"));
    // Status and Comment are stored, so those two boxes come ticked and the path fills the
    // read-only field.
    store(model::export_column::Status | model::export_column::Comment, path);
    run([&](CDlgExportUnit *d) {
        EXPECT_EQ(d->windowTitle(), "Export devices");
        EXPECT_TRUE(d->fileEdit()->isReadOnly());
        EXPECT_EQ(d->fileEdit()->text(), path);
        QStringList ticked;
        for (const model::ExportColumn &column : model::kExportColumns) {
            QCheckBox *box = d->columnBox(column.bit);
            EXPECT_EQ(box->text(), QString::fromLatin1(column.label));
            if (box->isChecked())
                ticked << box->text();
        }
        EXPECT_EQ(ticked, QStringList({"Status", "Comment"}));
        shell::test::screenshot(d, "export-dialog");
        // Profile added and Comment removed: the new set Profile | Status is what gets stored.
        d->columnBox(model::export_column::Profile)->setChecked(true);
        d->columnBox(model::export_column::Comment)->setChecked(false);
        QTest::mouseClick(d->okButton(), Qt::LeftButton);
    });
    EXPECT_EQ(storedColumns(), model::export_column::Profile | model::export_column::Status);
    EXPECT_EQ(storedFile(), path);
    // The line holds the serial, then the profile name and status text in quotes, ended by CRLF;
    // the comma in the name stays inside its quotes.
    EXPECT_EQ(readAll(path), QByteArray("123456789,\"Field units, north\",\"Transfer pending\"\r\n"));
    EXPECT_EQ(prompts.messages, QStringList{"Export devices|Export of device information completed"});
    EXPECT_EQ(prompts.messageIcons, QList<QMessageBox::Icon>{QMessageBox::Information});
}

TEST_F(ExportDialogTest, OkWithoutAFileAsksForOneAndTheSaveDialogGivesIt)
{
    const QString path = out.filePath(QStringLiteral("chosen.txt"));
    // Queued answer for the first save dialog.
    prompts.savePaths.push_back(path);
    run([&](CDlgExportUnit *d) {
        EXPECT_TRUE(d->fileEdit()->text().isEmpty());
        for (const model::ExportColumn &column : model::kExportColumns)
            EXPECT_FALSE(d->columnBox(column.bit)->isChecked()) << column.label;
        // With no file, OK warns and moves focus to the browse button.
        QTest::mouseClick(d->okButton(), Qt::LeftButton);
        EXPECT_EQ(prompts.messages, QStringList{"File|Please select an export file"});
        EXPECT_EQ(prompts.messageIcons, QList<QMessageBox::Icon>{QMessageBox::Warning});
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(d->focusWidget(), d->browseButton());

        QTest::mouseClick(d->browseButton(), Qt::LeftButton);
        EXPECT_EQ(prompts.saveFilters, QStringList{"Text files (*.txt);;All files (*.*)|txt"});
        // The file does not exist yet: the save dialog's question came.
        EXPECT_EQ(prompts.questions.size(), 1);
        EXPECT_EQ(d->path(), path);
        EXPECT_EQ(d->fileEdit()->text(), path);
        // The next save dialog starts at the chosen file; cancelling it
        // keeps the choice.
        QTest::mouseClick(d->browseButton(), Qt::LeftButton);
        // The first save dialog starts with no path, the second at the file chosen through the
        // first.
        EXPECT_EQ(prompts.saveStartPaths, QStringList({QString(), path}));
        EXPECT_EQ(d->path(), path);
        QTest::mouseClick(d->okButton(), Qt::LeftButton);
    });
    EXPECT_EQ(storedColumns(), 0u);
    EXPECT_EQ(storedFile(), path);
    // With no column ticked, only the serial is written.
    EXPECT_EQ(readAll(path), QByteArray("123456789\r\n"));
    EXPECT_EQ(prompts.messages.back(), "Export devices|Export of device information completed");
}

TEST_F(ExportDialogTest, FailureIsReportedAndTheChoicesAreKept)
{
    const QString path = out.filePath(QStringLiteral("gone/devices.txt"));
    // The folder "gone" does not exist, so writing the file fails.
    store(model::export_column::All, path);
    run([](CDlgExportUnit *d) { QTest::mouseClick(d->okButton(), Qt::LeftButton); });
    EXPECT_EQ(prompts.messages, QStringList{"Export devices|An error was encountered during export"});
    // The failure message carries the Information icon, the same as success.
    EXPECT_EQ(prompts.messageIcons, QList<QMessageBox::Icon>{QMessageBox::Information});
    EXPECT_EQ(storedColumns(), model::export_column::All);
    EXPECT_EQ(storedFile(), path);
    // The failed export creates no missing folder.
    EXPECT_FALSE(QFile::exists(out.filePath(QStringLiteral("gone"))));
}

TEST_F(ExportDialogTest, CancelWritesNothing)
{
    const QString path = out.filePath(QStringLiteral("devices.txt"));
    store(model::export_column::Hub, path);
    run([](CDlgExportUnit *d) {
        d->columnBox(model::export_column::Profile)->setChecked(true);
        QTest::mouseClick(d->cancelButton(), Qt::LeftButton);
    });
    // Cancel stores nothing: the stored Hub set survives the ticked Profile box, and no file is
    // written.
    EXPECT_EQ(storedColumns(), model::export_column::Hub);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST_F(ExportDialogTest, F1OpensTheExportHelp)
{
    HelpRecorder help;
    shell::setHelpViewer(&help);
    // Built directly with no columns and an empty path, outside runDeviceExport.
    CDlgExportUnit dialog(0, {}, nullptr);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    // The key goes to the focused window, so the test waits up to 5000 ms for the dialog to take
    // focus.
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == dialog.windowHandle(); }, 5000));
    QTest::keyClick(&dialog, Qt::Key_F1);
    shell::setHelpViewer(nullptr);
    EXPECT_EQ(help.contexts, std::vector<int>{shell::help::kExport});
}

}  // namespace
}  // namespace upl::devices
