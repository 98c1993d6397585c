// The bookmark editor over a document whose bookmark store lives in a
// temporary data folder: the list and its icons, the fields and the editing
// mode, the buttons and keys, the note's limit and the size kept in the
// settings.
#include "devices/dlg_edit_bookmark.h"
#include "devices/state_images.h"

#include "model/document.h"
#include "shell/help.h"
#include "shell/settings.h"

#include "shell_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <memory>

namespace upl::devices {
namespace {

using shell::test::waitUntil;
using Column = BookmarkListModel::Column;

// Fixture for every test: a fresh document over its own temporary data folder, settings cleared,
// and a fixed owner window. Members are built in declaration order and destroyed in reverse. So
// the folder exists before the document opens it, and the dialog goes before the owner that is its
// parent widget.
class EditBookmarkTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Cleared so a size stored by an earlier test cannot change the size the next dialog opens
        // with.
        shell::test::clearSettings();
        // A known owner geometry gives the centring check in SizeIsKeptAndNeverBelowTheDesign a
        // fixed target.
        owner.setGeometry(100, 50, 900, 600);
        // Every test relies on the bookmark store having opened inside the temporary folder;
        // without it the checks on stored states would mean nothing.
        ASSERT_TRUE(doc->bookmarksAvailable());
    }
    // Closes and deletes the dialog while the document it was built over still exists.
    void TearDown() override { dialog.reset(); }

    // Replaces any dialog opened before, because the assignment deletes the old one, so one test
    // can open the editor many times. The default -1 asks for no bookmark in particular.
    CDlgEditBookmark &open(qint64 preselected = -1)
    {
        dialog = std::make_unique<CDlgEditBookmark>(*doc, preselected, &owner);
        dialog->show();
        dialog->activateWindow();
        // Key clicks only reach a window that has become active, so this waits up to five seconds.
        // EXPECT rather than ASSERT because the helper must still return a reference.
        EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == dialog.get(); }, 5000));
        return *dialog;
    }

    // The list as "serial|display text", one entry per row.
    QStringList rows() const
    {
        QStringList out;
        // Read straight from the model, so the text is what the list shows, not what the document
        // stores.
        const auto *m = dialog->listModel();
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->index(r, Column::SerialColumn).data().toString() + QLatin1Char('|') +
                       m->index(r, Column::NoteColumn).data().toString();
        return out;
    }
    int selectedRow() const
    {
        const QModelIndexList selected = dialog->list()->selectionModel()->selectedRows();
        // -1 stands for no selection, as right after New.
        return selected.isEmpty() ? -1 : selected.first().row();
    }
    qint64 iconKey(int row) const
    {
        // The icon is compared by pixmap cache key, so the check passes only if the model hands
        // out the very pixmap from the state strip, not a copy drawn alike.
        return qvariant_cast<QPixmap>(dialog->listModel()->index(row, Column::IconColumn).data(Qt::DecorationRole))
            .cacheKey();
    }
    // The strip at the dialog's own image size, indexed by the state_image constant the test
    // expects.
    qint64 stripKey(int image) const { return stateImages(dialog->imageSize())[image].cacheKey(); }
    QString tooltip(int row, int column = Column::NoteColumn) const
    {
        // Defaults to the note column, the only one the tests expect a tooltip on.
        return dialog->listModel()->index(row, column).data(Qt::ToolTipRole).toString();
    }

    // Which of Update, Cancel, New, Remove, OK and the list are enabled, as
    // letters: "UCNROL" with '-' for a disabled one.
    QString enabled() const
    {
        QString out;
        // The fixed order of this table is what gives each letter its place; "UC----" means only
        // Update and Cancel respond, as while editing.
        const std::pair<QWidget *, char> controls[] = {
            {dialog->updateButton(), 'U'}, {dialog->cancelButton(), 'C'}, {dialog->newButton(), 'N'},
            {dialog->removeButton(), 'R'}, {dialog->okButton(), 'O'},     {dialog->list(), 'L'}};
        for (const auto &[widget, letter] : controls)
            out += widget->isEnabled() ? QLatin1Char(letter) : QLatin1Char('-');
        return out;
    }

    void typeNote(const QString &text)
    {
        // The cursor goes to the end so typed text is appended after what the field already holds.
        dialog->noteField()->setFocus();
        dialog->noteField()->moveCursor(QTextCursor::End);
        // One key at a time, so the editor reacts to each keystroke: the mode change and the
        // length limit act as they would for a user.
        QTest::keyClicks(dialog->noteField(), text);
    }
    // Inserted at the cursor as a paste would be.
    void insertNote(const QString &text)
    {
        dialog->noteField()->setFocus();
        // Goes in at the current cursor with no move to the end, in one step, like a paste.
        dialog->noteField()->insertPlainText(text);
    }
    void clearNote()
    {
        dialog->noteField()->setFocus();
        // Select all and Delete goes through ordinary editing, so clearing counts as an edit and
        // switches the dialog into editing mode.
        dialog->noteField()->selectAll();
        QTest::keyClick(dialog->noteField(), Qt::Key_Delete);
    }
    void click(QPushButton *button)
    {
        // A mouse click on a disabled button does nothing without any error, so the state is
        // checked first. A failure here leaves only this helper; the test is marked failed but
        // goes on.
        ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    QWidget owner;
    QTemporaryDir data;
    // Built from the folder's path, which is why the folder is declared above it.
    std::unique_ptr<model::CUPLManagerDoc> doc = std::make_unique<model::CUPLManagerDoc>(data.path());
    // Answers the dialog's questions from its answers list and records each one as "title|text",
    // as DeleteKeyAsksAndRemoveDoesNot reads it.
    shell::test::FakePrompts prompts;
    std::unique_ptr<CDlgEditBookmark> dialog;
};

