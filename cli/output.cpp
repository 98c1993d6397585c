/*
 * Writes uplctl's lists as a table, CSV or JSON to a buffered stream. TextRows appends a header in
 * begin, each row in row (or rowInto on other threads, followed by rowsWritten) and the closing in
 * end to the Sink's buffer, which reaches the stream once it holds 1 MiB or on flush.
 * writeSlicesInOrder lets several threads format pieces of output while one thread appends them to
 * the sink in their order. After a failed write the Sink writes nothing more, and
 * writeSlicesInOrder stops on its failed flag.
 */
#include "cli/output.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace upl::cli {

// Names are matched exactly and case-sensitively, so "Table" or an empty name gives nullopt.
std::optional<Format> formatByName(QStringView name)
{
    if (name == u"table")
        return Format::Table;
    if (name == u"csv")
        return Format::Csv;
    if (name == u"json")
        return Format::Json;
    if (name == u"export")
        return Format::Export;
    return std::nullopt;
}

void Sink::flush()
{
    if (buffer_.isEmpty())
        return;
    // After one failure no later write or flush is tried, but the buffer is still emptied below,
    // so it does not keep growing.
    if (!failed_ && std::fwrite(buffer_.constData(), 1, size_t(buffer_.size()), stream_) != size_t(buffer_.size()))
        failed_ = true;
    if (!failed_ && std::fflush(stream_) != 0)
        failed_ = true;
    buffer_.resize(0);
}

void appendCsvField(QByteArray &out, QByteArrayView utf8)
{
    // Scanning bytes is enough: the four characters are ASCII, and UTF-8 never uses ASCII byte
    // values inside a multi-byte character. Quotes are doubled, so a"b becomes "a""b".
    const bool quote = std::any_of(utf8.begin(), utf8.end(),
                                   [](char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; });
    if (!quote) {
        out.append(utf8);
        return;
    }
    out.append('"');
    for (const char c : utf8) {
        if (c == '"')
            out.append('"');
        out.append(c);
    }
    out.append('"');
}

void appendUtf8(QByteArray &out, QStringView text, QStringEncoder &utf8)
{
    const qsizetype at = out.size();
    // At most three bytes per UTF-16 unit.
    out.resize(at + text.size() * 3);
    // The encoder writes into the grown tail and returns the end of what it wrote; the resize
    // after it cuts the unused room. A surrogate pair gets room for six bytes and takes four.
    char *const end = utf8.appendToBuffer(out.data() + at, text);
    out.resize(end - out.constData());
}

void appendCsvField(QByteArray &out, QStringView text, QStringEncoder &utf8)
{
    const bool quote = std::any_of(text.begin(), text.end(), [](QChar c) {
        return c == u',' || c == u'"' || c == u'\r' || c == u'\n';
    });
    // Only texts that need quoting take the extra copy through toUtf8.
    if (quote)
        appendCsvField(out, text.toUtf8());
    else
        appendUtf8(out, text, utf8);
}

void appendJsonString(QByteArray &out, QStringView text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out.append('"');
    const QByteArray utf8 = text.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        const auto u = static_cast<unsigned char>(c);
        // A raw U+FEFF may be taken for a byte order mark and dropped by a
        // reader: it is written escaped, so that the text reads back the same.
        if (u == 0xEF && utf8.mid(i, 3) == "\xEF\xBB\xBF") {
            out.append("\\ufeff");
            i += 2;
            continue;
        }
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            if (u < 0x20) {
                out.append("\\u00");
                out.append(kHex[u >> 4]);
                out.append(kHex[u & 15]);
            } else {
                out.append(c);
            }
        }
    }
    out.append('"');
}

TextRows::TextRows(Format format, std::vector<Column> columns, Sink &sink)
    : format_(format), columns_(std::move(columns)), sink_(sink)
{
    for (const Column &c : columns_) {
        QByteArray key;
        appendJsonString(key, c.name);
        names_.push_back(key);
    }
}

namespace {

void appendPadded(QByteArray &out, const QString &text, int width, bool last, QStringEncoder &utf8)
{
    appendUtf8(out, text, utf8);
    // The last column gets no padding; the others are padded to the width plus two spaces. Width
    // is compared with the count of UTF-16 units: a 3-unit text in a width-8 column gets 7 spaces,
    // and a text longer than the width still gets 2.
    if (!last)
        out.append(QByteArray(std::max<qsizetype>(0, width - text.size()) + 2, ' '));
}

}  // namespace

