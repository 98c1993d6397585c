#pragma once

#include "model/device_edit_values.h"

#include <QDialog>

namespace upl::model {
class CUPLManagerDoc;
}

namespace upl::devices {

// The device editor, a modal dialog. It sends nothing itself: the device
// commands fill it, run it and send the requests for its values on OK.
//
// Create mode: opened with an empty serial list; on OK the list holds the
// serials typed (parsed and checked first; an error keeps the dialog open),
// and the profile, flags (0 or 0x10000), password and comment to create them
// with. Edit mode: opened with the serials of the devices being edited and
// their merged values (mergeEditValues); on OK the values hold the editor's
// final values, where 0, -1 and "[Various]" mean "keep each device's own".
// The size is kept in the settings section "Layout/EditUnit"; F1 opens
// help context 31000.
class CDlgEditUnitInfo : public QDialog {
    Q_OBJECT
public:
    CDlgEditUnitInfo(const model::CUPLManagerDoc &doc, QWidget *parent);
    ~CDlgEditUnitInfo() override;

    // Before exec(): the values to open with (edit mode when the serial list
    // is not empty). After exec() returned Accepted: the final values.
    void setValues(const model::DeviceEditValues &values);
    const model::DeviceEditValues &values() const { return values_; }
    bool editMode() const { return editMode_; }

private:
    const model::CUPLManagerDoc &doc_;
    model::DeviceEditValues values_;
    bool editMode_ = false;
};

}  // namespace upl::devices