// Even with nothing stored, New, Remove, OK and the list stay enabled; only the fields are locked.
TEST_F(EditBookmarkTest, EmptyStoreLeavesTheFieldsEmptyAndReadOnly)
{
    open();
    EXPECT_EQ(dialog->windowTitle(), "Edit bookmarks");
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(dialog->listModel()->rowCount(), 0);
    EXPECT_TRUE(dialog->serialField()->text().isEmpty());
    EXPECT_TRUE(dialog->noteField()->toPlainText().isEmpty());
    EXPECT_TRUE(dialog->serialField()->isReadOnly());
    EXPECT_TRUE(dialog->noteField()->isReadOnly());
    EXPECT_EQ(enabled(), "--NROL");
    EXPECT_EQ(dialog->mode(), 0);
    shell::test::screenshot(dialog.get(), "bookmark-editor-empty");
}

TEST_F(EditBookmarkTest, ListShowsIconsSerialsAndOneLineNotes)
{
    // Serial 1234 is shown padded to nine digits, as 000001234.
    doc->setBookmark(1234, 1, {});
    // The note mixes CRLF, a bare LF, quotes and markup. In the list row each line break becomes
    // one space and the markup stays literal text.
    doc->setBookmark(100200300, 2, "first line\r\nsecond \"quoted\"\nthird <b>not bold</b>");
    doc->setBookmark(999999999, 2, "short");
    open();

    EXPECT_EQ(rows(), QStringList({"000001234|", "100200300|first line second \"quoted\" third <b>not bold</b>",
                                   "999999999|short"}));
    EXPECT_EQ(dialog->listModel()->headerData(Column::IconColumn, Qt::Horizontal, Qt::DisplayRole).toString(), "");
    EXPECT_EQ(dialog->listModel()->headerData(Column::SerialColumn, Qt::Horizontal, Qt::DisplayRole).toString(),
              "TARVO device    ");
    EXPECT_EQ(dialog->listModel()->headerData(Column::NoteColumn, Qt::Horizontal, Qt::DisplayRole).toString(),
              "Note      ");
    // State 1 gets the plain bookmark icon, state 2 the one with a note.
    EXPECT_EQ(iconKey(0), stripKey(state_image::Bookmark));
    EXPECT_EQ(iconKey(1), stripKey(state_image::BookmarkNote));

    // The tooltip: only on the note of a bookmark with a note, in full with
    // its line breaks, and as plain text whatever the note holds.
    EXPECT_TRUE(tooltip(0).isEmpty());
    EXPECT_TRUE(tooltip(1, Column::SerialColumn).isEmpty());
    const QString full = tooltip(1);
    // Parsed back as HTML, the tooltip yields the markup as literal characters, so the tooltip
    // escaped it. Each CRLF comes back as a single line break.
    QTextDocument shown;
    shown.setHtml(full);
    EXPECT_EQ(shown.toPlainText(), "first line\nsecond \"quoted\"\nthird <b>not bold</b>");

    // Columns: the icon one image plus 4 pixels, the serial wide enough for
    // nine digits, the note the rest of the list.
    const QHeaderView *header = dialog->list()->header();
    EXPECT_EQ(header->sectionSize(Column::IconColumn), dialog->imageSize() + 4);
    EXPECT_EQ(header->sectionResizeMode(Column::IconColumn), QHeaderView::Fixed);
    EXPECT_EQ(header->sectionResizeMode(Column::SerialColumn), QHeaderView::Fixed);
    EXPECT_GE(header->sectionSize(Column::SerialColumn),
              dialog->list()->fontMetrics().horizontalAdvance("000000000") + 8);
    // The header spans exactly the viewport, so the note column takes whatever the fixed icon and
    // serial columns leave.
    EXPECT_EQ(header->length(), dialog->list()->viewport()->width());
}

