/*
 * Runs the device import. The user picks a text file, a default profile and the overwrite flag.
 * accept() then reads the file and checks every line through model::DeviceImportFile. It either
 * lists the errors in CDlgShowError or hands all devices to the server in one call. The profile
 * list is built once in the constructor, and listed_ keeps the order the combo box shows, so a
 * combo index and listed_ line up. The call used for the batch sits in a file-level pointer that
 * every dialog shares and that tests swap through setImportCall.
 */
#include "devices/dlg_import_unit.h"

#include "devices/dlg_show_error.h"

#include "model/document.h"
#include "shell/help.h"
#include "shell/prompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <new>

namespace upl::devices {

namespace {

// Shared by every instance; it starts as uplUnitImport and changes only through setImportCall.
CDlgImportUnit::ImportCall importCall = &uplUnitImport;

}  // namespace

CDlgImportUnit::CDlgImportUnit(model::CUPLManagerDoc &doc, QWidget *parent)
    : QDialog(parent),
      listed_(model::importProfileList(doc.allProfiles())),
      file_(new QLineEdit),
      browse_(new QPushButton(QStringLiteral("..."))),
      profiles_(new QComboBox),
      overwrite_(new QCheckBox(QStringLiteral("Overwrite existing device"))),
      import_(new QPushButton(QStringLiteral("Import..."))),
      cancel_(new QPushButton(QStringLiteral("Cancel")))
{
    setWindowTitle(QStringLiteral("Import devices"));
    shell::enableHelpKey(this, shell::help::kImport);

    file_->setReadOnly(true);
    // Not auto-default, so Enter in the dialog goes to "Import..." rather than to the browse
    // button.
    browse_->setAutoDefault(false);
    // The button is held to three times the width of four dots, and the file field in the
    // stretched column takes the rest of the row.
    browse_->setMaximumWidth(browse_->fontMetrics().horizontalAdvance(QStringLiteral("....")) * 3);
    connect(browse_, &QPushButton::clicked, this, &CDlgImportUnit::browse);

    profiles_->setEditable(false);
    // Each item carries the profile id as its data, and defaultProfile() reads it back.
    for (const model::ImportProfile &profile : listed_)
        profiles_->addItem(profile.name, profile.id);
    // No profile is chosen at first, and accept() will not go on until one is.
    profiles_->setCurrentIndex(-1);
    profiles_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    profiles_->setMinimumContentsLength(24);

    auto *fields = new QGridLayout;
    fields->addWidget(new QLabel(QStringLiteral("File:")), 0, 0);
    fields->addWidget(file_, 0, 1);
    fields->addWidget(browse_, 0, 2);
    fields->addWidget(new QLabel(QStringLiteral("Default Profile:")), 1, 0);
    fields->addWidget(profiles_, 1, 1, 1, 2);
    fields->addWidget(overwrite_, 2, 1, 1, 2);
    fields->setColumnStretch(1, 1);

    auto *buttons = new QDialogButtonBox;
    import_->setDefault(true);
    buttons->addButton(import_, QDialogButtonBox::AcceptRole);
    buttons->addButton(cancel_, QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &CDlgImportUnit::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addStretch();
    layout->addWidget(buttons);
}

CDlgImportUnit::~CDlgImportUnit() = default;

quint32 CDlgImportUnit::defaultProfile() const
{
    // Index -1 means nothing is chosen and gives 0.
    return profiles_->currentIndex() < 0 ? 0 : profiles_->currentData().toUInt();
}

bool CDlgImportUnit::overwrite() const
{
    return overwrite_->isChecked();
}

void CDlgImportUnit::setImportCall(ImportCall call)
{
    // A null call puts uplUnitImport back, so the pointer is never null when accept() calls it.
    importCall = call ? call : &uplUnitImport;
}

void CDlgImportUnit::browse()
{
    const QString path = shell::prompts().openFileName(this, QStringLiteral("Text files (*.TXT *.txt);;All files (*)"),
                                                       QStringLiteral("txt"));
    if (path.isEmpty())
        return;
    // Stored as an absolute path, so a later change of the current directory does not change which
    // file is read.
    path_ = QFileInfo(path).absoluteFilePath();
    file_->setText(QDir::toNativeSeparators(path_));
}

void CDlgImportUnit::accept()
{
    shell::Prompts &prompts = shell::prompts();
    // The profile is checked before the file, so when both are missing only the profile warning
    // shows.
    if (profiles_->currentIndex() < 0) {
        prompts.tell(this, QStringLiteral("Device profile"), QStringLiteral("Please select a profile"),
                     QMessageBox::Warning);
        profiles_->setFocus();
        return;
    }
    const quint32 defaultId = defaultProfile();
    if (path_.isEmpty()) {
        prompts.tell(this, QStringLiteral("File"), QStringLiteral("Please select an import file"),
                     QMessageBox::Warning);
        browse_->setFocus();
        return;
    }
    const uint8_t overwriting = overwrite() ? 1 : 0;

    const QString title = QStringLiteral("Import devices");
    // A read failure is reported and the dialog closes as accepted without importing; unlike the
    // empty-field checks, it does not return the user to the dialog.
    model::ImportFileBytes read = model::readImportFile(path_);
    if (!read.failure.isEmpty()) {
        prompts.tell(this, title, read.failure, QMessageBox::Critical);
        QDialog::accept();
        return;
    }
    QByteArray bytes = std::move(read.bytes);

    // A std::bad_alloc thrown by the check or by the error dialog also lands in the handler below,
    // skipping accept().
    try {
        const model::ImportCheckResult result = model::DeviceImportFile(listed_, defaultId).check(bytes);
        // The file bytes are released as soon as the check has run, before the error list shows or
        // the batch is sent.
        bytes = QByteArray();
        // Errors win: with any faulty line nothing is sent, not even the good lines, and a file
        // with neither errors nor devices sends nothing and just closes.
        if (!result.errors.empty()) {
            CDlgShowError errors(this, model::importErrorsTitle(), result.errorMessages());
            errors.exec();
        } else if (!result.devices.empty()) {
            // The result is not shown: the devices arrive through the device stream.
            (void)importCall(overwriting, int(result.devices.size()), result.devices.data());
        }
    } catch (const std::bad_alloc &) {
        // No memory for the batch: nothing is sent and the dialog stays open.
        return;
    }
    // Reached after the error list is closed or the batch is handed over; both end the dialog as
    // accepted.
    QDialog::accept();
}

void runDeviceImport(model::CUPLManagerDoc &doc, QWidget *parent)
{
    // accept() does the whole import itself, so the result of exec() is not needed here.
    CDlgImportUnit dialog(doc, parent);
    dialog.exec();
}

}  // namespace upl::devices
