/*
 * Exercises the bookmark store against a real file in a throw-away home folder: the exact bytes a
 * save writes, parsing of hand-written and damaged files, round trips of awkward notes, the lock
 * that keeps a second store of the same user from writing, failed saves through an injected
 * writer, and load failures with their messages. Each BookmarkFile test gets its own QTemporaryDir
 * as the user data folder. Most tests are tables run with SCOPED_TRACE, so a failing row names
 * itself.
 */
#include "model/bookmarks.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace upl::model {
namespace {

namespace r = bookmark_result;

// The bytes of a literal, NUL bytes included.
template <std::size_t N>
QByteArray bytes(const char (&text)[N])
{
    // N - 1 drops the literal's terminating NUL but keeps any NUL bytes inside it, which a plain
    // const char* constructor would cut at.
    return QByteArray(text, N - 1);
}

// A user data folder of its own for every test.
class BookmarkFile : public testing::Test {
protected:
    // Without a usable temporary folder the test stops before anything is written.
    void SetUp() override { ASSERT_TRUE(home.isValid()); }

    QString folder() const { return home.filePath(QStringLiteral("Veltrac/TARVO Deployment Server Manager")); }
    QString path() const { return folder() + QStringLiteral("/bookmarks.bmrk"); }

    // A failed ASSERT here ends only this helper; the calling test carries on.
    void writeFile(const QByteArray &content) const
    {
        ASSERT_TRUE(QDir().mkpath(folder()));
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(content), content.size());
    }