TEST_F(EditBookmarkTest, IconForEveryStoredState)
{
    // States other than 1 and 2 come only from a file written elsewhere; a
    // state past the strip shows no icon instead of reading beyond it.
    struct Row {
        quint32 state;
        int image;
    };
    // Only states 1 to 3 have an image. 4, the largest signed value and the all-ones value all map
    // to -1.
    const Row table[] = {{1, state_image::Bookmark}, {2, state_image::BookmarkNote}, {3, state_image::BookmarkAny},
                         {4, -1},                    {2147483647u, -1},             {0xFFFFFFFFu, -1}};
    for (const Row &row : table)
        EXPECT_EQ(BookmarkListModel::imageIndex(row.state), row.image) << "state " << row.state;

    // Stored straight in the document, as a file written elsewhere could hold them; rows come out
    // in serial order, so row 0 is state 3.
    doc->setBookmark(100000001, 3, {});
    doc->setBookmark(100000002, 4, {});
    doc->setBookmark(100000003, 0xFFFFFFFFu, {});
    open();
    ASSERT_EQ(dialog->listModel()->rowCount(), 3);
    EXPECT_EQ(iconKey(0), stripKey(state_image::BookmarkAny));
    EXPECT_TRUE(dialog->listModel()->index(1, Column::IconColumn).data(Qt::DecorationRole).isNull());
    EXPECT_TRUE(dialog->listModel()->index(2, Column::IconColumn).data(Qt::DecorationRole).isNull());
    // Paints the rows that have no icon.
    dialog->list()->viewport()->repaint();
}

TEST_F(EditBookmarkTest, PreselectionPicksTheRowToShow)
{
    doc->setBookmark(100000001, 1, {});
    doc->setBookmark(100000002, 2, "middle");
    doc->setBookmark(100000003, 1, {});
    struct Row {
        qint64 preselected;
        int row;
        const char *serial;
    };
    // Each entry opens a new dialog. An unknown serial and -1 both fall back to the first row.
    const Row table[] = {{100000002, 1, "100000002"},   // a bookmark
                         {100000003, 2, "100000003"},   // the last one
                         {-1, 0, "100000001"},          // none: the first
                         {123456789, 0, "100000001"}};  // a device without bookmark
    for (const Row &row : table) {
        open(row.preselected);
        EXPECT_EQ(selectedRow(), row.row) << row.preselected;
        EXPECT_EQ(dialog->list()->currentIndex().row(), row.row) << row.preselected;
        EXPECT_EQ(dialog->serialField()->text(), row.serial) << row.preselected;
        // With a bookmark shown, its serial is fixed and only the note can be edited.
        EXPECT_TRUE(dialog->serialField()->isReadOnly());
        EXPECT_FALSE(dialog->noteField()->isReadOnly());
        EXPECT_EQ(enabled(), "--NROL") << row.preselected;
    }
    open(100000002);
    EXPECT_EQ(dialog->noteField()->toPlainText(), "middle");
}

