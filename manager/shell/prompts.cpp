#include "shell/prompts.h"

#include <QFileDialog>

namespace upl::shell {
namespace {

class DialogPrompts final : public Prompts {
public:
    bool askYesNo(QWidget *parent, const QString &title, const QString &text) override
    {
        return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
               QMessageBox::Yes;
    }

    void tell(QWidget *parent, const QString &title, const QString &text, QMessageBox::Icon icon) override
    {
        QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
        box.exec();
    }

    QString saveFileName(QWidget *parent, const QString &filter, const QString &defaultSuffix) override
    {
        QFileDialog dialog(parent);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilter(filter);
        dialog.setDefaultSuffix(defaultSuffix);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        return dialog.selectedFiles().constFirst();
    }
};

DialogPrompts dialogPrompts;
Prompts *current = &dialogPrompts;

}  // namespace

Prompts &prompts()
{
    return *current;
}

void setPrompts(Prompts *replacement)
{
    current = replacement ? replacement : &dialogPrompts;
}

}  // namespace upl::shell