    QByteArray readFile() const
    {
        QFile f(path());
        // A missing file reads as a marker text, so it is never mistaken for an empty file.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir home;
};

TEST_F(BookmarkFile, SaveWritesTheDocumentedBytes)
{
    BookmarkStore store(home.path());
    ASSERT_EQ(store.load(), r::Ok);
    EXPECT_EQ(store.filePath(), path());
    // Loading where no file exists creates it empty.
    EXPECT_EQ(readFile(), QByteArray());  // created empty

    // A state 1 record stores no note even when one is given.
    EXPECT_EQ(store.setBookmark(100200300, 1, QStringLiteral("ignored without note state")), r::Ok);
    EXPECT_EQ(store.setBookmark(1234, 2, QString::fromUtf8("say \"hi\"\r\n50% \xE2\x82\xAC\xC3\xA4")), r::Ok);
    EXPECT_EQ(store.setBookmark(999999999, 7, QString()), r::Ok);
    EXPECT_EQ(store.setBookmark(10000000, 2, QString()), r::Ok);
    EXPECT_EQ(store.setBookmark(555555555, 1, QString()), r::Ok);
    // State 0 drops the record, and every setBookmark writes the file at once, as the readFile
    // below shows without any save call.
    EXPECT_EQ(store.setBookmark(555555555, 0, QString()), r::Ok);  // cleared: left out of the file

    // Records come out sorted by serial and padded to nine digits; a state 2 note is quoted with
    // inner quotes doubled and its line breaks kept; every line ends in CR LF.
    EXPECT_EQ(readFile(), bytes("000001234;2;\"say \"\"hi\"\"\r\n50% \xE2\x82\xAC\xC3\xA4\"\r\n"
                                "010000000;2;\"\"\r\n"
                                "100200300;1;\r\n"
                                "999999999;7;\r\n"));
    EXPECT_EQ(store.state(555555555), 0u);
    EXPECT_EQ(store.state(999999999), 7u);
    std::vector<quint32> listed;
    for (const Bookmark &b : store.list())
        listed.push_back(b.serial);
    EXPECT_EQ(listed, (std::vector<quint32>{1234, 10000000, 100200300, 999999999}));
}

TEST(BookmarkParse, ReadsHandWrittenFiles)
{
    struct Row {
        const char *name;
        QByteArray content;
        std::vector<Bookmark> expected;
    };
    // Fields in declaration order: the third argument is the listed text, the fourth the note as
    // read, the fifth the note in its stored form with quotes doubled.
    auto rec = [](quint32 serial, quint32 state, const char *display, const char *note, const char *stored) {
        return Bookmark{serial, state, QString::fromUtf8(display), QString::fromUtf8(note), QString::fromUtf8(stored)};
    };
    // The rows expect: each CR LF, lone LF and lone CR becomes one space in the display text; text
    // outside the quotes is dropped; an unquoted note is read as 8-bit text, not UTF-8; leading
    // blanks and trailing junk around numbers are ignored; numbers outside signed 32-bit range or
    // lines without a serial and state are skipped; the later record of a serial wins.
    const Row rows[] = {
        {"plain records", bytes("100200300;1;\r\n000001234;2;\"a note\"\r\n"),
         {rec(1234, 2, "a note", "a note", "a note"), rec(100200300, 1, "", "", "")}},
        {"doubled quotes and per cent", bytes("7;2;\"\"\"x\"\" 50%\"\"\"\r\n"),
         {rec(7, 2, "\"x\" 50%\"", "\"x\" 50%\"", "\"\"x\"\" 50%\"\"")}},
        {"note over three lines", bytes("7;2;\"one\r\ntwo\nthree\rfour\"\r\n8;1;\r\n"),
         {rec(7, 2, "one two three four", "one\r\ntwo\nthree\rfour", "one\r\ntwo\nthree\rfour"), rec(8, 1, "", "", "")}},
        {"quote pair at a line end", bytes("7;2;\"a\"\"\r\n\"\"b\"\r\n"),
         {rec(7, 2, "a\" \"b", "a\"\r\n\"b", "a\"\"\r\n\"\"b")}},
        {"UTF-8 inside quotes", bytes("7;2;\"\xE2\x82\xAC \xC3\xA4\"\r\n"), {rec(7, 2, "€ ä", "€ ä", "€ ä")}},
        {"8-bit note without quotes", bytes("7;2;\x80 \xE4 \x9C\r\n"), {rec(7, 2, "€ ä œ", "€ ä œ", "€ ä œ")}},
        {"empty note", bytes("7;2;\"\"\r\n"), {rec(7, 2, "", "", "")}},
        {"text after the closing quote", bytes("7;2; x \"note\" tail\r\n"), {rec(7, 2, "note", "note", "note")}},
        {"unreadable lines are skipped",
         bytes("no separator\r\n"
               "abc;1;\r\n"
               "5;\r\n"
               "5;x;\r\n"
               ";1;\r\n"
               "2147483648;1;\r\n"
               "5;99999999999;\r\n"
               "6;1;\r\n"),
         {rec(6, 1, "", "", "")}},
        {"blanks before and text after numbers", bytes("  \t42xyz; 2junk;\"n\"\r\n"), {rec(42, 2, "n", "n", "n")}},
        {"signed numbers kept as read", bytes("-2147483648;-1;\r\n"), {rec(0x80000000u, 0xFFFFFFFFu, "", "", "")}},
        {"state 0 kept", bytes("9;0;\r\n"), {rec(9, 0, "", "", "")}},
        {"later record replaces earlier", bytes("9;2;\"old\"\r\n9;1;\r\n"), {rec(9, 1, "", "", "")}},
        {"last line without line end", bytes("9;2;\"end\""), {rec(9, 2, "end", "end", "end")}},
        {"8-bit note with a lone CR", bytes("7;2;a\rb\r\n"), {rec(7, 2, "a b", "a\rb", "a\rb")}},
        {"empty file", QByteArray(), {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<Bookmark> got;
        // The key of each pair must equal its record's serial; the order compared is the parse
        // result's, ascending by serial, as the first row shows.
        for (const auto &[serial, b] : parseBookmarks(row.content)) {
            EXPECT_EQ(serial, b.serial);
            got.push_back(b);
        }
        // This ASSERT ends the whole test, not just the row, so the loop below never indexes past
        // got.
        ASSERT_EQ(got.size(), row.expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].serial, row.expected[i].serial);
            EXPECT_EQ(got[i].state, row.expected[i].state);
            EXPECT_EQ(got[i].note, row.expected[i].note);
            EXPECT_EQ(got[i].storedNote, row.expected[i].storedNote);
            EXPECT_EQ(got[i].displayText, row.expected[i].displayText);
        }
    }
}

// One line per record, so that a failing row shows what differs.
std::vector<std::string> describe(const std::vector<Bookmark> &list)
{
    // One readable string per record, so a mismatch names the differing field.
    std::vector<std::string> out;
    for (const Bookmark &b : list)
        out.push_back(std::to_string(b.serial) + ";" + std::to_string(b.state) + ";note[" + b.note.toStdString() +
                      "] stored[" + b.storedNote.toStdString() + "] display[" + b.displayText.toStdString() + "]");
    return out;
}

// A file damaged by a crash, a disk error or a hand edit: what can be read is
// kept, and the next save writes it back.
TEST_F(BookmarkFile, DamagedFileKeepsItsReadableBookmarksThroughTheNextSave)
{
    // The rows expect an unclosed quote to end at its own line end, so the records after it
    // survive.
    struct Row {
        const char *name;
        QByteArray content;
        std::vector<Bookmark> expected;
    };
    const Row rows[] = {
        {"note without closing quote up to the end of the file",
         bytes("000000001;2;\"abc\r\n000000002;1;\r\n000000003;1;\r\n"),
         {makeBookmark(1, 2, QStringLiteral("abc")), makeBookmark(2, 1, {}), makeBookmark(3, 1, {})}},
        {"unclosed note before a note without quotes",
         bytes("1;2;\"first\r\n2;2;unquoted\r\n3;1;\r\n"),
         {makeBookmark(1, 2, QStringLiteral("first")), makeBookmark(2, 2, QStringLiteral("unquoted")),
          makeBookmark(3, 1, {})}},
        {"unclosed note with doubled quotes",
         bytes("1;2;\"say \"\"hi\"\"\r\n2;1;\r\n"),
         {makeBookmark(1, 2, QStringLiteral("say \"hi\"")), makeBookmark(2, 1, {})}},
        {"closed note of two lines before an unclosed one",
         bytes("1;2;\"two\r\nlines\"\r\n2;2;\"open\r\n3;1;\r\n"),
         {makeBookmark(1, 2, QStringLiteral("two\r\nlines")), makeBookmark(2, 2, QStringLiteral("open")),
          makeBookmark(3, 1, {})}},
        {"unclosed note cut off without line end",
         bytes("1;1;\r\n2;2;\"cut off"),
         {makeBookmark(1, 1, {}), makeBookmark(2, 2, QStringLiteral("cut off"))}},
        {"unclosed note before garbage",
         bytes("5;2;\"x\r\n\x00\xFF;\x01\r\ngarbage\r\n6;1;\r\n"),
         {makeBookmark(5, 2, QStringLiteral("x")), makeBookmark(6, 1, {})}},
        {"record cut off after its serial", bytes("1;1;\r\n2;"), {makeBookmark(1, 1, {})}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row replaces the file; the inner block destroys the store, and with it the lock,
        // before the second store loads.
        writeFile(row.content);
        {
            BookmarkStore store(home.path());
            ASSERT_EQ(store.load(), r::Ok);
            EXPECT_EQ(describe(store.list()), describe(row.expected));
            // The saved form must read back to the same records, so the damage neither returns nor
            // spreads.
            ASSERT_EQ(store.save(), r::Ok);
        }
        BookmarkStore again(home.path());
        ASSERT_EQ(again.load(), r::Ok);
        EXPECT_EQ(describe(again.list()), describe(row.expected));
    }
}

TEST_F(BookmarkFile, NotesComeBackUnchangedInTheNextRun)
{
    // Notes that could upset the format: quotes at the ends, per cent signs, mixed line ends, text
    // shaped like record lines, and an empty note.
    const QString notes[] = {
        QStringLiteral("\"quoted\" at both ends\""),
        QStringLiteral("100% sure %s %d %n"),
        QStringLiteral("line one\r\nline two\r\n\r\nafter an empty line"),
        QStringLiteral("lone\nLF and lone\rCR\r\n"),
        QString::fromUtf8("\xE2\x82\xAC \xE2\x80\x9E" "citing\xE2\x80\x9C \xC5\x93 \xC3\xA4 \xC5\xA0"),
        QStringLiteral("\"\r\n\""),
        QStringLiteral(";2;\"\r\n000000001;1;"),
        QString(),
    };
    {
        BookmarkStore store(home.path());
        ASSERT_EQ(store.load(), r::Ok);
        // Serials ascend with the notes, so listed[i] below belongs to notes[i].
        quint32 serial = 100000000;
        for (const QString &note : notes)
            ASSERT_EQ(store.setBookmark(serial++, 2, note), r::Ok);
    }
    // No save() was called: each setBookmark already wrote the file, and leaving the block gave
    // the lock back.
    BookmarkStore again(home.path());
    ASSERT_EQ(again.load(), r::Ok);
    quint32 serial = 100000000;
    for (const QString &note : notes) {
        SCOPED_TRACE(note.toStdString());
        EXPECT_EQ(again.state(serial), 2u);
        EXPECT_EQ(again.note(serial, 2), note);
        // A note is returned only for the state it was stored with.
        EXPECT_EQ(again.note(serial, 1), QString());  // asked for another state
        ++serial;
    }
    const std::vector<Bookmark> listed = again.list();
    ASSERT_EQ(listed.size(), std::size(notes));
    // The empty line gives two spaces, one for each of its CR LF pairs.
    EXPECT_EQ(listed[2].displayText, QStringLiteral("line one line two  after an empty line"));
    // The trailing CR LF becomes a trailing space.
    EXPECT_EQ(listed[3].displayText, QStringLiteral("lone LF and lone CR "));
    EXPECT_EQ(listed[0].storedNote, QStringLiteral("\"\"quoted\"\" at both ends\"\""));
}

TEST_F(BookmarkFile, SecondManagerOfTheSameUserIsRefusedForTheWholeRun)
{
    writeFile(bytes("000000042;1;\r\n"));
    // Held by pointer so reset can give the lock back halfway through.
    auto first = std::make_unique<BookmarkStore>(home.path());
    ASSERT_EQ(first->load(), r::Ok);

    BookmarkStore second(home.path());
    EXPECT_EQ(second.load(), r::InUse);
    EXPECT_EQ(bookmarkLoadMessage(r::InUse),
              QStringLiteral("Failed to load bookmarks. File is in use by another process."));
    EXPECT_FALSE(second.available());
    EXPECT_TRUE(second.list().empty());
    // The second one keeps its own changes in memory but never writes them.
    EXPECT_EQ(second.setBookmark(43, 1, QString()), r::InUse);
    EXPECT_EQ(second.state(43), 1u);
    EXPECT_EQ(readFile(), bytes("000000042;1;\r\n"));

    // Saving replaces the file; the lock stays.
    ASSERT_EQ(first->setBookmark(44, 1, QString()), r::Ok);
    // Writing the new file keeps the first store's lock: a fresh store is still refused.
    EXPECT_EQ(BookmarkStore(home.path()).load(), r::InUse);

    first.reset();
    BookmarkStore third(home.path());
    ASSERT_EQ(third.load(), r::Ok);
    EXPECT_TRUE(third.available());
    EXPECT_EQ(third.state(42), 1u);
    EXPECT_EQ(third.state(44), 1u);
    // 43 existed only in the second store's memory and never reached the file.
    EXPECT_EQ(third.state(43), 0u);
}

TEST_F(BookmarkFile, FailedSaveKeepsThePreviousFileAndIsReported)
{
    const QByteArray before = bytes("000000042;2;\"keep me\"\r\n000000043;1;\r\n");
    writeFile(before);
    BookmarkStore store(home.path());
    ASSERT_EQ(store.load(), r::Ok);

    struct Row {
        const char *name;
        BookmarkStore::Writer writer;
        int result;
    };
    // The writer gets the output device and the whole content; a false return is expected to give
    // OpenFailed, a throw ReaderFailed.
    const Row rows[] = {
        {"disk full halfway",
         [](QIODevice &out, const QByteArray &content) {
             out.write(content.left(content.size() / 2));
             return false;
         },
         r::OpenFailed},
        {"writer throws",
         [](QIODevice &out, const QByteArray &content) -> bool {
             out.write(content.left(5));
             throw std::runtime_error("interrupted");
         },
         r::ReaderFailed},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        store.setWriterForTesting(row.writer);
        EXPECT_EQ(store.setBookmark(42, 0, QString()), row.result);
        // The writer's partial bytes never reach the bookmark file: the previous content stays
        // whole.
        EXPECT_EQ(readFile(), before);
        // Nothing but the file and its lock is left in the folder.
        EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                  (QStringList{QStringLiteral("bookmarks.bmrk"), QStringLiteral("bookmarks.bmrk.lock")}));
        // The change is kept, so the successful save below writes the file without 42.
        EXPECT_EQ(store.state(42), 0u);  // the change stays for the next save
    }

    store.setWriterForTesting([](QIODevice &out, const QByteArray &content) {
        return out.write(content) == content.size();
    });
    EXPECT_EQ(store.save(), r::Ok);
    EXPECT_EQ(readFile(), bytes("000000043;1;\r\n"));
}

TEST_F(BookmarkFile, LoadFailuresLeaveTheStoreWithoutFile)
{
    struct Row {
        const char *name;
        // Run inside the loop, so each row sets up its own folder state.
        std::function<QString()> prepare;  // the data folder to use
        int result;
        const char *message;
    };
    const Row rows[] = {
        {"no data folder", [] { return QString(); }, r::NoDataFolder, "Failed to load bookmarks. Err=-1"},
        {"data folder is a file",
         [this] {
             QFile f(home.filePath(QStringLiteral("plain")));
             EXPECT_TRUE(f.open(QIODevice::WriteOnly));
             return f.fileName();
         },
         r::PathNotFound, "Failed to load bookmarks. Path not found."},
        {"bookmark file is a folder",
         [this] {
             // A folder where the bookmark file belongs.
             EXPECT_TRUE(QDir().mkpath(path()));
             return home.path();
         },
         r::OpenFailed, "Failed to load bookmarks. Err=-2"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        BookmarkStore store(row.prepare());
        const int result = store.load();
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(bookmarkLoadMessage(result), QString::fromUtf8(row.message));
        EXPECT_FALSE(store.available());
        // Without a file the store still keeps bookmarks in memory, but save reports InUse.
        store.set(5, 1, QString());
        EXPECT_EQ(store.state(5), 1u);
        EXPECT_EQ(store.save(), r::InUse);
    }
}

TEST_F(BookmarkFile, SpecialFileInPlaceOfTheBookmarksIsRefusedWithoutBlocking)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    // A FIFO stands where the file belongs: load must refuse it instead of blocking on opening it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path()).constData(), 0600), 0);
    BookmarkStore store(home.path());
    EXPECT_EQ(store.load(), r::OpenFailed);
    EXPECT_FALSE(store.available());
    // The lock was given back.
    QFile::remove(path());
    // store is still alive, so this load succeeding shows the failed load released its lock.
    EXPECT_EQ(BookmarkStore(home.path()).load(), r::Ok);
}

TEST_F(BookmarkFile, FileTheUserMayNotChangeIsAccessDenied)
{
    // Root ignores the mode bits, so the read-only file would still open for writing.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not apply to root";
    writeFile(bytes("000000042;1;\r\n"));
    ASSERT_TRUE(QFile::setPermissions(path(), QFile::ReadOwner));
    BookmarkStore store(home.path());
    EXPECT_EQ(store.load(), r::AccessDenied);
    EXPECT_EQ(bookmarkLoadMessage(r::AccessDenied), QStringLiteral("Failed to load bookmarks. Access denied."));
    EXPECT_FALSE(store.available());
}

TEST(BookmarkMessages, EveryLoadResult)
{
    // Codes without a message of their own fall back to "Err=" and the code; 0 gives the empty
    // text.
    const std::pair<int, const char *> rows[] = {
        {0, ""},
        {-1, "Failed to load bookmarks. Err=-1"},
        {-2, "Failed to load bookmarks. Err=-2"},
        {-3, "Failed to load bookmarks. File is in use by another process."},
        {-4, "Failed to load bookmarks. Failed to open file."},
        {-5, "Failed to load bookmarks. Path not found."},
        {-6, "Failed to load bookmarks. Access denied."},
        {-9, "Failed to load bookmarks. Err=-9"},
    };
    for (auto [result, message] : rows) {
        SCOPED_TRACE(result);
        EXPECT_EQ(bookmarkLoadMessage(result), QString::fromUtf8(message));
    }
}

TEST(BookmarkStoreLocation, UnderTheUsersDataFolder)
{
    // A store built without a folder takes the user's data folder.
    const QString path = BookmarkStore().filePath();
    EXPECT_TRUE(path.endsWith(QStringLiteral("/Veltrac/TARVO Deployment Server Manager/bookmarks.bmrk")))
        << path.toStdString();
}

}  // namespace
}  // namespace upl::model
