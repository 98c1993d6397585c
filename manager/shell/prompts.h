#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

namespace upl::shell {

// Every message box and file dialog of the shell goes through this one
// interface, so that tests can answer them without a user.
class Prompts {
public:
    virtual ~Prompts() = default;
    // A Yes/No question with a question icon; true only for Yes.
    virtual bool askYesNo(QWidget *parent, const QString &title, const QString &text) = 0;
    // A message with an OK button.
    virtual void tell(QWidget *parent, const QString &title, const QString &text, QMessageBox::Icon icon) = 0;
    // A save-file dialog that asks before overwriting; empty when cancelled.
    virtual QString saveFileName(QWidget *parent, const QString &filter, const QString &defaultSuffix) = 0;
};

// The prompts in use: the real dialogs unless a test installed its own.
Prompts &prompts();
// Installs replacement prompts (not owned); null restores the real dialogs.
void setPrompts(Prompts *replacement);

}  // namespace upl::shell
