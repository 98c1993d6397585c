// The loader against listers that stand in for the library: entries that
// arrive on another thread after the listing returned, a folder whose
// entries never all arrive, a failed listing, and a stop while a listing is
// still running. Run under ThreadSanitizer too.
#include "files/file_tree.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace upl::files {
namespace {

using namespace std::chrono_literals;

// Polls the condition every 2 ms until it holds or the limit has passed. It returns false on
// timeout, so the ASSERT reports the failure and the test does not hang. The clock is checked only
// after a failed condition, so a condition that already holds succeeds even with a zero limit.
template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds limit = 30s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// One entry as the lister hands it to the callback: a name, four numbers and a text, in the same
// order as the callback's arguments.
struct Entry {
    std::string name;
    qint32 x1, x2, x3, x4;
    std::string text;
};
// All four numbers are -1 and there is no text; the tests below expect such an entry to show up as
// a subfolder.
Entry folder(const std::string &name)
{
    return {name, -1, -1, -1, -1, {}};
}
// Only the second number carries the version, and the text carries the application name; the other
// numbers stay -1.
Entry app(const std::string &name, qint32 version, const std::string &appName)
{
    return {name, -1, version, -1, -1, appName};
}

// A file store of listings by folder path. Each listing returns its count at
// once and hands its entries to the callback afterwards, from a thread of
// its own, as a library might that returns before its pushed entries are
// delivered. `announce` may claim more entries than it sends; `results`
// makes a listing fail.
class FakeStore {
public:
    // Entries per folder path, where a subfolder's path is its parent's path and its name joined
    // by a backslash.
    std::map<std::string, std::vector<Entry>> folders;
    // The count a listing returns in place of the number of entries it actually sends.
    std::map<std::string, int> announce;
    // The result a listing returns at once; no delivery thread is started for that path.
    std::map<std::string, int> results;

    // The lambda captures this, so the store must outlive every loader that uses its lister and
    // every delivery thread.
    FileTreeLoader::Lister lister()
    {
        return [this](void *context, uplFileEntryCallback entry, int type, const char *path) {
            // Held for the whole call, because the loader lists from its own thread while the test
            // may read calls through callsMade.
            std::lock_guard guard(lock_);
            calls.push_back(path);
            types.push_back(type);
            if (auto r = results.find(path); r != results.end())
                return r->second;
            // Copied under the lock so the delivery thread never touches the map; operator[] adds
            // an empty listing for an unknown path.
            const std::vector<Entry> entries = folders[path];
            // The 5 ms pause makes the entries arrive after the listing has already returned its
            // count, and the loader must wait for them.
            threads_.emplace_back([context, entry, entries] {
                std::this_thread::sleep_for(5ms);
                for (const Entry &e : entries)
                    entry(context, e.name.c_str(), e.x1, e.x2, e.x3, e.x4, e.text.c_str());
            });
            // Without an announced count the real number of entries is returned, e.g. 3 for the
            // root in the first test.
            auto a = announce.find(path);
            return a != announce.end() ? a->second : int(entries.size());
        };
    }
    // Every delivery has ended; call before the loader goes.
    void joinDeliveries()
    {
        // The threads are swapped out under the lock and joined outside it, so listings made in
        // the meantime are not held up by the joins.
        std::vector<std::thread> threads;
        {
            std::lock_guard guard(lock_);
            threads.swap(threads_);
        }
        for (std::thread &t : threads)
            t.join();
    }
    std::vector<std::string> callsMade()
    {
        std::lock_guard guard(lock_);
        return calls;
    }
    // Joining here means no std::thread is destroyed while still joinable, which would call
    // std::terminate.
    ~FakeStore() { joinDeliveries(); }

