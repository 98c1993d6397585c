// The device export while the device thread delivers devices: every file is
// one snapshot of the visible list (sorted, no device twice, every device
// that was there before the export began).
#include "model/device_export.h"
#include "model/document.h"

#include "model_test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

namespace upl::model {
namespace {

using test::makeUnit;

TEST(DeviceExportThreads, EachFileIsOneSnapshotWhileDevicesArrive)
{
    QTemporaryDir home;
    QTemporaryDir out;
    CUPLManagerDoc doc(home.path());
    constexpr quint32 kFirst = 100000000;
    constexpr quint32 kKept = 2000;  // present from the start, never removed
    for (quint32 i = 0; i < kKept; ++i)
        doc.updateDevice(makeUnit({.serial = kFirst + 2 * i}));

    // The device thread: devices come and go between the kept ones.
    std::atomic<bool> stop{false};
    std::thread devices([&] {
        std::mt19937 rng(3);
        while (!stop.load()) {
            const quint32 serial = kFirst + 2 * quint32(rng() % kKept) + 1;
            if (rng() % 3 == 0)
                doc.deleteDevice(serial);
            else
                doc.updateDevice(makeUnit({.serial = serial, .status = quint16(rng() % 6)}));
        }
    });

    const QString path = out.filePath(QStringLiteral("export.txt"));
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(doc.exportDevices(path, export_column::Status), export_result::Done);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        ASSERT_TRUE(lines.back().isEmpty());
        quint32 previous = 0;
        quint32 kept = 0;
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            ASSERT_TRUE(lines[i].endsWith("\"\r")) << lines[i].toStdString();
            const quint32 serial = lines[i].left(9).toUInt();
            ASSERT_GT(serial, previous) << "line " << i + 1;
            previous = serial;
            if ((serial - kFirst) % 2 == 0)
                ++kept;
        }
        EXPECT_EQ(kept, kKept);
    }
    stop = true;
    devices.join();
}

}  // namespace
}  // namespace upl::model
