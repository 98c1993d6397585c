#pragma once

#include "model/device_import.h"

#include "uplapi.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace upl::model {
class CUPLManagerDoc;
}

namespace upl::devices {

// The import dialog "Import devices": a text file of devices (see
// model/device_import.h), the profile of lines that name none, and whether
// devices the server has already are overwritten. "Import..." reads and
// checks the whole file; when any line has an error the error list shows
// every one and nothing is imported, otherwise every device goes to the
// server in one uplUnitImport call. The devices then arrive through the
// device stream. F1 opens help context 41000.
class CDlgImportUnit : public QDialog {
    Q_OBJECT
public:
    // What hands the batch to the server: uplUnitImport.
    using ImportCall = int (*)(uint8_t overwrite, int count, const uplImportUnit *units);

    CDlgImportUnit(model::CUPLManagerDoc &doc, QWidget *parent);
    ~CDlgImportUnit() override;

    // The chosen file (empty before one is chosen), the chosen default
    // profile's id (0 while none is chosen) and the overwrite flag.
    QString filePath() const { return path_; }
    quint32 defaultProfile() const;
    bool overwrite() const;

    QLineEdit *fileEdit() const { return file_; }
    QPushButton *browseButton() const { return browse_; }
    QComboBox *profileList() const { return profiles_; }
    QCheckBox *overwriteBox() const { return overwrite_; }
    QPushButton *importButton() const { return import_; }
    QPushButton *cancelButton() const { return cancel_; }

    // Replaces uplUnitImport (for tests); null restores it.
    static void setImportCall(ImportCall call);

public slots:
    // "Import...".
    void accept() override;
    // "...": the file-open dialog.
    void browse();

private:
    std::vector<model::ImportProfile> listed_;  // as the profile list shows them
    QString path_;
    QLineEdit *file_;
    QPushButton *browse_;
    QComboBox *profiles_;
    QCheckBox *overwrite_;
    QPushButton *import_;
    QPushButton *cancel_;
};

// File, "&Import..." of the devices window: the import dialog, modal.
void runDeviceImport(model::CUPLManagerDoc &doc, QWidget *parent);

}  // namespace upl::devices
