#pragma once

#include "model/records.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringEncoder>
#include <QStringView>

#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

// The output formats of uplctl's lists, written as they come to a stream.
namespace upl::cli {

enum class Format { Table, Csv, Json, Export };
std::optional<Format> formatByName(QStringView name);

// Buffered writing to a stream; remembers a failed write.
class Sink {
public:
    explicit Sink(std::FILE *stream) : stream_(stream) {}
    ~Sink() { flush(); }
    QByteArray &buffer() { return buffer_; }
    // Writes the buffer once it is large.
    void spill()
    {
        if (buffer_.size() >= kSpillSize)
            flush();
    }
    void flush();
    bool failed() const { return failed_; }

private:
    static constexpr qsizetype kSpillSize = 1 << 20;
    std::FILE *stream_;
    QByteArray buffer_;
    bool failed_ = false;
};

// One field of CSV: quoted (quotes doubled) when it holds a comma, a quote,
// CR or LF, as RFC 4180 writes it.
void appendCsvField(QByteArray &out, QByteArrayView utf8);
// The same from a text, encoded straight into `out`.
void appendCsvField(QByteArray &out, QStringView text, QStringEncoder &utf8);
// A text's UTF-8 appended to `out` without a copy in between.
void appendUtf8(QByteArray &out, QStringView text, QStringEncoder &utf8);
// A JSON string with its quotes.
void appendJsonString(QByteArray &out, QStringView text);

// A list of rows of texts with a header: the table, CSV and JSON forms of
// every list uplctl prints. The table's column widths are given before the
// first row (a stream cannot look ahead); longer cells are not cut.
class TextRows {
public:
    struct Column {
        QString name;   // CSV header and JSON key
        QString title;  // table header
        int width = 0;  // table width in characters
    };
    TextRows(Format format, std::vector<Column> columns, Sink &sink);

    void begin();
    // One row: the texts of the columns; for JSON also the raw values,
    // written before the texts as members of the object (`rawJson` is
    // a list of "\"key\":value" members joined by commas, or empty).
    void row(const std::vector<QString> &texts, const QByteArray &rawJson = {});
    void end();

    // The same row appended to `out` instead of the sink, for rows made on
    // several threads at once: `first` tells whether it is the list's first
    // row. Thread-safe (each thread with its own encoder).
    void rowInto(QByteArray &out, const std::vector<QString> &texts, const QByteArray &rawJson, bool first,
                 QStringEncoder &utf8) const;
    // Rows made with rowInto were written to the sink (any: at least one).
    void rowsWritten(bool any);

private:
    Format format_;
    std::vector<Column> columns_;
    std::vector<QByteArray> names_;  // JSON keys, quoted
    Sink &sink_;
    QStringEncoder utf8_{QStringEncoder::Utf8};
    bool first_ = true;
};

// Writes `slices` pieces of output in their order: format(slice, out)
// appends a slice's bytes, on up to `threads` threads at once while the
// pieces before it are written. Stops early once a write failed.
void writeSlicesInOrder(std::size_t slices, const std::function<void(std::size_t, QByteArray &)> &format, Sink &sink,
                        unsigned threads);

}  // namespace upl::cli