    // Path and type of each listing, in call order. Read them directly only after the loader and
    // the deliveries have been joined; otherwise use callsMade.
    std::vector<std::string> calls;
    std::vector<int> types;

private:
    std::mutex lock_;
    std::vector<std::thread> threads_;
};

// Subfolders first, each with a trailing slash, then files, each in stored order, so one list
// checks both the order and the kind of every entry.
QStringList names(const FolderInfo &f)
{
    QStringList out;
    for (const auto &sub : f.folders)
        out.push_back(sub->name + QLatin1Char('/'));
    for (const FileInfo &file : f.files)
        out.push_back(file.name);
    return out;
}

// The expected call order is depth first: Pump and then Pump\Old are listed before the second root
// folder. Applications browsing passes type 0 on every call.
TEST(FileTreeLoader, LoadsEveryFolderDepthFirstAndWaitsForLateEntries)
{
    FakeStore store;
    // The second folder name and the names in Pump\Old hold non-ASCII UTF-8 bytes; below they are
    // compared through QString::fromUtf8.
    store.folders[""] = {folder("Pump"), folder("Kl\xC3\xA4ranlage"), app("ROOT.VSX", 100, "Root")};
    store.folders["Pump"] = {folder("Old"), app("PUMP.VSX", 214, "PumpCtrl")};
    store.folders["Pump\\Old"] = {app("P\xC3\x9CMP.VSX", 199, "P\xC3\xBCmp")};
    store.folders["Kl\xC3\xA4ranlage"] = {{"PLAN.BIN", 202, 0x020300, 0, 7, ""}};
    FileTreeLoader loader(BrowseType::Applications, QStringLiteral("Applications"), {store.lister(), 30s});
    EXPECT_FALSE(loader.started());
    loader.go();
    ASSERT_TRUE(waitFor([&] { return loader.finished(); }));
    loader.join();
    // Deliveries are joined before calls and types are read without the lock.
    store.joinDeliveries();

    EXPECT_EQ(store.calls, (std::vector<std::string>{"", "Pump", "Pump\\Old", "Kl\xC3\xA4ranlage"}));
    EXPECT_EQ(store.types, (std::vector<int>{0, 0, 0, 0}));
    EXPECT_TRUE(loader.incompleteFolder().isNull());
    // takeTree hands the tree over once; the second call returns nothing.
    const std::unique_ptr<FolderInfo> root = loader.takeTree();
    ASSERT_TRUE(root);
    EXPECT_FALSE(loader.takeTree());
    EXPECT_EQ(root->name, QStringLiteral("Applications"));
    // The root's count is the count the root listing returned, 3.
    EXPECT_EQ(root->count, 3);
    EXPECT_EQ(names(*root), QStringList({"Pump/", QString::fromUtf8("Kl\xC3\xA4ranlage/"), "ROOT.VSX"}));
    const FolderInfo &old = *root->folders[0]->folders[0];
    EXPECT_EQ(old.path, QStringLiteral("Pump\\Old"));
    ASSERT_EQ(old.files.size(), 1u);
    EXPECT_EQ(old.files[0].name, QString::fromUtf8("P\xC3\x9CMP.VSX"));
    EXPECT_EQ(old.files[0].text, QString::fromUtf8("P\xC3\xBCmp"));
    EXPECT_EQ(old.files[0].x2, 199);
    const FileInfo &plan = root->folders[1]->files.at(0);
    // The four numbers of a file entry come through unchanged.
    EXPECT_EQ((std::vector<qint32>{plan.x1, plan.x2, plan.x3, plan.x4}), (std::vector<qint32>{202, 0x020300, 0, 7}));
}

// Runs twice against one store. Without recursion only Pump is listed, so Old keeps count -1 and
// no entries. With recursion Old and Older are listed as well.
TEST(FileTreeLoader, StartsAtAFolderAndListsOnlyItUnlessRecursive)
{
    FakeStore store;
    store.folders["Pump"] = {folder("Old"), app("PUMP.VSX", 214, "PumpCtrl")};
    store.folders["Pump\\Old"] = {folder("Older"), app("OLD.VSX", 199, "Old")};
    store.folders["Pump\\Old\\Older"] = {app("OLDEST.VSX", 100, "Oldest")};
    for (const bool recursive : {false, true}) {
        SCOPED_TRACE(recursive);
        FileTreeLoader::Options options{store.lister(), 30s};
        options.folder = QStringLiteral("Pump");
        options.recursive = recursive;
        FileTreeLoader loader(BrowseType::Applications, QStringLiteral("Applications"), options);
        loader.go();
        ASSERT_TRUE(waitFor([&] { return loader.finished(); }));
        loader.join();
        store.joinDeliveries();
        const auto root = loader.takeTree();
        // The root takes the starting folder's path instead of an empty one.
        EXPECT_EQ(root->path, QStringLiteral("Pump"));
        EXPECT_EQ(names(*root), QStringList({"Old/", "PUMP.VSX"}));
        const FolderInfo &old = *root->folders.at(0);
        EXPECT_EQ(old.path, QStringLiteral("Pump\\Old"));
        EXPECT_EQ(old.count, recursive ? 2 : -1);
        EXPECT_EQ(names(old), recursive ? QStringList({"Older/", "OLD.VSX"}) : QStringList());
    }
    // One call comes from the first run and three from the second.
    EXPECT_EQ(store.callsMade(), (std::vector<std::string>{"Pump", "Pump", "Pump\\Old", "Pump\\Old\\Older"}));
}

// Folders named empty, ".", ".." or containing a backslash are dropped, and so are files that are
// empty or contain a backslash; a file named ".." stays. The load still completes, so all eight
// entries were counted.
TEST(FileTreeLoader, NamesThatWouldNameAnotherPlaceAreCountedButLeftOut)
{
    FakeStore store;
    store.folders[""] = {folder(""),   folder("."),    folder(".."),           folder("A\\B"),
                         folder("Ok"), app("", 1, ""), app("X\\Y.VSX", 1, ""), app("..", 1, "")};
    FileTreeLoader loader(BrowseType::Applications, QStringLiteral("Applications"), {store.lister(), 30s});
    loader.go();
    ASSERT_TRUE(waitFor([&] { return loader.finished(); }));
    loader.join();
    const auto root = loader.takeTree();
    EXPECT_TRUE(loader.incompleteFolder().isNull());
    EXPECT_EQ(names(*root), QStringList({"Ok/", ".."}));
    // Only Ok is descended into.
    EXPECT_EQ(store.callsMade(), (std::vector<std::string>{"", "Ok"}));
}

// B announces 3 entries but sends 2. After the entry wait the load stops at B, keeps what already
// arrived, and never lists C.
TEST(FileTreeLoader, AFolderWhoseEntriesDoNotAllArriveEndsTheLoad)
{
    FakeStore store;
    store.folders[""] = {folder("A"), folder("B"), folder("C")};
    store.folders["A"] = {folder("A1"), app("A.VSX", 100, "A")};
    store.folders["A\\A1"] = {app("A1.VSX", 100, "A1")};
    store.folders["B"] = {app("B1.VSX", 100, "B"), app("B2.VSX", 100, "B")};
    store.announce["B"] = 3;  // one never comes
    store.folders["C"] = {app("C.VSX", 100, "C")};
    // The second option is how long the loader waits for entries; 200 ms keeps this test short.
    FileTreeLoader loader(BrowseType::Applications, QStringLiteral("Applications"), {store.lister(), 200ms});
    loader.go();
    ASSERT_TRUE(waitFor([&] { return loader.finished(); }));
    loader.join();
    EXPECT_EQ(loader.incompleteFolder(), QStringLiteral("B"));
    EXPECT_EQ(store.callsMade(), (std::vector<std::string>{"", "A", "A\\A1", "B"}));
    const auto root = loader.takeTree();
    ASSERT_TRUE(root);
    EXPECT_EQ(names(*root->folders[0]), QStringList({"A1/", "A.VSX"}));
    // Both of B's entries that did arrive stay in the tree.
    EXPECT_EQ(root->folders[1]->files.size(), 2u);
    EXPECT_EQ(root->folders[2]->count, -1);  // never listed
}

// A failing root names the root text, Firmware, as the incomplete folder; a failing B names B. In
// both cases a tree is still handed over.
TEST(FileTreeLoader, AFailedListingEndsTheLoadWithWhatWasLoaded)
{
    struct Case {
        std::string failing;
        const char *incomplete;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"", "Firmware", {""}},
        {"B", "B", {"", "A", "B"}},
    };
    for (const Case &c : cases) {
        FakeStore store;
        store.folders[""] = {folder("A"), folder("B")};
        store.folders["A"] = {{"A.BIN", 5, 0, 1, 0, ""}};
        // Only the failing path gets a result; every other listing delivers normally.
        store.results[c.failing] = UPL_RESULT_UNREACHABLE;
        FileTreeLoader loader(BrowseType::Firmware, QStringLiteral("Firmware"), {store.lister(), 30s});
        loader.go();
        // At once, not after the entry limit: no entry is awaited from a failed listing.
        ASSERT_TRUE(waitFor([&] { return loader.finished(); }, 10s)) << c.incomplete;
        loader.join();
        EXPECT_EQ(loader.incompleteFolder(), QLatin1String(c.incomplete));
        EXPECT_EQ(store.callsMade(), c.calls) << c.incomplete;
        // Firmware browsing passes type 1 to the lister.
        EXPECT_EQ(store.types.front(), 1);
        EXPECT_TRUE(loader.takeTree());
    }
}

