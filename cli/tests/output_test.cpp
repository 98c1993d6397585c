// The writing rules of uplctl's formats that a reader relies on.
#include "cli/output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace upl::cli {
namespace {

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
    QStringEncoder utf8(QStringEncoder::Utf8);
    for (const Case &c : cases) {
        QByteArray out;
        appendCsvField(out, QByteArrayView(c.in));
        EXPECT_EQ(out, QByteArray(c.out)) << "input: " << c.in;
        QByteArray fromText("x");  // appended after what is there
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

}  // namespace
}  // namespace upl::cli
