#pragma once

#include <QAbstractListModel>
#include <QTreeView>
#include <QStringList>
#include <QTimer>

namespace upl::model {
class CUPLManagerDoc;
}

namespace upl::shell {

// The server log as a virtual list: the model holds only a row count and the
// texts of the rows last asked for (the visible page plus five); the texts
// come from the document on demand.
class LogListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit LogListModel(model::CUPLManagerDoc &doc, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // Rows fetched around a requested row.
    void setPageRows(int rows) { pageRows_ = qMax(1, rows); }
    // Grows the list without touching the rows already shown; a smaller
    // count redraws everything.
    void setCount(int count);
    // Forgets the cached texts and redraws every row.
    void refreshAll();

private:
    void fill(int first) const;

    model::CUPLManagerDoc &doc_;
    int count_ = 0;
    int pageRows_ = 40;
    mutable int cacheFirst_ = 0;
    mutable QStringList cache_;
};

// The main window's client area: the server log, oldest line at the top, in
// one column 1024 pixels wide at 96 dpi (scaled with the screen), so that
// long lines are read by scrolling sideways. Polls the document once a
// second for new lines and keeps the newest line in view while the operator
// has it selected.
class CUPLManagerView : public QTreeView {
    Q_OBJECT
public:
    explicit CUPLManagerView(model::CUPLManagerDoc &doc, QWidget *parent = nullptr);

    static constexpr int kColumnWidthAt96Dpi = 1024;

    LogListModel *logModel() const { return model_; }
    // The column's width on this screen.
    int columnWidthForScreen() const;

public slots:
    // One tick of the one-second timer.
    void updateRowCount();
    // Asks, then drops the manager's copy of the log (the server keeps its own).
    void clearLog();
    // Asks for a file (see askSaveFileName) and writes the log to it; tells
    // the operator on failure.
    void saveLog();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    model::CUPLManagerDoc &doc_;
    LogListModel *model_;
    QTimer timer_;
    bool firstUpdate_ = true;
};

}  // namespace upl::shell
