// The log view over a document filled directly (no server): virtual rows,
// following the end, clear and save.
#include "shell/view.h"

#include "model/document.h"

#include "shell_test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QSignalSpy>

namespace upl::shell {
namespace {

using test::waitUntil;

// 2024-05-01 12:03:09 UTC, 14:03:09 in Vienna (summer time).
constexpr qint64 kTime = 1714564989;

// Members are built in declaration order, so data exists before doc is created on its path, and
// doc before the view over it. prompts answers every question and file dialog the view raises.
class LogViewTest : public testing::Test {
protected:
    LogViewTest() : doc(data.path()), view(doc) { view.resize(600, 300); }

    // Goes through the model's data, so an uncached row triggers a page fetch from the document. A
    // row at or past the count gives an empty string.
    QString row(int r) const { return view.logModel()->data(view.logModel()->index(r), Qt::DisplayRole).toString(); }
    // A current index alone is not a selection, so -1 is returned unless that index is also
    // selected.
    int selectedRow() const
    {
        const QModelIndex current = view.currentIndex();
        return current.isValid() && view.selectionModel()->isSelected(current) ? current.row() : -1;
    }
    void addLines(int count, const QString &text = QStringLiteral("line %1"))
    {
        const int start = int(doc.logCount());
        for (int i = 0; i < count; ++i)
            doc.addLogLine(kTime + start + i, text.arg(start + i));
    }