TEST_F(EditBookmarkTest, NoteAddedThenRemovedSwitchesTheState)
{
    doc->setBookmark(100000001, 1, {});
    doc->setBookmark(100000002, 1, {});
    open(100000002);

    typeNote("check the antenna");
    // One keystroke is enough to enter editing mode, which locks New, Remove, OK and the list
    // until Update or Cancel.
    EXPECT_EQ(dialog->mode(), CDlgEditBookmark::kEditing);
    EXPECT_EQ(enabled(), "UC----");
    click(dialog->updateButton());
    // Adding a note moves the bookmark from state 1 to state 2. Clearing it below moves it back to
    // 1, and the icon follows both times.
    EXPECT_EQ(doc->bookmarkState(100000002), 2u);
    EXPECT_EQ(doc->bookmarkNote(100000002, 2), "check the antenna");
    EXPECT_EQ(rows(), QStringList({"100000001|", "100000002|check the antenna"}));
    EXPECT_EQ(iconKey(1), stripKey(state_image::BookmarkNote));
    EXPECT_EQ(selectedRow(), 1);
    EXPECT_EQ(enabled(), "--NROL");
    EXPECT_EQ(dialog->mode(), 0);

    // Clearing alone, with nothing typed, also counts as an edit.
    clearNote();
    EXPECT_EQ(dialog->mode(), CDlgEditBookmark::kEditing);
    click(dialog->updateButton());
    EXPECT_EQ(doc->bookmarkState(100000002), 1u);
    EXPECT_EQ(rows(), QStringList({"100000001|", "100000002|"}));
    EXPECT_EQ(iconKey(1), stripKey(state_image::Bookmark));
    EXPECT_EQ(selectedRow(), 1);

    // Every change went to the file at once.
    model::CUPLManagerDoc second(data.path());  // the first one holds the file
    // A second document over the same folder while the first is alive reports InUse.
    EXPECT_EQ(second.bookmarkLoadResult(), model::bookmark_result::InUse);
    // Once the first document and the dialog are gone, a new document over the folder reads state
    // 1, so the update reached the file rather than staying in memory.
    doc.reset();
    dialog.reset();
    model::CUPLManagerDoc reopened(data.path());
    EXPECT_EQ(reopened.bookmarkState(100000002), 1u);
}

TEST_F(EditBookmarkTest, EnterInTheNoteBreaksTheLineAndTheNoteIsStoredWithCrLf)
{
    doc->setBookmark(100000001, 1, {});
    open(100000001);
    typeNote("line one");
    // Both Return and Enter insert a line break here instead of pressing a default button; the
    // dialog stays open.
    QTest::keyClick(dialog->noteField(), Qt::Key_Return);
    typeNote("line two");
    QTest::keyClick(dialog->noteField(), Qt::Key_Enter);
    typeNote("three");
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->noteField()->toPlainText(), "line one\nline two\nthree");
    click(dialog->updateButton());
    EXPECT_TRUE(dialog->isVisible());
    // The field holds LF, the stored note holds CRLF: each break is converted on the way to the
    // document.
    EXPECT_EQ(doc->bookmarkNote(100000001, 2), "line one\r\nline two\r\nthree");
    EXPECT_EQ(rows(), QStringList({"100000001|line one line two three"}));

    // Shown again, the stored line breaks are line breaks in the field, and
    // the note goes back unchanged; a no-break space stays what it is.
    doc->setBookmark(100000002, 2, QString::fromUtf8("a\r\nb\u00a0c"));
    open(100000002);
    // The stored CRLF becomes a single break: two blocks, not an extra empty line.
    EXPECT_EQ(dialog->noteField()->blockCount(), 2);
    typeNote("!");
    click(dialog->updateButton());
    // Only the typed "!" differs, so the no-break space was not turned into a plain space on the
    // round trip.
    EXPECT_EQ(doc->bookmarkNote(100000002, 2), QString::fromUtf8("a\r\nb\u00a0c!"));
}

