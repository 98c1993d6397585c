/*
 * Lets the user pick an export file and a set of optional columns, then has the document write the
 * file. runDeviceExport reads the last column mask and file from the settings and builds
 * CDlgExportUnit with them. After an accepted exec() it stores the dialog's choices back and calls
 * exportDevices under a wait cursor. The check boxes are built in the order of
 * model::kExportColumns, so boxes_[i] belongs to kExportColumns[i]; accept() folds the ticked
 * boxes back into columns_ before it checks the file.
 */
#include "devices/dlg_export_unit.h"

#include "model/device_export.h"
#include "model/document.h"
#include "shell/help.h"
#include "shell/prompts.h"
#include "shell/settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace upl::devices {

namespace {

constexpr char kSection[] = "UnitInfo/Export";
constexpr char kTitle[] = "Export devices";
constexpr char kFilter[] = "Text files (*.txt);;All files (*.*)";

// Builds a settings key under the section; for example key("File") gives "UnitInfo/Export/File".
QString key(const char *name)
{
    return QString::fromLatin1(kSection) + QLatin1Char('/') + QLatin1StringView(name);
}

}  // namespace

CDlgExportUnit::CDlgExportUnit(quint32 columns, const QString &path, QWidget *parent)
    : QDialog(parent),
      columns_(columns),
      path_(path),
      file_(new QLineEdit),
      browse_(new QPushButton(QStringLiteral("..."))),
      ok_(new QPushButton(QStringLiteral("OK"))),
      cancel_(new QPushButton(QStringLiteral("Cancel")))
{
    setWindowTitle(QString::fromLatin1(kTitle));
    setModal(true);
    // Pixel sizes are written for 96 dpi and scaled to the logical dpi, so at 144 dpi a width of
    // 280 becomes 420.
    const int dpi = logicalDpiY();
    const auto scaled = [dpi](int pixels) { return pixels * dpi / 96; };

    // The field is read-only, so the path changes only through browse() and path_ and the shown
    // text stay in step; the field shows native separators while path_ keeps Qt's.
    file_->setReadOnly(true);
    file_->setText(QDir::toNativeSeparators(path_));
    file_->setMinimumWidth(scaled(280));
    browse_->setFixedWidth(scaled(30));
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(new QLabel(QStringLiteral("File:")));
    fileRow->addWidget(file_, 1);
    fileRow->addWidget(browse_);

    auto *group = new QGroupBox(QStringLiteral("Columns"));
    auto *grid = new QGridLayout(group);
    // Boxes fill the first grid column top to bottom, then the second, and an odd count rounds up:
    // with 7 columns perColumn is 4, so box 5 lands at row 1, column 1.
    const int perColumn = int(model::kExportColumns.size() + 1) / 2;
    for (std::size_t i = 0; i < model::kExportColumns.size(); ++i) {
        const model::ExportColumn &column = model::kExportColumns[i];
        boxes_[i] = new QCheckBox(QString::fromLatin1(column.label));
        // A box is ticked when its bit is in the mask passed in; bits that belong to no column are
        // dropped at the next OK, because accept() rebuilds the mask from zero.
        boxes_[i]->setChecked((columns_ & column.bit) != 0);
        grid->addWidget(boxes_[i], int(i) % perColumn, int(i) / perColumn);
    }

    ok_->setDefault(true);
    auto *buttons = new QDialogButtonBox;
    buttons->addButton(ok_, QDialogButtonBox::AcceptRole);
    buttons->addButton(cancel_, QDialogButtonBox::RejectRole);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fileRow);
    layout->addWidget(group);
    layout->addWidget(buttons);

    connect(browse_, &QPushButton::clicked, this, &CDlgExportUnit::browse);
    connect(buttons, &QDialogButtonBox::accepted, this, &CDlgExportUnit::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CDlgExportUnit::reject);
    shell::enableHelpKey(this, shell::help::kExport);
}

// A linear search over the column table; a mask of two bits, or a bit no column has, matches
// nothing and gives null.
QCheckBox *CDlgExportUnit::columnBox(quint32 bit) const
{
    for (std::size_t i = 0; i < model::kExportColumns.size(); ++i) {
        if (model::kExportColumns[i].bit == bit)
            return boxes_[i];
    }
    return nullptr;
}

void CDlgExportUnit::browse()
{
    // The dialog starts at the current path (the last export's file).
    const QString chosen = shell::askSaveFileName(this, QString::fromLatin1(kFilter), QStringLiteral("txt"), path_);
    // An empty answer leaves the previous path and the field untouched.
    if (chosen.isEmpty())
        return;
    // A relative answer is resolved against the current directory and cleaned, so after a choice
    // path_ holds an absolute path.
    path_ = QDir::cleanPath(QDir::current().absoluteFilePath(chosen));
    file_->setText(QDir::toNativeSeparators(path_));
}

void CDlgExportUnit::accept()
{
    // The mask is rebuilt before the file check, so columns() follows the boxes even when OK is
    // refused for want of a file.
    columns_ = 0;
    for (std::size_t i = 0; i < model::kExportColumns.size(); ++i) {
        if (boxes_[i]->isChecked())
            columns_ |= model::kExportColumns[i].bit;
    }
    // Only an empty path is refused; whether the file can be written is left to the export itself.
    if (path_.isEmpty()) {
        shell::prompts().tell(this, QStringLiteral("File"), QStringLiteral("Please select an export file"),
                              QMessageBox::Warning);
        browse_->setFocus();
        return;
    }
    QDialog::accept();
}

void runDeviceExport(model::CUPLManagerDoc &doc, QWidget *parent)
{
    quint32 columns = 0;
    QString path;
    {
        // Each settings object lives only in its block, so it goes out of scope before the modal
        // dialog runs and is opened again afterwards.
        const auto settings = shell::openSettings();
        bool ok = false;
        // A stored value that isn't a number fails toUInt's ok flag and gives an empty mask; a
        // missing value gives 0 through the default.
        const uint stored = settings->value(key("Columns"), 0).toUInt(&ok);
        columns = ok ? quint32(stored) : 0;
        path = settings->value(key("File")).toString();
    }
    CDlgExportUnit dialog(columns, path, parent);
    if (dialog.exec() != QDialog::Accepted)
        return;
    {
        const auto settings = shell::openSettings();
        // The choices are stored before the export runs, so they are kept even when the export
        // fails.
        settings->setValue(key("Columns"), dialog.columns());
        settings->setValue(key("File"), dialog.path());
    }

    // exportDevices returns its outcome directly, so the wait cursor covers the whole write and is
    // restored before the message box shows.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int result = doc.exportDevices(dialog.path(), dialog.columns());
    QApplication::restoreOverrideCursor();
    // Every result other than export_result::Done gets the same error text, and both outcomes use
    // the Information icon.
    shell::prompts().tell(parent, QString::fromLatin1(kTitle),
                          result == model::export_result::Done
                              ? QStringLiteral("Export of device information completed")
                              : QStringLiteral("An error was encountered during export"),
                          QMessageBox::Information);
}

}  // namespace upl::devices