// The lister blocks inside its call until it is released, and stop is called meanwhile. The entry
// sent before the call returns must not lead to a second listing, and the stopped load neither
// finishes nor yields a tree.
TEST(FileTreeLoader, StopEndsTheLoadOnceTheRunningListingReturned)
{
    std::mutex m;
    std::condition_variable cv;
    bool listing = false, release = false;
    int calls = 0;
    // Holds m for the whole call, so the main thread and the releaser get in only while cv.wait
    // has released it.
    auto lister = [&](void *context, uplFileEntryCallback entry, int, const char *) {
        std::unique_lock guard(m);
        ++calls;
        listing = true;
        cv.notify_all();
        cv.wait(guard, [&] { return release; });
        entry(context, "Late", -1, -1, -1, -1, "");  // still within the call
        return 1;
    };
    FileTreeLoader loader(BrowseType::Folders, QStringLiteral("Folders"), {lister, 30s});
    loader.go();
    {
        std::unique_lock guard(m);
        // Waits until the loader's thread is inside the listing, so that stop arrives while a
        // listing is running.
        ASSERT_TRUE(cv.wait_for(guard, 30s, [&] { return listing; }));
    }
    loader.stop();
    // Released from another thread after 20 ms, so join below is already waiting when the listing
    // returns.
    std::thread releaser([&] {
        std::this_thread::sleep_for(20ms);
        std::lock_guard guard(m);
        release = true;
        cv.notify_all();
    });
    loader.join();
    releaser.join();
    EXPECT_EQ(calls, 1);  // "Late" is never listed
    EXPECT_FALSE(loader.finished());
    EXPECT_FALSE(loader.takeTree());
}

// A stop before go means go starts nothing, and the loader is destroyed at the end of the block
// without a single listing.
TEST(FileTreeLoader, StopBeforeGoListsNothing)
{
    FakeStore store;
    {
        FileTreeLoader loader(BrowseType::Files, QStringLiteral("Files"), {store.lister(), 30s});
        loader.stop();
        loader.go();
    }
    EXPECT_TRUE(store.callsMade().empty());
}

}  // namespace
}  // namespace upl::files
