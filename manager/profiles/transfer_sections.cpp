#include "profiles/transfer_sections.h"

#include <QTreeWidget>
#include <QVBoxLayout>

namespace upl::profiles {

struct CTransferSections::Ui {
    QTreeWidget *list = nullptr;
};

CTransferSections::CTransferSections(model::ProfileEditorState &state, QWidget *parent)
    : QWidget(parent), state_(state), ui_(new Ui)
{
    auto *layout = new QVBoxLayout(this);
    ui_->list = new QTreeWidget(this);
    layout->addWidget(ui_->list);
}

CTransferSections::~CTransferSections() { delete ui_; }

void CTransferSections::setFileBrowser(FileBrowser browser) { browser_ = std::move(browser); }
void CTransferSections::reload() {}
int CTransferSections::helpContext() const { return 21000; }
void CTransferSections::showKind(int) {}
QWidget *CTransferSections::appVersionInput() const { return nullptr; }
QWidget *CTransferSections::appNameInput() const { return nullptr; }
QWidget *CTransferSections::limitInput(model::LimitInputId) const { return nullptr; }
void CTransferSections::applyRestored() {}
QTreeWidget *CTransferSections::transferList() const { return ui_->list; }

}  // namespace upl::profiles
