// The time inputs of "Time interval": the rule that takes a typed time, the
// spin steps, and the input taking typed text after the edit returned.
#include "profiles/time_input.h"

#include "model/profile_time.h"

#include "shell_test_support.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <climits>

namespace upl::profiles {
namespace {

using shell::test::waitUntil;

// Each row is typed text, expected minutes and expected shown text. An hour above 23 is held at 23
// and minutes above 59 at 59, so "25:30" gives 23*60+30 = 1410 and "24:00" gives 1380. A '_' blank
// adds no digit: "1_:3_" reads as hour 1 and minute 3, which is 63, and the text stays as typed.
// "99" has no colon, so it is read as hour 99, held to 23 and rewritten "23:00".
TEST(ProfileTimeRule, TypedTimeIsHeldWithinTheDay)
{
    struct Row {
        const char *typed;
        int minutes;
        const char *shown;
    };
    const Row rows[] = {
        {"25:30", 23 * 60 + 30, "23:30"},
        {"10:75", 10 * 60 + 59, "10:59"},
        {"99:99", 1439, "23:59"},
        {"24:00", 23 * 60, "23:00"},
        {"12:60", 12 * 60 + 59, "12:59"},
        {"23:59", 1439, "23:59"},
        {"00:00", 0, "00:00"},
        {"08:05", 8 * 60 + 5, "08:05"},
        // Blanks of the mask: the digits there are read, nothing is rewritten.
        {"__:__", 0, "__:__"},
        {"1_:3_", 63, "1_:3_"},
        {"_5:__", 5 * 60, "_5:__"},
        // A too large part rewrites the whole text as "%02d:%02d".
        {"25:_7", 23 * 60 + 7, "23:07"},
        {"30:__", 23 * 60, "23:00"},
        // Texts the mask never makes are still read without harm.
        {"", 0, ""},
        {"7", 7 * 60, "7"},
        {"99", 23 * 60, "23:00"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.typed);
        const model::TypedTime taken = model::readTypedTime(QString::fromLatin1(row.typed));
        EXPECT_EQ(taken.minutes, row.minutes);
        EXPECT_EQ(taken.text, QString::fromLatin1(row.shown));
        // The rewritten flag must be set exactly when the shown text differs from the typed one,
        // so the rows left as typed check that it stays false.
        EXPECT_EQ(taken.rewritten, QString::fromLatin1(row.typed) != QString::fromLatin1(row.shown));
    }
}

// steppedTimeOfDay adds the steps to the position and holds the sum within 0..1439. The INT_MIN
// and INT_MAX rows check that a sum beyond int range still lands on an end of the day and does not
// wrap. For example, 5 + INT_MAX gives 1439.
TEST(ProfileTimeRule, StepsAndTextsStayWithinTheDay)
{
    struct Step {
        int position;
        int steps;
        int minutes;
    };
    const Step steps[] = {
        {0, -1, 0},          {1439, 1, 1439},      {0, 1, 1},         {1438, 10, 1439},
        {600, -601, 0},      {5, INT_MIN, 0},      {5, INT_MAX, 1439}, {INT_MAX, 1, 1439},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(testing::Message() << step.position << " + " << step.steps);
        EXPECT_EQ(model::steppedTimeOfDay(step.position, step.steps), step.minutes);
    }
    // minuteOfDayText gives zero-padded hours and minutes, so 61 is "01:01". Values outside the
    // day are held first: -5 shows as "00:00" and 2000 as "23:59".
    EXPECT_EQ(model::minuteOfDayText(0), "00:00");
    EXPECT_EQ(model::minuteOfDayText(61), "01:01");
    EXPECT_EQ(model::minuteOfDayText(1439), "23:59");
    EXPECT_EQ(model::minuteOfDayText(-5), "00:00");
    EXPECT_EQ(model::minuteOfDayText(2000), "23:59");
}

// Types into an input whose text was emptied first.
void typeTime(CTimeInput &input, const QString &keys)
{
    // Clearing leaves the mask's blanks. Moving the cursor to 0 makes the keys fill the hour's
    // first digit onward.
    input.edit()->clear();
    input.edit()->setCursorPosition(0);
    QTest::keyClicks(&input, keys);
}

// The input is shown and focused so that QTest key clicks reach it. The spy keeps every
// timeChanged emission with its minutes argument.
class TimeInputTest : public testing::Test {
protected:
    TimeInputTest()
    {
        input.show();
        input.setFocus();
    }
    CTimeInput input;
    // Members are built in declaration order, so the input exists before the spy connects to its
    // signal.
    QSignalSpy changed{&input, &CTimeInput::timeChanged};
};

TEST_F(TimeInputTest, StartsAtMidnightWithTheMask)
{
    EXPECT_EQ(input.timeText(), "00:00");
    EXPECT_EQ(input.minutes(), 0);
    input.edit()->clear();
    EXPECT_EQ(input.timeText(), "__:__");
    // In the mask, '9' takes an optional digit and '_' after the ';' is the blank character, which
    // explains "__:__" once the text is emptied.
    EXPECT_EQ(input.edit()->inputMask(), "99:99;_");
}

// The typed text is judged only after control returns to the event loop. Until then the raw text
// shows, the minutes keep their old value and nothing is emitted. "1075" shows "10:75" at first
// and later "10:59", which is 10*60+59 = 659.
TEST_F(TimeInputTest, TypedTimeIsTakenAfterTheEditReturned)
{
    struct Row {
        const char *keys;
        const char *typed;
        const char *shown;
        int minutes;
    };
    const Row rows[] = {
        {"2530", "25:30", "23:30", 1410},
        {"1075", "10:75", "10:59", 659},
        {"0800", "08:00", "08:00", 480},
        {"x1a2b0c5", "12:05", "12:05", 725},  // the mask takes digits only
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.keys);
        input.setMinutes(0);
        // Draining events here lets any pending work from the previous row or from setMinutes run
        // before the spy is cleared, so it only sees this row's signal.
        QCoreApplication::processEvents();
        changed.clear();
        typeTime(input, QString::fromLatin1(row.keys));
        // Nothing is taken or rewritten while the keys are handled.
        EXPECT_EQ(input.timeText(), QLatin1String(row.typed));
        EXPECT_EQ(input.minutes(), 0);
        EXPECT_TRUE(changed.isEmpty());
        // waitUntil runs the event loop until the rule's signal arrives; the assertion fails if it
        // never comes.
        ASSERT_TRUE(waitUntil([&] { return changed.count() > 0; }));
        EXPECT_EQ(input.timeText(), QLatin1String(row.shown));
        EXPECT_EQ(input.minutes(), row.minutes);
        // The signal's first argument must carry the same minutes the input now reports.
        EXPECT_EQ(changed.last().at(0).toInt(), row.minutes);
    }
}

// After "25" is rewritten to "23:00", the next keys must land in the minute part: "45" gives
// 23*60+45 = 1425 and not a changed hour.
TEST_F(TimeInputTest, TypingGoesOnWhereARewriteLeftTheCursor)
{
    typeTime(input, QStringLiteral("25"));
    ASSERT_TRUE(waitUntil([&] { return input.timeText() == QLatin1String("23:00"); }))
        << input.timeText().toStdString();
    QTest::keyClicks(&input, QStringLiteral("45"));
    ASSERT_TRUE(waitUntil([&] { return input.minutes() == 23 * 60 + 45; })) << input.minutes();
    EXPECT_EQ(input.timeText(), "23:45");
}

// Stepping starts from the current minutes and is held at 0 and 1439. The Up and Down keys step
// the same way as stepBy.
TEST_F(TimeInputTest, SpinStepsFromThePositionAndStopAtBothEnds)
{
    input.setMinutes(1);
    input.stepBy(-1);
    EXPECT_EQ(input.timeText(), "00:00");
    input.stepBy(-1);
    EXPECT_EQ(input.timeText(), "00:00");
    EXPECT_EQ(input.minutes(), 0);
    QTest::keyClick(&input, Qt::Key_Down);
    EXPECT_EQ(input.timeText(), "00:00");

    input.setMinutes(1438);
    QTest::keyClick(&input, Qt::Key_Up);
    EXPECT_EQ(input.timeText(), "23:59");
    input.stepBy(5);
    EXPECT_EQ(input.timeText(), "23:59");
    EXPECT_EQ(input.minutes(), 1439);

    // A step after typing starts from the typed (and held) time.
    typeTime(input, QStringLiteral("1075"));
    ASSERT_TRUE(waitUntil([&] { return input.minutes() == 659; }));
    // Stepping from the held 659 gives 660 ("11:00"). The step does not start from the raw
    // "10:75".
    input.stepBy(1);
    EXPECT_EQ(input.timeText(), "11:00");
    EXPECT_EQ(input.minutes(), 660);
    // The change signal for the step may come later than the text, so the test waits for a 660
    // emission.
    ASSERT_TRUE(waitUntil([&] { return !changed.isEmpty() && changed.last().at(0).toInt() == 660; }));

    // Read-only: the keys step no more.
    input.setReadOnly(true);
    // In read-only mode the Up key must leave the minutes at 660.
    QTest::keyClick(&input, Qt::Key_Up);
    EXPECT_EQ(input.minutes(), 660);
}

// Each row starts at 1439 so that the result always differs from the start. A partial text is read
// with blanks ignored: "1" gives "1_:__", which is hour 1 and 60 minutes. "123" gives "12:3_",
// which is 12:03 and 723 minutes. An empty text gives 0.
TEST_F(TimeInputTest, EndOfEditingShowsTheTimeTheTextStandsFor)
{
    struct Row {
        const char *keys;
        const char *shown;
        int minutes;
    };
    const Row rows[] = {{"1", "01:00", 60}, {"", "00:00", 0}, {"123", "12:03", 723}, {"2", "02:00", 120}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.keys);
        input.setMinutes(1439);
        typeTime(input, QString::fromLatin1(row.keys));
        // Enter ends the editing at once, before the posted message came.
        QTest::keyClick(&input, Qt::Key_Return);
        EXPECT_EQ(input.timeText(), QLatin1String(row.shown));
        EXPECT_EQ(input.minutes(), row.minutes);
        // Running the late message afterwards must not change the text again.
        QCoreApplication::processEvents();
        EXPECT_EQ(input.timeText(), QLatin1String(row.shown));
    }
}

}  // namespace
}  // namespace upl::profiles
