#include "devices/dlg_edit_bookmark.h"

#include "model/document.h"

namespace upl::devices {

CDlgEditBookmark::CDlgEditBookmark(model::CUPLManagerDoc &doc, qint64 preselected, QWidget *parent)
    : QDialog(parent), doc_(doc), preselected_(preselected)
{
}

CDlgEditBookmark::~CDlgEditBookmark() = default;

}  // namespace upl::devices
