#pragma once

#include "model/records.h"

#include <QAbstractTableModel>
#include <QList>
#include <QPixmap>
#include <QTableView>
#include <QtGlobal>

#include <vector>

namespace upl::model {
class CUPLManagerDoc;
}

namespace upl::devices {

// The devices list as a table model over the document's visible list. It
// holds no device data: the rows in view are known by a small cache of their
// serials, refilled before each paint of the list, and every cell looks its
// device up in the document when it is drawn. A row outside the cache is
// empty and has no tooltip.
class DeviceListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DeviceListModel(model::CUPLManagerDoc &doc, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The row count the window last set. Rows are added or taken at the end,
    // so that the selection and the scroll position stay.
    void setRows(int count);

    // The state images, indexed as state_image::….
    void setImages(const QList<QPixmap> &images) { images_ = images; }

    // Empties the cache and fills it with the serials of rows first to last
    // (inclusive, stopping at the end of the document's list).
    void refillCache(qint64 first, qint64 last);
    qint64 cacheFirst() const { return cacheFirst_; }
    const std::vector<quint32> &cacheSerials() const { return cacheSerials_; }
    // The serial of a row in the cache; 0 when the row is not there.
    quint32 cachedSerial(int row) const;

    // While a paint runs, the last device looked up is kept, so that the
    // cells of one row cost one look-up; outside a paint every request looks
    // the device up afresh.
    void beginPaint();
    void endPaint();
    // Look-ups of devices in the document so far (for tests).
    quint64 lookups() const { return lookups_; }

private:
    // The device of a row, or null when the row is not cached or its device
    // is gone.
    const model::tdefUnitInfo *deviceAt(int row) const;

    model::CUPLManagerDoc &doc_;
    int rows_ = 0;
    QList<QPixmap> images_;
    qint64 cacheFirst_ = 0;
    std::vector<quint32> cacheSerials_;

    bool painting_ = false;
    mutable quint32 memoSerial_ = 0;
    mutable bool memoFound_ = false;
    mutable model::tdefUnitInfo memo_;
    mutable quint64 lookups_ = 0;
};

// The list view of the devices window: before each paint of its viewport it
// refills the model's cache with the rows from the top row in view to the top
// row plus the rows that fit.
class DeviceListView : public QTableView {
    Q_OBJECT
public:
    explicit DeviceListView(QWidget *parent = nullptr);
    void setDeviceModel(DeviceListModel *model);
    DeviceListModel *deviceModel() const { return model_; }

    // The top row in view (0 without rows) and the rows that fit.
    int topRow() const;
    int rowsThatFit() const;
    // What a paint does first; also for tests.
    void refillCache();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    DeviceListModel *model_ = nullptr;
};

}  // namespace upl::devices
