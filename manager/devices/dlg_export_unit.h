#pragma once

#include <QDialog>
#include <QString>
#include <QtGlobal>

#include <array>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace upl::model {
class CUPLManagerDoc;
}

namespace upl::devices {

// The export dialog "Export devices": the file to write and the optional
// columns (model/device_export.h) as check boxes in the order of the line.
// "..." asks for the file; OK without a file says so and keeps the dialog
// open. F1 opens help context 42000.
class CDlgExportUnit : public QDialog {
    Q_OBJECT
public:
    CDlgExportUnit(quint32 columns, const QString &path, QWidget *parent);

    // The mask of the ticked boxes (as of the last OK) and the chosen file.
    quint32 columns() const { return columns_; }
    QString path() const { return path_; }

    QLineEdit *fileEdit() const { return file_; }
    QPushButton *browseButton() const { return browse_; }
    // The check box of a column bit; null for anything else.
    QCheckBox *columnBox(quint32 bit) const;
    QPushButton *okButton() const { return ok_; }
    QPushButton *cancelButton() const { return cancel_; }

public slots:
    void accept() override;
    // "...": the save dialog.
    void browse();

private:
    quint32 columns_;
    QString path_;
    QLineEdit *file_;
    QPushButton *browse_;
    std::array<QCheckBox *, 8> boxes_{};
    QPushButton *ok_;
    QPushButton *cancel_;
};

// File, "&Export..." of the devices window: the dialog with the choices of
// the last export ("UnitInfo/Export": "Columns", "File"); on OK the choices
// are stored, the document writes the file and a message tells the outcome.
void runDeviceExport(model::CUPLManagerDoc &doc, QWidget *parent);

}  // namespace upl::devices
