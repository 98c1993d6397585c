#pragma once

#include <QWidget>

namespace upl::shell {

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
