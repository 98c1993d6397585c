#pragma once

#include <QDialog>
#include <QStringList>

class QListView;

namespace upl::devices {

// A list of error lines with an OK button (dialog "Errors"): the lines in the
// order given, unsorted, with scroll bars both ways. A title that is not
// empty replaces the window title. The list reads the lines through a model,
// so that a file with a million faulty lines opens at once.
class CDlgShowError : public QDialog {
    Q_OBJECT
public:
    CDlgShowError(QWidget *parent, const QString &title, QStringList lines);
    ~CDlgShowError() override;

    QListView *list() const { return list_; }
    QStringList lines() const;

private:
    int scaled(int pixels) const;

    QListView *list_;
};

}  // namespace upl::devices
