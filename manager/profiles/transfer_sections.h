#pragma once

#include "model/profile_transfers.h"
#include "model/profile_validation.h"

#include <QString>
#include <QWidget>
#include <QtGlobal>

#include <functional>
#include <optional>

class QLineEdit;
class QPoint;
class QTreeWidget;
class QTreeWidgetItem;

namespace upl::profiles {

// What the browse buttons ask the server file browser for, and what it returns.
struct BrowseRequest {
    int type = 0;              // 0 application file, 1 firmware file, 2 any file, 3 folder
    quint32 targetFilter = 0;  // firmware only; 0 = none
    bool allowSystem = true, allowRuntime = true, allowMonitor = true;  // firmware only
    QString initialPath;                                                // the previous choice

    friend bool operator==(const BrowseRequest &, const BrowseRequest &) = default;
};

struct BrowseResult {
    QString path;
    qint32 x1 = 0, x2 = 0, x3 = 0, x4 = 0;  // firmware: target, runtime, system, monitor versions;
    QString text;                           // application: name in text, version in x2
};

// Opens the browser modally over `parent`; nullopt on Cancel. Called on the window thread.
using FileBrowser = std::function<std::optional<BrowseResult>(QWidget *parent, const BrowseRequest &)>;

// The profile editor's transfer list (one check box per transfer) and the
// detail group of the selected transfer. It edits the editor's state in place
// and emits changed() after each change it made.
class CTransferSections : public QWidget {
    Q_OBJECT
public:
    explicit CTransferSections(model::ProfileEditorState &state, QWidget *parent = nullptr);
    ~CTransferSections() override;

    void setFileBrowser(FileBrowser browser);  // default: none set -> the buttons do nothing
    void reload();                             // the state was replaced (editor opened): rebuild list + detail
    // 21100/21200/21300/21400/21500/21600 by the selected entry, whose inputs
    // the detail group shows; 21000 when none is selected. The editor asks
    // while the focus is inside this widget.
    int helpContext() const;
    // Selects the entry of that kind (1 application, 2 file transfer,
    // 5 directory synchronisation, 3 runtime, 0 system or "Firmware",
    // 4 monitor); nothing when the list has no such entry.
    void showKind(int kind);
    // Focus targets of the validation; showKind(1) first makes them visible.
    QWidget *appVersionInput() const;
    QWidget *appNameInput() const;
    QWidget *limitInput(model::LimitInputId id) const;  // shows that section, returns its input
    void applyRestored();                               // re-show the state's texts after a restore
    QTreeWidget *transferList() const;                  // for tests

signals:
    void changed();  // after every change the widget made to the state

private:
    struct Ui;
    void connectInputs();
    static model::TransferKind kindOf(const QTreeWidgetItem *item);
    QTreeWidgetItem *itemOf(model::TransferKind kind) const;
    // Refills the list for the state's target and selects `select` (else the
    // first entry).
    void rebuildList(std::optional<model::TransferKind> select);
    void refreshChecks();
    void showDetail();  // the selected kind's inputs from the state
    // The edit's text cut to the record's field; the edit shows the cut text.
    static QString limited(QLineEdit *edit, model::ProfileTextField field);
    void browse();
    void openContextMenu(const QPoint &pos);
    void clearEntry(model::TransferKind kind, const QString &text);

    model::ProfileEditorState &state_;
    Ui *ui_;
    FileBrowser browser_;
};

}  // namespace upl::profiles