TEST_F(EditBookmarkTest, CancelRestoresTheShownBookmark)
{
    doc->setBookmark(100000001, 2, "kept");
    doc->setBookmark(100000002, 1, {});
    open(100000001);

    // By the button, and by Escape in either field.
    for (int way = 0; way < 2; ++way) {
        typeNote(" and more");
        EXPECT_EQ(enabled(), "UC----") << way;
        if (way == 0)
            click(dialog->cancelButton());
        else
            QTest::keyClick(dialog->noteField(), Qt::Key_Escape);
        EXPECT_TRUE(dialog->isVisible()) << way;
        EXPECT_EQ(dialog->noteField()->toPlainText(), "kept") << way;
        EXPECT_EQ(dialog->serialField()->text(), "100000001") << way;
        EXPECT_EQ(enabled(), "--NROL") << way;
        EXPECT_EQ(dialog->mode(), 0) << way;
        // The document never saw the edit, since nothing is written before Update.
        EXPECT_EQ(doc->bookmarkNote(100000001, 2), "kept") << way;
    }

    // Escape in a field with nothing to cancel does nothing; elsewhere it
    // closes the dialog.
    QTest::keyClick(dialog->serialField(), Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());
    // From the list, Escape closes the dialog as Rejected.
    QTest::keyClick(dialog->list(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
}

TEST_F(EditBookmarkTest, DeleteKeyAsksAndRemoveDoesNot)
{
    for (quint32 serial : {100000001u, 100000002u, 100000003u, 100000004u})
        doc->setBookmark(serial, 1, {});
    open(100000002);
    // The Delete key is only watched on the list, so it needs the focus.
    dialog->list()->setFocus();

    // A "no" answer: the question is asked once, with the serial in its text, and the bookmark and
    // all four rows stay.
    prompts.answers = {false};
    QTest::keyClick(dialog->list(), Qt::Key_Delete);
    EXPECT_EQ(prompts.questions, QStringList({"Delete bookmark|Delete bookmark for 100000002?"}));
    EXPECT_EQ(doc->bookmarkState(100000002), 1u);
    EXPECT_EQ(rows().size(), 4);

    prompts.answers = {true};
    QTest::keyClick(dialog->list(), Qt::Key_Delete);
    EXPECT_EQ(doc->bookmarkState(100000002), 0u);
    EXPECT_EQ(rows(), QStringList({"100000001|", "100000003|", "100000004|"}));
    // The row at the same number is shown next, and the list keeps the focus.
    EXPECT_EQ(selectedRow(), 1);
    EXPECT_EQ(dialog->serialField()->text(), "100000003");
    EXPECT_TRUE(dialog->list()->hasFocus());

    // Cleared so that the empty check below proves the Remove button asked nothing.
    prompts.questions.clear();
    click(dialog->removeButton());
    EXPECT_TRUE(prompts.questions.isEmpty());
    EXPECT_EQ(doc->bookmarkState(100000003), 0u);
    EXPECT_EQ(rows(), QStringList({"100000001|", "100000004|"}));
    EXPECT_EQ(selectedRow(), 1);

    // Removing the last row shows the row before it; the last bookmark gone
    // leaves the fields empty and read-only.
    click(dialog->removeButton());
    EXPECT_EQ(selectedRow(), 0);
    EXPECT_EQ(dialog->serialField()->text(), "100000001");
    click(dialog->removeButton());
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_TRUE(dialog->serialField()->text().isEmpty());
    EXPECT_TRUE(dialog->noteField()->isReadOnly());
    EXPECT_TRUE(doc->listBookmarks().empty());
}

TEST_F(EditBookmarkTest, NewBookmarkForAnySerial)
{
    doc->setBookmark(100000005, 2, "old");
    open(100000005);

    // New clears the selection and both fields, unlocks the serial and puts the focus in it.
    // Update stays off until something is typed.
    click(dialog->newButton());
    EXPECT_EQ(selectedRow(), -1);
    EXPECT_EQ(dialog->mode(), CDlgEditBookmark::kNewBookmark);
    EXPECT_TRUE(dialog->serialField()->text().isEmpty());
    EXPECT_TRUE(dialog->noteField()->toPlainText().isEmpty());
    EXPECT_FALSE(dialog->serialField()->isReadOnly());
    EXPECT_FALSE(dialog->noteField()->isReadOnly());
    EXPECT_TRUE(dialog->serialField()->hasFocus());
    EXPECT_FALSE(dialog->updateButton()->isEnabled());

    // Digits only, nine at most: whatever is typed fits a serial.
    QTest::keyClicks(dialog->serialField(), "12ab3-4 5678901234");
    EXPECT_EQ(dialog->serialField()->text(), "123456789");
    // The mode is a bit set: typing in a new bookmark adds the editing flag to the new-bookmark
    // flag.
    EXPECT_EQ(dialog->mode(), CDlgEditBookmark::kNewBookmark | CDlgEditBookmark::kEditing);
    EXPECT_EQ(enabled(), "UC----");
    click(dialog->updateButton());
    // Any nine-digit serial is accepted; it becomes state 1 with no note.
    EXPECT_EQ(doc->bookmarkState(123456789), 1u);  // a serial the server does not know
    EXPECT_EQ(rows(), QStringList({"100000005|old", "123456789|"}));
    EXPECT_EQ(selectedRow(), 1);
    EXPECT_TRUE(dialog->serialField()->isReadOnly());
    EXPECT_EQ(dialog->mode(), 0);

    // A new bookmark for a serial already bookmarked replaces it.
    click(dialog->newButton());
    QTest::keyClicks(dialog->serialField(), "100000005");
    typeNote("new");
    click(dialog->updateButton());
    EXPECT_EQ(doc->bookmarkNote(100000005, 2), "new");
    EXPECT_EQ(rows(), QStringList({"100000005|new", "123456789|"}));
    EXPECT_EQ(selectedRow(), 0);

    // A new bookmark cancelled: the bookmark shown before comes back.
    click(dialog->newButton());
    QTest::keyClicks(dialog->serialField(), "42");
    click(dialog->cancelButton());
    EXPECT_EQ(dialog->serialField()->text(), "100000005");
    EXPECT_EQ(selectedRow(), 0);
    EXPECT_TRUE(dialog->serialField()->isReadOnly());
    EXPECT_EQ(doc->bookmarkState(42), 0u);

    // Left by Escape before anything was typed: no new bookmark any more.
    click(dialog->newButton());
    // With nothing typed, Escape in the serial field leaves new-bookmark mode and shows the
    // earlier bookmark, without closing the dialog.
    QTest::keyClick(dialog->serialField(), Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->serialField()->text(), "100000005");
    EXPECT_EQ(dialog->mode(), 0);
}

TEST_F(EditBookmarkTest, NoteFieldTakesAtMostAThousandCharacters)
{
    doc->setBookmark(100000001, 1, {});
    // Stored straight in the document, past the limit, to test how an over-long note is shown.
    doc->setBookmark(100000002, 2, QString(1500, QLatin1Char('s')));
    open(100000001);
    QPlainTextEdit *note = dialog->noteField();

    // 998 characters go in at once; of "bcd" only "b" and "c" fit the 1000, and "d" is refused.
    insertNote(QString(998, QLatin1Char('a')));
    typeNote("bcd");
    EXPECT_EQ(note->toPlainText(), QString(998, QLatin1Char('a')) + "bc");
    // At the limit even a line break is refused.
    QTest::keyClick(note, Qt::Key_Return);
    EXPECT_EQ(note->toPlainText().size(), 1000);

    // A paste in the middle goes in as far as it fits, the text after it stays.
    clearNote();
    // 990 'a' plus "END" is 993 characters.
    insertNote(QString(990, QLatin1Char('a')) + "END");
    QTextCursor cursor = note->textCursor();
    cursor.setPosition(10);
    note->setTextCursor(cursor);
    QApplication::clipboard()->setText(QString(20, QLatin1Char('x')));
    // 20 'x' pasted at position 10 with room for 7: 10 'a', 7 'x', the remaining 980 'a' and "END"
    // make exactly 1000.
    note->paste();
    EXPECT_EQ(note->toPlainText(), QString(10, 'a') + QString(7, 'x') + QString(980, 'a') + "END");

    // A surrogate pair at the limit is left out whole.
    clearNote();
    insertNote(QString(999, QLatin1Char('a')));
    // The emoji is two UTF-16 units and only one would fit after 999, so the whole pair is refused
    // instead of half of it.
    QApplication::clipboard()->setText(QString::fromUtf8("\U0001F600"));
    note->paste();
    EXPECT_EQ(note->toPlainText(), QString(999, QLatin1Char('a')));

    // A longer note stored elsewhere is shown whole and takes nothing more.
    click(dialog->cancelButton());
    dialog->list()->setCurrentIndex(dialog->listModel()->index(1, 0));
    EXPECT_EQ(note->toPlainText().size(), 1500);
    // Nothing can be added to a note already over the limit, but it is not cut down either.
    typeNote("more");
    EXPECT_EQ(note->toPlainText().size(), 1500);
}

TEST_F(EditBookmarkTest, EnterClosesOnlyFromOk)
{
    doc->setBookmark(100000001, 1, {});
    open(100000001);
    // Return on the list, the serial field, New or Remove neither closes the dialog nor removes
    // the bookmark.
    for (QWidget *w : std::initializer_list<QWidget *>{dialog->list(), dialog->serialField(), dialog->newButton(),
                                                       dialog->removeButton()}) {
        w->setFocus();
        QTest::keyClick(w, Qt::Key_Return);
        EXPECT_TRUE(dialog->isVisible()) << w->objectName().toStdString() << w->metaObject()->className();
    }
    EXPECT_EQ(doc->bookmarkState(100000001), 1u);

    // Run modally as the devices window does.
    QTimer::singleShot(0, [] {
        auto *d = qobject_cast<CDlgEditBookmark *>(QApplication::activeModalWidget());
        // A failing ASSERT here leaves only the lambda; exec() would then never return.
        ASSERT_NE(d, nullptr);
        d->okButton()->setFocus();
        QTest::keyClick(d->okButton(), Qt::Key_Return);
    });
    // A dialog of its own on the stack, separate from the fixture's, run modally with exec().
    CDlgEditBookmark modal(*doc, -1, &owner);
    EXPECT_EQ(modal.exec(), QDialog::Accepted);
}

TEST_F(EditBookmarkTest, SizeIsKeptAndNeverBelowTheDesign)
{
    open();
    const QSize designed = dialog->designedSize();
    EXPECT_EQ(dialog->size(), designed);
    EXPECT_EQ(dialog->minimumSize(), designed);
    // Smaller than the design is refused, because the design is also the minimum size.
    dialog->resize(designed.width() - 50, designed.height() - 50);
    EXPECT_EQ(dialog->size(), designed);
    // Centred on its owner.
    EXPECT_LE((dialog->frameGeometry().center() - owner.frameGeometry().center()).manhattanLength(), 40);

    dialog->resize(720, 450);
    // Closing with OK writes the current size under Layout/EditBookmark.
    click(dialog->okButton());
    auto settings = shell::openSettings();
    EXPECT_EQ(settings->value("Layout/EditBookmark/wnd_width").toInt(), 720);
    EXPECT_EQ(settings->value("Layout/EditBookmark/wnd_height").toInt(), 450);

    open();
    EXPECT_EQ(dialog->size(), QSize(720, 450));

    // The designed width comes back one wider.
    settings->setValue("Layout/EditBookmark/wnd_width", designed.width());
    settings->setValue("Layout/EditBookmark/wnd_height", designed.height() + 10);
    settings->sync();
    open();
    EXPECT_EQ(dialog->size(), QSize(designed.width() + 1, designed.height() + 10));

    // A stored size whose corner would lie off every screen is dropped.
    owner.move(-30000, -30000);
    open();
    EXPECT_EQ(dialog->size(), designed);
}

TEST_F(EditBookmarkTest, ControlsFollowTheSize)
{
    open();
    // At the design size and at 900x640 alike, the list fills all but the right 180 pixels and a
    // 7-pixel margin. At 900 wide it is 706 wide.
    for (const QSize size : {dialog->designedSize(), QSize(900, 640)}) {
        dialog->resize(size);
        const int W = size.width();
        const int H = size.height();
        EXPECT_EQ(dialog->list()->geometry(), QRect(7, 7, W - 180 - 14, H - 14)) << W;
        EXPECT_EQ(dialog->serialField()->geometry(), QRect(W - 180, 28, 172, 21)) << W;
        // The buttons are 82x23 in two columns at W-180 and W-90, in rows 90, 60 and 30 pixels
        // above the bottom; OK sits alone in the bottom row.
        EXPECT_EQ(dialog->updateButton()->geometry(), QRect(W - 180, H - 90, 82, 23)) << W;
        EXPECT_EQ(dialog->cancelButton()->geometry(), QRect(W - 90, H - 90, 82, 23)) << W;
        EXPECT_EQ(dialog->newButton()->geometry(), QRect(W - 180, H - 60, 82, 23)) << W;
        EXPECT_EQ(dialog->removeButton()->geometry(), QRect(W - 90, H - 60, 82, 23)) << W;
        EXPECT_EQ(dialog->okButton()->geometry(), QRect(W - 90, H - 30, 82, 23)) << W;
        const QRect note = dialog->noteField()->geometry();
        EXPECT_EQ(note.left(), W - 180) << W;
        // Only the note field's place between the serial field and the Update row is fixed; its
        // exact height is not checked.
        EXPECT_GT(note.top(), dialog->serialField()->geometry().bottom()) << W;
        EXPECT_LT(note.bottom(), H - 90) << W;
    }
}

// Records the help context of each request instead of showing help.
class HelpRecorder : public shell::HelpViewer {
public:
    void showHelp(QWidget *, int context) override { contexts.push_back(context); }
    std::vector<int> contexts;
};

TEST_F(EditBookmarkTest, F1OpensTheBookmarkEditorHelp)
{
    HelpRecorder help;
    shell::setHelpViewer(&help);
    open();
    // F1 goes to the window with focus, so the test waits until the dialog's window has it.
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == dialog->windowHandle(); }, 5000));
    QTest::keyClick(dialog.get(), Qt::Key_F1);
    // Unset right after the key, before any check can end the test, so the global viewer does not
    // point at this local recorder once it is gone.
    shell::setHelpViewer(nullptr);
    EXPECT_EQ(help.contexts, std::vector<int>{shell::help::kBookmarkEditor});
}

TEST_F(EditBookmarkTest, ScreenshotWithSeveralBookmarks)
{
    doc->setBookmark(100000017, 1, {});
    doc->setBookmark(100000042, 2, "Antenna replaced on site,\r\ncheck the signal next week");
    doc->setBookmark(100203001, 2, "Spare unit");
    doc->setBookmark(250000005, 1, {});
    for (quint32 i = 0; i < 24; ++i)
        doc->setBookmark(300000000 + i, i % 3 ? 1 : 2, i % 3 ? QString() : QStringLiteral("Batch %1").arg(i));
    open(100000042);
    // The scroll bar appears only after layout, so the test waits for it before comparing widths.
    EXPECT_TRUE(waitUntil([&] { return dialog->list()->verticalScrollBar()->isVisible(); }, 5000));
    // The note column ends at the scroll bar.
    EXPECT_EQ(dialog->list()->header()->length(), dialog->list()->viewport()->width());
    // Painted now so the screenshot shows the rows as drawn.
    dialog->list()->viewport()->repaint();
    shell::test::screenshot(dialog.get(), "bookmark-editor");
}

}  // namespace
}  // namespace upl::devices