void TextRows::begin()
{
    QByteArray &out = sink_.buffer();
    switch (format_) {
    case Format::Table:
        // Widths grow to their titles before any row is written, and rows use the widened value:
        // width 3 with the title STATUS becomes 6.
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            columns_[i].width = std::max<int>(columns_[i].width, int(columns_[i].title.size()));
            appendPadded(out, columns_[i].title, columns_[i].width, i + 1 == columns_.size(), utf8_);
        }
        out.append('\n');
        break;
    case Format::Csv:
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            if (i)
                out.append(',');
            appendCsvField(out, columns_[i].name.toUtf8());
        }
        out.append("\r\n");
        break;
    case Format::Json: out.append('['); break;
    case Format::Export: break;
    }
}

void TextRows::row(const std::vector<QString> &texts, const QByteArray &rawJson)
{
    // first_ is cleared after the first row, so only that row goes without a leading comma in
    // JSON.
    rowInto(sink_.buffer(), texts, rawJson, first_, utf8_);
    first_ = false;
    sink_.spill();
}

void TextRows::rowInto(QByteArray &out, const std::vector<QString> &texts, const QByteArray &rawJson, bool first,
                       QStringEncoder &utf8) const
{
    switch (format_) {
    case Format::Table:
        for (std::size_t i = 0; i < columns_.size(); ++i)
            appendPadded(out, texts[i], columns_[i].width, i + 1 == columns_.size(), utf8);
        out.append('\n');
        break;
    case Format::Csv:
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            if (i)
                out.append(',');
            appendCsvField(out, texts[i], utf8);
        }
        out.append("\r\n");
        break;
    case Format::Json:
        // With rawJson "id":3 and one column name holding x, a later row appends a comma, a
        // newline and {"id":3,"texts":{"name":"x"}}.
        out.append(first ? "\n{" : ",\n{");
        if (!rawJson.isEmpty()) {
            out.append(rawJson);
            out.append(',');
        }
        out.append("\"texts\":{");
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            if (i)
                out.append(',');
            out.append(names_[i]);
            out.append(':');
            appendJsonString(out, texts[i]);
        }
        out.append("}}");
        break;
    case Format::Export: break;
    }
}

void TextRows::rowsWritten(bool any)
{
    if (any)
        first_ = false;
}

void TextRows::end()
{
    // An empty list comes out as [] and a newline.
    if (format_ == Format::Json)
        sink_.buffer().append(first_ ? "]\n" : "\n]\n");
    sink_.flush();
}

}  // namespace upl::cli

namespace upl::cli {

void writeSlicesInOrder(std::size_t slices, const std::function<void(std::size_t, QByteArray &)> &format, Sink &sink,
                        unsigned threads)
{
    if (slices == 0)
        return;
    // Threads are clamped between 1 and the smallest of the request, the slice count and 64: 8
    // threads for 3 slices give 3, a request of 0 gives 1.
    threads = std::max(1u, std::min<unsigned>(threads, unsigned(std::min<std::size_t>(slices, 64))));
    if (threads == 1) {
        for (std::size_t s = 0; s < slices && !sink.failed(); ++s) {
            format(s, sink.buffer());
            sink.spill();
        }
        return;
    }
    // Workers take the slices in turn and may run ahead of the writer by a
    // bounded window, so memory stays at a few slices per thread.
    const std::size_t window = std::size_t(threads) * 4;
    std::vector<QByteArray> done(slices);
    std::vector<char> ready(slices, 0);
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t next = 0;     // the next slice a worker takes
    std::size_t written = 0;  // the slices the writer has written
    bool stop = false;
    auto work = [&] {
        for (;;) {
            std::size_t s;
            {
                std::unique_lock lock(mutex);
                // A worker waits while the next slice lies a window or more past the writer: with
                // 4 threads the window is 16, so slice 20 is taken once 5 slices are written.
                changed.wait(lock, [&] { return stop || next >= slices || next < written + window; });
                if (stop || next >= slices)
                    return;
                s = next++;
            }
            QByteArray out;
            // format runs outside the lock, on several threads at once, each with its own buffer.
            format(s, out);
            {
                std::lock_guard lock(mutex);
                done[s] = std::move(out);
                ready[s] = 1;
            }
            changed.notify_all();
        }
    };
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back(work);
    for (std::size_t s = 0; s < slices; ++s) {
        QByteArray out;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return ready[s] != 0; });
            out = std::move(done[s]);
        }
        sink.buffer().append(out);
        sink.spill();
        {
            std::lock_guard lock(mutex);
            written = s + 1;
            // A failed write sets stop; workers then return, and slices already formatted beyond
            // this one are dropped.
            stop = sink.failed();
        }
        changed.notify_all();
        if (stop)
            break;
    }
    {
        std::lock_guard lock(mutex);
        // This stop also releases workers still waiting on the window, so every join below
        // returns.
        stop = true;
    }
    changed.notify_all();
    for (std::thread &t : workers)
        t.join();
}

}  // namespace upl::cli
