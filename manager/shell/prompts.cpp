/*
 * Routes every message box and file dialog through one replaceable Prompts object: the file-local
 * DialogPrompts shows real Qt dialogs and is the default, setPrompts swaps in another
 * implementation, and prompts() returns whichever is current. askSaveFileName opens the save
 * dialog through prompts() and then asks its own questions about the chosen path through prompts()
 * as well, so an installed replacement answers both the dialog and the follow-up questions. Its
 * loop reopens the dialog after a read-only refusal or a No, and ends only on cancel (an empty
 * path) or on a Yes.
 */
#include "shell/prompts.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace upl::shell {
namespace {

class DialogPrompts final : public Prompts {
public:
    bool askYesNo(QWidget *parent, const QString &title, const QString &text) override
    {
        return askYesNoWithIcon(parent, title, text, QMessageBox::Question);
    }

    bool askYesNoWithIcon(QWidget *parent, const QString &title, const QString &text, QMessageBox::Icon icon) override
    {
        QMessageBox box(icon, title, text, QMessageBox::Yes | QMessageBox::No, parent);
        // No is the default button, so Enter declines; only an explicit Yes returns true, and any
        // other result of exec() gives false.
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    }

    void tell(QWidget *parent, const QString &title, const QString &text, QMessageBox::Icon icon) override
    {
        QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
        box.exec();
    }

    QString saveFileName(QWidget *parent, const QString &filter, const QString &defaultSuffix,
                         const QString &startPath) override
    {
        QFileDialog dialog(parent);
        // An empty startPath keeps the dialog's own starting folder. An existing folder opens as
        // it is; any other path is taken as a file, so "/tmp/out.csv" opens /tmp with out.csv
        // already filled in, even when that file does not exist yet.
        if (!startPath.isEmpty()) {
            const QFileInfo start(startPath);
            if (start.isDir()) {
                dialog.setDirectory(start.filePath());
            } else {
                dialog.setDirectory(start.absolutePath());
                dialog.selectFile(start.fileName());
            }
        }
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilter(filter);
        // The default suffix is added only when the typed name has none of its own.
        dialog.setDefaultSuffix(defaultSuffix);
        // The questions about the chosen file are asked by askSaveFileName().
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        // Both a cancel and an empty selection give an empty string, which callers read as
        // cancelled; only the first selected file is used.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        return dialog.selectedFiles().constFirst();
    }

    QString openFileName(QWidget *parent, const QString &filter, const QString &defaultSuffix) override
    {
        QFileDialog dialog(parent);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        // ExistingFile lets the dialog accept only a file that is already there.
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilter(filter);
        dialog.setDefaultSuffix(defaultSuffix);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        return dialog.selectedFiles().constFirst();
    }
};

DialogPrompts dialogPrompts;
// current starts at the built-in dialogs, so prompts() has an object to return before any
// setPrompts call.
Prompts *current = &dialogPrompts;

}  // namespace

Prompts &prompts()
{
    return *current;
}

// The pointer is stored as given, so a replacement must stay alive until it is replaced or null
// restores the built-in dialogs.
void setPrompts(Prompts *replacement)
{
    current = replacement ? replacement : &dialogPrompts;
}

QString askSaveFileName(QWidget *parent, const QString &filter, const QString &defaultSuffix,
                        const QString &startPath)
{
    const QString title = QStringLiteral("Save As");
    // Each pass opens the dialog again at the same startPath, not at the file refused in the
    // previous pass.
    for (;;) {
        const QString path = prompts().saveFileName(parent, filter, defaultSuffix, startPath);
        if (path.isEmpty())
            return {};
        const QFileInfo file(path);
        const QString name = QDir::toNativeSeparators(path);
        if (file.exists()) {
            // Read-only: no write permission for its owner (also when the
            // process itself could write it anyway), or none for this user.
            if (!(file.permissions() & QFileDevice::WriteOwner) || !file.isWritable() || file.isDir()) {
                prompts().tell(
                    parent, title,
                    QStringLiteral("%1\nThis file is set to read-only.\nTry again with a different file name.")
                        .arg(name),
                    QMessageBox::Warning);
                continue;
            }
            if (prompts().askYesNo(parent, title,
                                   QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(name)))
                return path;
            // A No to replacing an existing file reopens the dialog instead of returning.
            continue;
        }
        // A new file also needs a Yes; after a No the loop comes round and the dialog opens again.
        if (prompts().askYesNo(parent, title,
                               QStringLiteral("%1\nThis file does not exist.\nDo you want to create it?").arg(name)))
            return path;
    }
}

}  // namespace upl::shell
