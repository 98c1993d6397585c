// The writing rules of uplctl's formats that a reader relies on.
#include "cli/output.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace upl::cli {
namespace {

// Each case goes through both overloads: the byte one into an empty array, and the text one, which
// encodes through the given encoder, behind an existing "x". A field is quoted only when it holds
// a comma, a double quote, a carriage return or a line feed, and each quote inside is doubled. An
// empty field stays empty rather than becoming two quotes.
TEST(CsvField, QuotedOnlyWhenNeededWithQuotesDoubled)
{
    struct Case {
        const char *in;
        const char *out;
    };
    const Case cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\r\nlines", "\"two\r\nlines\""},
        {"line\n", "\"line\n\""},
        {"\xc3\xa4,\xc3\xb6", "\"\xc3\xa4,\xc3\xb6\""},
    };
    // One encoder serves every case, so the bytes of each field must not depend on the fields
    // encoded before it.
    QStringEncoder utf8(QStringEncoder::Utf8);
    for (const Case &c : cases) {
        QByteArray out;
        appendCsvField(out, QByteArrayView(c.in));
        EXPECT_EQ(out, QByteArray(c.out)) << "input: " << c.in;
        QByteArray fromText("x");  // appended after what is there
        // The text overload must give exactly the bytes that the byte overload gives for the same
        // input.
        appendCsvField(fromText, QString::fromUtf8(c.in), utf8);
        EXPECT_EQ(fromText, "x" + QByteArray(c.out)) << "text input: " << c.in;
    }
}

TEST(JsonString, EscapesQuotesBackslashesAndControls)
{
    struct Case {
        QString in;
        const char *out;
    };
    const Case cases[] = {
        {QStringLiteral(""), "\"\""},
        {QStringLiteral("a\"b\\c"), "\"a\\\"b\\\\c\""},
        {QStringLiteral("tab\there\nnl"), "\"tab\\there\\nnl\""},
        {QString(QChar(1)), "\"\\u0001\""},
        {QStringLiteral("\u00e4"), "\"\xc3\xa4\""},
        {QStringLiteral("\ufeffmark\ufeff"), "\"\\ufeffmark\\ufeff\""},  // never taken for a byte order mark
    };
    for (const Case &c : cases) {
        QByteArray out;
        appendJsonString(out, c.in);
        EXPECT_EQ(out, QByteArray(c.out)) << "input: " << c.in.toStdString();
    }
}

// What a format makes of two rows, one of them with a comma, a quote and an
// empty cell.
TEST(TextRows, EachFormatWritesHeaderRowsAndEnd)
{
    struct Case {
        Format format;
        const char *expected;
    };
    // The table uses the titles and pads the first column to seven: its width of 5, which "plain"
    // fills, plus a gap of two. The last column has width 0 and is not padded, so the empty cell
    // leaves "plain  ". CSV uses the keys as its header and ends each line with CR LF. JSON writes
    // one object per row under "texts", keyed by column key, with a comma between rows.
    const Case cases[] = {
        {Format::Table, "Name   Comment\n"
                        "a,b    say \"hi\"\n"
                        "plain  \n"},
        {Format::Csv, "name,comment\r\n\"a,b\",\"say \"\"hi\"\"\"\r\nplain,\r\n"},
        {Format::Json, "[\n{\"texts\":{\"name\":\"a,b\",\"comment\":\"say \\\"hi\\\"\"}},\n"
                       "{\"texts\":{\"name\":\"plain\",\"comment\":\"\"}}\n]\n"},
    };
    for (const Case &c : cases) {
        char *buffer = nullptr;
        size_t size = 0;
        // open_memstream sets buffer and size only on a flush or close, so they are read after
        // fclose. The sink and rows live in the inner scope, which ends before the stream is
        // closed.
        std::FILE *stream = open_memstream(&buffer, &size);
        ASSERT_NE(stream, nullptr);
        {
            Sink sink(stream);
            TextRows rows(c.format,
                          {{QStringLiteral("name"), QStringLiteral("Name"), 5},
                           {QStringLiteral("comment"), QStringLiteral("Comment"), 0}},
                          sink);
            rows.begin();
            rows.row({QStringLiteral("a,b"), QStringLiteral("say \"hi\"")});
            rows.row({QStringLiteral("plain"), QString()});
            rows.end();
            EXPECT_FALSE(sink.failed());
        }
        std::fclose(stream);
        EXPECT_EQ(std::string(buffer, size), std::string(c.expected)) << "format " << int(c.format);
        std::free(buffer);
    }
}

