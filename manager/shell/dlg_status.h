#pragma once

#include "model/hub_query.h"

#include <QDialog>
#include <QTimer>

#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace upl::shell {

using model::HubQueries;
using model::HubQuery;

// "Communication Hub connection status": one row per hub the server knows,
// refreshed every five seconds while logged on.
class CDlgStatus : public QDialog {
    Q_OBJECT
public:
    // One shown row.
    struct info_t {
        QString name;
        QString state;
    };

    explicit CDlgStatus(QWidget *parent);
    ~CDlgStatus() override;

    QTreeWidget *list() const { return list_; }
    // A refresh is under way: its items are awaited or not shown yet.
    bool busy() const { return query_ != nullptr; }

public slots:
    // One tick of the 100 ms timer.
    void tick();
    void done(int result) override;

private:
    void showRows(const std::vector<HubQuery::Item> &items);

    QTreeWidget *list_;
    QTimer timer_;
    int countdown_ = 0;
    std::shared_ptr<const HubQuery> query_;  // the refresh under way
    std::vector<std::shared_ptr<info_t>> shown_;
};

// "About TARVO UPL Manager": the server's and the manager's versions.
class CDlgAbout : public QDialog {
    Q_OBJECT
public:
    explicit CDlgAbout(QWidget *parent);
    QString serverVersionText() const;

private:
    QLabel *serverVersion_;
};

// The server version as the About box shows it: "%d.%02d", or "unknown" for -1.
QString serverVersionText(int version);

}  // namespace upl::shell
