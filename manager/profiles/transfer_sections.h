#pragma once

#include "model/profile_validation.h"

#include <QString>
#include <QWidget>
#include <QtGlobal>

#include <functional>
#include <optional>

class QTreeWidget;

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
    // 21100/21200/21300/21400/21500/21600 by the focused section or the
    // selected entry; 21000 when none.
    int helpContext() const;
    // Selects the entry of that kind (1 app, 2 file, 5 folder, 3 runtime,
    // 0 system, 4 monitor/"Firmware").
    void showKind(int kind);
    QWidget *appVersionInput() const;  // focus targets of the validation
    QWidget *appNameInput() const;
    QWidget *limitInput(model::LimitInputId id) const;  // shows that section, returns its input
    void applyRestored();                               // re-show the state's texts after a restore
    QTreeWidget *transferList() const;                  // for tests

signals:
    void changed();  // after every change the widget made to the state

private:
    struct Ui;
    model::ProfileEditorState &state_;
    Ui *ui_;
    FileBrowser browser_;
};

}  // namespace upl::profiles
