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
    // The same with another icon (information, warning, ...); prompts that
    // show no icons answer it as askYesNo().
    virtual bool askYesNoWithIcon(QWidget *parent, const QString &title, const QString &text, QMessageBox::Icon)
    {
        return askYesNo(parent, title, text);
    }
    // A message with an OK button.
    virtual void tell(QWidget *parent, const QString &title, const QString &text, QMessageBox::Icon icon) = 0;
    // A save-file dialog starting at `startPath` (a file or folder; empty:
    // the working folder); empty when cancelled. It asks nothing about the
    // chosen file itself: askSaveFileName() does that.
    virtual QString saveFileName(QWidget *parent, const QString &filter, const QString &defaultSuffix,
                                 const QString &startPath) = 0;
    // An open-file dialog for an existing file; empty when cancelled.
    // Prompts that show no file dialogs cancel it.
    virtual QString openFileName(QWidget *, const QString & /*filter*/, const QString & /*defaultSuffix*/)
    {
        return {};
    }
};

// Asks for the name of a file to save to, as the save dialogs of the program
// do: a read-only file is refused, an existing file is replaced and a new one
// created only after Yes; after a refusal or No the dialog comes again.
// The dialog starts at `startPath`. Empty when cancelled. Every question
// goes through prompts().
QString askSaveFileName(QWidget *parent, const QString &filter, const QString &defaultSuffix,
                        const QString &startPath = {});

// The prompts in use: the real dialogs unless a test installed its own.
Prompts &prompts();
// Installs replacement prompts (not owned); null restores the real dialogs.
void setPrompts(Prompts *replacement);

}  // namespace upl::shell
