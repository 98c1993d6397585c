#pragma once

#include <QWidget>

namespace upl::shell {

// The devices window: a modeless tool window of the main window, hidden
// until the operator opens it. Its list and commands come later; for now it
// takes the document's notifications and the Import/Export commands.
class CWndUnitInfo : public QWidget {
    Q_OBJECT
public:
    explicit CWndUnitInfo(QWidget *owner);
    // Keeps the window's layout in the settings (section "UnitInfo").
    void saveLayout();

public slots:
    void onImport();
    void onExport();

protected:
    bool event(QEvent *event) override;
};

// The profiles window: a modeless tool window of the main window, hidden
// until the operator opens it.
class CWndProfiles : public QWidget {
    Q_OBJECT
public:
    explicit CWndProfiles(QWidget *owner);
    // Keeps the window's layout in the settings (section "Profiles").
    void saveLayout();

protected:
    bool event(QEvent *event) override;
};

}  // namespace upl::shell