    test::FakePrompts prompts;
    QTemporaryDir data;
    QTemporaryDir files;
    model::CUPLManagerDoc doc;
    CUPLManagerView view;
};

TEST_F(LogViewTest, RowsComeFromTheDocumentOnDemand)
{
    // With an empty document the counts match and the update returns early, leaving the first-line
    // selection still pending.
    view.updateRowCount();
    EXPECT_EQ(view.logModel()->rowCount(), 0);
    addLines(20000);
    view.show();
    view.updateRowCount();
    ASSERT_EQ(view.logModel()->rowCount(), 20000);
    // kTime falls in Vienna summer time, so the local text reads 14:03:09.
    EXPECT_EQ(row(0), "2024.05.01, 14:03:09 -> line 0");
    EXPECT_EQ(row(19999), doc.logTexts(19999, 19999).value(0));
    EXPECT_EQ(row(12345), doc.logTexts(12345, 12345).value(0));
    EXPECT_EQ(row(20000), "");
    test::screenshot(&view, "log_view");
}

TEST_F(LogViewTest, FirstLineIsSelectedAndTheEndIsFollowedOnlyWhenSelected)
{
    view.show();
    addLines(1);
    view.updateRowCount();
    // The last row is now selected, so the next update counts as following the end.
    EXPECT_EQ(selectedRow(), 0);  // the first update selects the first line

    // The last row is selected: new lines move the selection to the newest.
    addLines(50);
    view.updateRowCount();
    // Row 0 was both selected and last of one shown row, so 50 new lines move the selection to row
    // 50.
    EXPECT_EQ(selectedRow(), 50);
    addLines(10);
    view.updateRowCount();
    EXPECT_EQ(selectedRow(), 60);
    EXPECT_TRUE(view.viewport()->rect().intersects(view.visualRect(view.logModel()->index(60))));

    // Another row is selected: the view stays where it is.
    view.setCurrentIndex(view.logModel()->index(3));
    addLines(10);
    view.updateRowCount();
    EXPECT_EQ(selectedRow(), 3);
    EXPECT_EQ(view.logModel()->rowCount(), 71);
}

TEST_F(LogViewTest, FullLogKeepsItsCountAndRedrawsEveryRow)
{
    // The log is filled exactly to its limit; the three lines added next each drop the oldest one.
    constexpr int kLimit = int(model::CUPLManagerDoc::kLogLimit);
    view.show();
    addLines(kLimit);
    view.updateRowCount();
    ASSERT_EQ(view.logModel()->rowCount(), kLimit);
    EXPECT_EQ(row(0), "2024.05.01, 14:03:09 -> line 0");
    view.setCurrentIndex(view.logModel()->index(kLimit - 1));

    // Full: every new line drops the oldest, so the count stays and each row
    // now holds the line after the one it showed.
    QSignalSpy redraws(view.logModel(), &QAbstractItemModel::dataChanged);
    QSignalSpy inserts(view.logModel(), &QAbstractItemModel::rowsInserted);
    // start is kLimit here, so the lines added are numbered kLimit, kLimit + 1 and kLimit + 2; the
    // last row therefore ends with kLimit + 2.
    addLines(3);
    view.updateRowCount();
    EXPECT_EQ(doc.logCount(), std::size_t(kLimit));
    EXPECT_EQ(view.logModel()->rowCount(), kLimit);
    // The count is unchanged, so updateRowCount takes the equal-count branch: no insertion, one
    // dataChanged over rows 0 to kLimit - 1.
    EXPECT_EQ(inserts.count(), 0);
    ASSERT_EQ(redraws.count(), 1);
    EXPECT_EQ(redraws[0][0].toModelIndex().row(), 0);
    EXPECT_EQ(redraws[0][1].toModelIndex().row(), kLimit - 1);
    EXPECT_TRUE(row(0).endsWith(" -> line 3"));
    EXPECT_TRUE(row(kLimit - 1).endsWith(QStringLiteral(" -> line %1").arg(kLimit + 2)));
    EXPECT_EQ(selectedRow(), kLimit - 1);

    // Nothing new: no redraw.
    view.updateRowCount();
    // The trimmed flag is taken by the previous update, so a second poll with nothing new sends no
    // signal.
    EXPECT_EQ(redraws.count(), 1);
}

TEST_F(LogViewTest, ContextMenuIsGreyedWhileNotLoggedOn)
{
    view.show();
    addLines(3);
    view.updateRowCount();
    // No connection is made in this fixture, so the status is not logged on and both commands are
    // disabled.
    EXPECT_EQ(test::contextMenuItems(&view), QStringList({"Clear=off", "Save=off"}));
}

TEST_F(LogViewTest, ClearAsksAndDropsOnlyTheLocalCopy)
{
    addLines(5);
    view.updateRowCount();
    // The first Clear is answered No and keeps all five lines; the second is answered Yes.
    prompts.answers = {false, true};
    view.clearLog();
    EXPECT_EQ(doc.logCount(), 5u);
    ASSERT_EQ(prompts.questions.size(), 1);
    EXPECT_EQ(prompts.questions[0], "Clear log|Are you sure you wish to clear?");
    view.clearLog();
    EXPECT_EQ(doc.logCount(), 0u);
    view.updateRowCount();
    // The count drops from 5 to 0, which goes through the model's reset path.
    EXPECT_EQ(view.logModel()->rowCount(), 0);
    // Lines that come afterwards are shown from the top again.
    addLines(2);
    view.updateRowCount();
    EXPECT_EQ(view.logModel()->rowCount(), 2);
    EXPECT_EQ(row(1), "2024.05.01, 14:03:10 -> line 1");
}

TEST_F(LogViewTest, SaveWritesLocalTimeTextAndCrLfInUtf8)
{
    doc.addLogLine(kTime, QStringLiteral("Grüße vom Server"));
    // 200 days later Vienna is on standard time (UTC+1), so the same UTC time reads 13:03:09.
    doc.addLogLine(kTime + 86400 * 200, QStringLiteral("winter"));  // 2024-11-17, standard time
    doc.addLogLine(kTime + 1, QString(3000, QChar(0x00E9)));        // 6000 bytes of "é"
    const QString path = files.filePath("log.txt");
    prompts.savePaths = {path};
    view.saveLog();
    EXPECT_TRUE(prompts.messages.isEmpty());
    ASSERT_EQ(prompts.saveFilters.size(), 1);
    EXPECT_EQ(prompts.saveFilters[0], "Text files (*.txt);;All files (*.*)|txt");

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QList<QByteArray> lines = bytes.split('\n');
    // split on '\n' leaves one empty piece after the final line end.
    ASSERT_EQ(lines.size(), 4);  // three lines and nothing after the last line end
    EXPECT_EQ(lines[0], QByteArray("2024.05.01, 14:03:09 -> Gr\xc3\xbc\xc3\x9f" "e vom Server\r"));
    EXPECT_EQ(lines[1], QByteArray("2024.11.17, 13:03:09 -> winter\r"));
    EXPECT_TRUE(lines[3].isEmpty());
    // The long line: at most 4000 bytes with its line end, cut between
    // characters, still valid UTF-8 and still ending in CR LF.
    const QByteArray longLine = lines[2] + '\n';
    EXPECT_LE(longLine.size(), 4000);
    // é is two bytes in UTF-8, so a cut between characters can end up to two bytes short of the
    // 4000-byte bound.
    EXPECT_GE(longLine.size(), 3998);
    EXPECT_TRUE(longLine.startsWith("2024.05.01, 14:03:10 -> \xc3\xa9"));
    EXPECT_TRUE(longLine.endsWith("\xc3\xa9\r\n"));
    EXPECT_FALSE(bytes.startsWith("\xef\xbb\xbf"));
}

TEST_F(LogViewTest, SaveCancelledOrFailedWritesNothingAndFailureIsTold)
{
    addLines(3);
    // No path is queued, so the dialog returns an empty name, which saveLog treats as cancelled.
    view.saveLog();  // cancelled
    EXPECT_TRUE(prompts.messages.isEmpty());

    prompts.savePaths = {files.filePath("no such folder/log.txt")};
    view.saveLog();
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_TRUE(prompts.messages[0].startsWith("Save|")) << prompts.messages[0].toStdString();
}

TEST_F(LogViewTest, SaveAsksBeforeCreatingOrReplacingAndRefusesReadOnlyFiles)
{
    addLines(2);
    const QString fresh = files.filePath("new.txt");
    const QString existing = files.filePath("existing.txt");
    const QString readOnly = files.filePath("read-only.txt");
    for (const QString &path : {existing, readOnly}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old\n");
    }
    // Only read bits are left, so the file cannot be written by its owner.
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ReadUser));
    const auto content = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
    };
    const QString createQuestion = QStringLiteral("Save As|%1\nThis file does not exist.\nDo you want to create it?");
    const QString replaceQuestion = QStringLiteral("Save As|%1 already exists.\nDo you want to replace it?");

    const struct {
        const char *name;
        std::deque<QString> chosen;  // the names chosen in the dialog, one per showing
        std::deque<bool> answers;
        QStringList questions;
        QStringList messages;
        QString written;  // the file that holds the log afterwards
    } rows[] = {
        {"new file, Yes", {fresh}, {true}, {createQuestion.arg(fresh)}, {}, fresh},
        {"new file, No, then cancelled", {fresh}, {false}, {createQuestion.arg(fresh)}, {}, {}},
        {"existing file, No, then cancelled", {existing}, {false}, {replaceQuestion.arg(existing)}, {}, {}},
        {"read-only file refused, then a new one",
         {readOnly, fresh},
         {true},
         {createQuestion.arg(fresh)},
         {QStringLiteral("Save As|%1\nThis file is set to read-only.\nTry again with a different file name.")
              .arg(readOnly)},
         fresh},
        {"existing file, Yes", {existing}, {true}, {replaceQuestion.arg(existing)}, {}, existing},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // fresh is deleted before every row so that choosing it always raises the create question.
        QFile::remove(fresh);
        prompts.savePaths = row.chosen;
        prompts.answers = row.answers;
        prompts.questions.clear();
        prompts.messages.clear();
        view.saveLog();
        EXPECT_EQ(prompts.questions, row.questions);
        EXPECT_EQ(prompts.messages, row.messages);
        // Every queued name must be used: the read-only row needs a second showing of the dialog.
        EXPECT_TRUE(prompts.savePaths.empty());
        EXPECT_EQ(content(readOnly), "old\n");
        EXPECT_EQ(content(fresh).startsWith("2024.05.01"), row.written == fresh);
        // Row order matters: the "existing file, Yes" row comes last, because the earlier rows
        // expect the existing file still to hold its old text.
        EXPECT_EQ(content(existing).startsWith("2024.05.01"), row.written == existing);
    }
}