// With no rows between begin and end, the JSON output is both brackets on one line, unlike the
// bracket lines around the rows in the test above.
TEST(TextRows, AnEmptyJsonListIsAnEmptyArray)
{
    char *buffer = nullptr;
    size_t size = 0;
    std::FILE *stream = open_memstream(&buffer, &size);
    {
        Sink sink(stream);
        TextRows rows(Format::Json, {{QStringLiteral("name"), QStringLiteral("Name"), 0}}, sink);
        rows.begin();
        rows.end();
    }
    std::fclose(stream);
    EXPECT_EQ(std::string(buffer, size), "[]\n");
    std::free(buffer);
}

TEST(Sink, AStreamThatRefusesTheWriteIsReported)
{
    // A stream opened for reading refuses every write, so flushing the buffered line must leave
    // the sink marked failed.
    std::FILE *stream = std::fopen("/dev/null", "r");
    ASSERT_NE(stream, nullptr);
    {
        Sink sink(stream);
        sink.buffer().append("line\n");
        sink.flush();
        EXPECT_TRUE(sink.failed());
    }
    std::fclose(stream);
}

// Rows made in slices on several threads come out byte for byte as the same
// rows written one by one, in every format and whatever the thread count.
TEST(WriteSlicesInOrder, GivesTheSequentialOutputOnAnyNumberOfThreads)
{
    constexpr int kRows = 1000;
    constexpr int kPerSlice = 7;  // slices of uneven size: the last one is short
    const std::vector<TextRows::Column> columns{{QStringLiteral("n"), QStringLiteral("N"), 4},
                                                {QStringLiteral("text"), QStringLiteral("Text"), 0}};
    auto texts = [](int row) {
        return std::vector<QString>{QString::number(row), QStringLiteral("row, \"%1\"").arg(row)};
    };
    // Runs a write against a fresh memory stream and returns the bytes it received, read only once
    // the sink is gone and the stream is closed.
    auto capture = [](const std::function<void(Sink &)> &write) {
        char *buffer = nullptr;
        size_t size = 0;
        std::FILE *stream = open_memstream(&buffer, &size);
        {
            Sink sink(stream);
            write(sink);
        }
        std::fclose(stream);
        std::string out(buffer, size);
        std::free(buffer);
        return out;
    };
    for (const Format format : {Format::Table, Format::Csv, Format::Json}) {
        const std::string sequential = capture([&](Sink &sink) {
            TextRows rows(format, columns, sink);
            rows.begin();
            for (int r = 0; r < kRows; ++r)
                rows.row(texts(r));
            rows.end();
        });
        // One thread, two threads, and five, a count that does not divide the slices evenly; each
        // run must equal the sequential bytes.
        for (const unsigned threads : {1u, 2u, 5u}) {
            const std::string sliced = capture([&](Sink &sink) {
                TextRows rows(format, columns, sink);
                rows.begin();
                // 1000 rows in slices of 7 make (1000 + 6) / 7 = 143 slices: 142 full ones ending
                // at row 993, and a last one holding rows 994 to 999.
                writeSlicesInOrder(
                    (kRows + kPerSlice - 1) / kPerSlice,
                    [&](std::size_t slice, QByteArray &out) {
                        // Each slice makes its own encoder, because slices can run on different
                        // threads at the same time.
                        QStringEncoder utf8(QStringEncoder::Utf8);
                        const int first = int(slice) * kPerSlice;
                        // rowInto writes into the slice's own array, not the sink. The flag is
                        // true only for row 0, so only the first row of the whole list is marked
                        // first, whichever slice holds it.
                        for (int r = first; r < std::min(kRows, first + kPerSlice); ++r)
                            rows.rowInto(out, texts(r), {}, r == 0, utf8);
                    },
                    sink, threads);
                // The rows went out through writeSlicesInOrder and not through row(), so rows is
                // told that some were written. end() then closes as after rows, not as the empty
                // "[]" of the test above.
                rows.rowsWritten(true);
                rows.end();
            });
            EXPECT_EQ(sliced, sequential) << "format " << int(format) << ", threads " << threads;
        }
    }
}

// A stream that refuses the writes ends the work early and never hangs the
// workers running ahead.
TEST(WriteSlicesInOrder, StopsWhenTheStreamRefuses)
{
    std::FILE *stream = std::fopen("/dev/null", "r");
    ASSERT_NE(stream, nullptr);
    std::atomic<int> made{0};
    {
        Sink sink(stream);
        writeSlicesInOrder(
            100000,
            [&](std::size_t, QByteArray &out) {
                // 2 << 20 is 2,097,152 bytes per slice.
                out.append(QByteArray(2 << 20, 'x'));  // each slice spills
                ++made;
            },
            sink, 3);
        EXPECT_TRUE(sink.failed());
    }
    std::fclose(stream);
    // Of the 100000 slices, fewer than 100 may be made: the workers must stop soon after the first
    // refused write.
    EXPECT_LT(made.load(), 100);
}

}  // namespace
}  // namespace upl::cli
