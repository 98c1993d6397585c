#include "devices/dlg_edit_unit_info.h"

#include "model/document.h"

namespace upl::devices {

CDlgEditUnitInfo::CDlgEditUnitInfo(const model::CUPLManagerDoc &doc, QWidget *parent) : QDialog(parent), doc_(doc) {}

CDlgEditUnitInfo::~CDlgEditUnitInfo() = default;

void CDlgEditUnitInfo::setValues(const model::DeviceEditValues &values)
{
    values_ = values;
    editMode_ = !values_.serials.empty();
}

}  // namespace upl::devices