TEST_F(LogViewTest, LongLinesAreScrolledToNotCut)
{
    view.resize(500, 200);
    view.show();
    doc.addLogLine(kTime, QStringLiteral("short"));
    doc.addLogLine(kTime, QStringLiteral("a long line that goes on ") + QString(60, QLatin1Char('x')) +
                              QStringLiteral(" and ends here"));
    view.updateRowCount();
    // The scroll bar range is set after layout, so the test waits for it instead of reading it at
    // once.
    ASSERT_TRUE(waitUntil([&] { return view.horizontalScrollBar()->maximum() > 0; }, 5000));

    // One column, 1024 pixels at 96 dpi, whatever the window's width.
    const int width = 1024 * view.logicalDpiX() / 96;
    EXPECT_EQ(view.visualRect(view.logModel()->index(1)).width(), width);
    // The column width is fixed at 1024 pixels scaled by dpi, so the scroll range is that width
    // less the viewport width, whatever the window's size.
    EXPECT_EQ(view.horizontalScrollBar()->maximum(), width - view.viewport()->width());
    EXPECT_TRUE(view.horizontalScrollBar()->isVisible());
    test::screenshot(&view, "log_view_long_lines");
    view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum());
    test::screenshot(&view, "log_view_long_lines_scrolled");
}

}  // namespace
}  // namespace upl::shell
