/*
 * Stress-tests BookmarkStore under concurrency. One reader thread keeps polling state, note and
 * list for twenty serials while two writer threads set disjoint serials and save after every set,
 * so their saves can overlap. The reader counts any value the writers could never have produced.
 * Once all threads end, the file on disk must equal the formatted form of the store's final list.
 */
#include "model/bookmarks.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <thread>
#include <vector>

namespace upl::model {
namespace {

// The device update callback reads bookmark states on a library thread while
// the user-interface thread sets and saves them; two saves may overlap.
TEST(BookmarkThreads, ReadersWritersAndSavesOverlap)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    BookmarkStore store(home.path());
    ASSERT_EQ(store.load(), bookmark_result::Ok);

    constexpr quint32 kSerials = 20;
    std::atomic<bool> done{false};
    std::atomic<int> badReads{0};
    std::thread reader([&] {
        while (!done.load()) {
            for (quint32 s = 0; s < kSerials; ++s) {
                const quint32 state = store.state(100000000 + s);
                // States are written as (round + s) % 3, so only 0 to 2 can ever appear.
                if (state > 2)
                    ++badReads;
                const QString note = store.note(100000000 + s, 2);
                // An empty note is allowed because a serial may not be set yet; any other note
                // must be the one written for that serial.
                if (!note.isEmpty() && note != QStringLiteral("note %1").arg(100000000 + s))
                    ++badReads;
            }
            for (const Bookmark &b : store.list())
                if (b.state == 2 && b.displayText != QStringLiteral("note %1").arg(b.serial))
                    ++badReads;
        }
    });
    auto writer = [&](quint32 first) {
        for (int round = 0; round < 3; ++round) {
            // The even writer takes offsets 0, 2, …, 18 and the odd one 1, 3, …, 19, so no serial
            // is set by both, yet their saves interleave.
            for (quint32 s = first; s < kSerials; s += 2) {
                const quint32 serial = 100000000 + s;
                // Example: the odd writer in round 2 at s = 19 stores (2 + 19) % 3 = 0.
                const quint32 state = quint32(round + s) % 3;
                store.set(serial, state, QStringLiteral("note %1").arg(serial));
                EXPECT_EQ(store.save(), bookmark_result::Ok);
            }
        }
    };
    std::thread even(writer, 0);
    std::thread odd(writer, 1);
    even.join();
    odd.join();
    // Set only after both writers are joined, so the reader keeps polling across every save.
    done = true;
    reader.join();
    EXPECT_EQ(badReads.load(), 0);

    // The last save wrote the final map.
    BookmarkMap expected;
    // Taken after all threads ended; if a save of an older snapshot landed last, the file would
    // differ from this map.
    for (const Bookmark &b : store.list())
        expected.emplace(b.serial, b);
    QFile f(store.filePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), formatBookmarks(expected));
}

}  // namespace
}  // namespace upl::model
