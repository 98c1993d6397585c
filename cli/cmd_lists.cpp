/*
 * Implements the `status`, `devices` and `hubs` commands. Each one refuses stray arguments, logs
 * on through `logOn` and writes to a `Sink`. `devices` first checks every option into a
 * `DevicesRequest` before connecting. It then loads and freezes the device list, applies each
 * filter and the sort through the document, and prints the visible rows in slices of
 * `kRowsPerSlice`, either through the export formatter or through `TextRows`, whose slices are
 * built in parallel and written in order. `hubs` waits for the logon's hub-name request to end,
 * then asks one hub-status query and prints its items.
 */
#include "cli/commands.h"

#include "model/device_columns.h"
#include "model/device_export.h"
#include "model/device_filter_choices.h"
#include "model/hub_query.h"

#include "uplapi.h"

#include <algorithm>
#include <thread>

namespace upl::cli {

namespace {

using model::CUPLManagerDoc;
using model::tdefProfile;
using model::tdefUnitInfo;
using model::kDeviceColumns;

// The visible rows are fetched and written in blocks of this size. For example, 10000 visible
// devices give slices 0–4095, 4096–8191 and 8192–9999, because the last index is min(total, first
// + 4096) − 1.
constexpr qint64 kRowsPerSlice = 4096;

// Sets both the printed columns and their order; in export format each name must also map to an
// export field.
const QCommandLineOption kColumns({QStringLiteral("columns")},
                                  QStringLiteral("Comma-separated column names to print, in this order."),
                                  QStringLiteral("names"));
// The VALUE must match the text of one of the column's filter entries, checked only after logon.
// Given several times, the filters are applied one after another.
const QCommandLineOption kFilter({QStringLiteral("filter")},
                                 QStringLiteral("COLUMN=VALUE: keep the devices the devices window's filter entry "
                                                "VALUE of the column keeps. May be repeated."),
                                 QStringLiteral("column=value"));
// Only columns marked sortable are accepted; ":asc" is also accepted and stripped.
const QCommandLineOption kSort({QStringLiteral("sort")},
                               QStringLiteral("COLUMN or COLUMN:desc: the sort order (default serial)."),
                               QStringLiteral("column[:desc]"));

// --- device columns ----------------------------------------------------------

QString deviceColumnNames()
{
    // Lists the names in the order of kDeviceColumns, for the error messages that reject an
    // unknown column.
    QStringList names;
    for (const auto &c : kDeviceColumns)
        names << QLatin1String(c.name);
    return names.join(QStringLiteral(", "));
}

// The text of a device in a column; the two image columns by their filter
// entry's text.
QString deviceText(const tdefUnitInfo &device, int column, const std::vector<model::FilterChoice> &bookmarkTexts,
                   const std::vector<model::FilterChoice> &stateTexts)
{
    // Yields an empty text when no entry has the value.
    auto choiceText = [](const std::vector<model::FilterChoice> &choices, qint32 value) {
        for (const model::FilterChoice &c : choices)
            if (c.value == value)
                return c.text;
        return QString();
    };
    // The bookmark and state columns print the text of the matching filter entry rather than the
    // cell text; state looks up the value from deviceStateImage.
    if (column == model::device_column::Bookmark)
        return choiceText(bookmarkTexts, device.bookmark);
    if (column == model::device_column::State)
        return choiceText(stateTexts, model::deviceStateImage(device));
    return model::deviceCellText(device, column);
}

// The export file's optional columns a device column name stands for.
std::optional<quint32> exportBitOfColumn(int column)
{
    using namespace model;
    switch (column) {
    // Serial adds no bit to the mask, so it is accepted without changing which optional fields are
    // exported.
    case device_column::Serial: return 0u;  // always the first field
    case device_column::Profile: return export_column::Profile;
    case device_column::Target: return export_column::Target;
    // The three version columns all select the single firmware-version field.
    case device_column::System:
    case device_column::Runtime:
    case device_column::Monitor: return export_column::FirmwareVersion;
    case device_column::AppName: return export_column::AppName;
    case device_column::AppVersion: return export_column::AppVersion;
    case device_column::Status: return export_column::Status;
    case device_column::Hub: return export_column::Hub;
    case device_column::Comment: return export_column::Comment;
    // Any other column makes readDevicesRequest refuse the request when the format is export.
    default: return std::nullopt;
    }
}

// Builds the members of a JSON object without the enclosing braces; runDevices passes it to
// rowInto only for json output.
QByteArray deviceRawJson(const tdefUnitInfo &d)
{
    // The raw values of the record; the device password stays out.
    QByteArray out = QByteArrayLiteral("\"serial\":") + QByteArray::number(d.serial) +
                     QByteArrayLiteral(",\"profile_id\":") + QByteArray::number(d.profileId) +
                     QByteArrayLiteral(",\"flags\":") + QByteArray::number(d.flags) +
                     QByteArrayLiteral(",\"target\":") + QByteArray::number(d.target) +
                     QByteArrayLiteral(",\"app_version\":") + QByteArray::number(d.appVersion) +
                     QByteArrayLiteral(",\"system_version\":") + QByteArray::number(d.systemVersion) +
                     QByteArrayLiteral(",\"runtime_version\":") + QByteArray::number(d.runtimeVersion) +
                     QByteArrayLiteral(",\"monitor_version\":") + QByteArray::number(d.monitorVersion) +
                     QByteArrayLiteral(",\"status\":") + QByteArray::number(d.status) +
                     QByteArrayLiteral(",\"status_time\":") + QByteArray::number(d.statusTime) +
                     QByteArrayLiteral(",\"progress\":") + QByteArray::number(d.progress) +
                     QByteArrayLiteral(",\"hub_index\":") + QByteArray::number(d.hubIndex) +
                     QByteArrayLiteral(",\"bookmark\":") + QByteArray::number(d.bookmark) +
                     QByteArrayLiteral(",\"app_name\":");
    appendJsonString(out, d.appName);
    out.append(",\"comment\":");
    appendJsonString(out, d.comment);
    return out;
}

// What `devices` was asked for, checked before anything is sent.
struct DevicesRequest {
    Format format = Format::Table;
    std::vector<int> columns;  // device_column values in print order
    // Starts as All, so that without --columns the export keeps every field; readDevicesRequest
    // resets it to 0 and ORs in one bit per named column.
    quint32 exportColumns = model::export_column::All;
    std::vector<std::pair<int, QString>> filters;  // column, entry text
    int sortColumn = model::device_column::Serial;
    bool descending = false;
};

// Returns the error text for the first bad option, or nullopt when all pass. The format is read
// first because the --columns check depends on whether it is export.
std::optional<QString> readDevicesRequest(const QCommandLineParser &p, DevicesRequest &r)
{
    if (p.isSet(kFormat)) {
        const auto format = formatByName(p.value(kFormat));
        if (!format)
            return QStringLiteral("unknown format '%1' (table, csv, json, export)").arg(p.value(kFormat));
        r.format = *format;
    }
    if (p.isSet(kColumns)) {
        r.exportColumns = 0;
        // Empty pieces are skipped, so "--columns ,," names nothing and is refused below.
        for (const QString &name : p.value(kColumns).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const auto column = model::deviceColumnByName(name.trimmed());
            if (!column)
                return QStringLiteral("unknown column '%1' (%2)").arg(name, deviceColumnNames());
            if (r.format == Format::Export) {
                const auto bit = exportBitOfColumn(*column);
                if (!bit)
                    return QStringLiteral("column '%1' is not in the export format").arg(name);
                r.exportColumns |= *bit;
            }
            r.columns.push_back(*column);
        }
        if (r.columns.empty())
            return QStringLiteral("--columns names no column");
    } else {
        for (const auto &c : kDeviceColumns)
            r.columns.push_back(c.column);
    }
    for (const QString &filter : p.values(kFilter)) {
        // eq <= 0 rejects both a missing '=' (-1) and an empty column name ("=x" gives 0).
        // Everything after the first '=' is the value, untrimmed: "a=b=c" filters column a by
        // "b=c".
        const qsizetype eq = filter.indexOf(QLatin1Char('='));
        if (eq <= 0)
            return QStringLiteral("a filter is written COLUMN=VALUE: '%1'").arg(filter);
        const QString name = filter.left(eq).trimmed();
        const auto column = model::deviceColumnByName(name);
        if (!column)
            return QStringLiteral("unknown column '%1' (%2)").arg(name, deviceColumnNames());
        // Columns whose filter kind is None have no entries to match, so they are refused here
        // rather than after logon.
        if (kDeviceColumns[std::size_t(*column)].filterKind == model::ColumnFilterKind::None)
            return QStringLiteral("column '%1' has no filter").arg(name);
        r.filters.emplace_back(*column, filter.mid(eq + 1));
    }
    if (p.isSet(kSort)) {
        QString value = p.value(kSort);
        // For example, "serial:desc" chops 5 characters to "serial" and sets descending; the
        // remaining name is not trimmed.
        if (value.endsWith(QStringLiteral(":desc"))) {
            r.descending = true;
            value.chop(5);
        } else if (value.endsWith(QStringLiteral(":asc"))) {
            value.chop(4);
        }
        const auto column = model::deviceColumnByName(value);
        if (!column)
            return QStringLiteral("unknown column '%1' (%2)").arg(value, deviceColumnNames());
        if (!kDeviceColumns[std::size_t(*column)].sortable)
            return QStringLiteral("column '%1' cannot be sorted").arg(value);
        r.sortColumn = *column;
    }
    return std::nullopt;
}

// The filter entries of a column as the devices window's header lists them.
std::vector<model::FilterChoice> filterChoices(CUPLManagerDoc &doc, int column)
{
    using namespace model;
    // Bookmark, state and status have fixed entries, profile and hub entries come from the
    // document's lists, and any other column uses the distinct values the document holds for it.
    switch (column) {
    case device_column::Bookmark:
    case device_column::State:
    case device_column::Status: return fixedFilterChoices(column, doc.bookmarksAvailable());
    case device_column::Profile: return profileFilterChoices(doc.allProfiles());
    case device_column::Hub: {
        QStringList names;
        // Hub names are read by index, from 0 up to at most 256, and stop at the first empty name.
        for (qint32 i = 0; i < 256; ++i) {
            const QString name = doc.hubName(i);
            if (name.isEmpty())
                break;
            names << name;
        }
        return hubFilterChoices(names);
    }
    default: {
        DistinctValues values;
        doc.distinctValues(column, values);
        return distinctFilterChoices(column, values);
    }
    }
}

}  // namespace

void addStatusOptions(QCommandLineParser &) {}

int runStatus(const Run &run)
{
    // A code from refuseArguments ends the command before any logon.
    if (const auto code = refuseArguments(run))
        return *code;
    Format format = Format::Table;
    if (run.parser.isSet(kFormat)) {
        const auto f = formatByName(run.parser.value(kFormat));
        // Only table or json are allowed, since the output is key/value pairs.
        if (!f || *f == Format::Export || *f == Format::Csv)
            return refuse(run.env, QStringLiteral("status prints as table or json"));
        format = *f;
    }
    int code = exit_code::Done;
    const auto opened = logOn(run, false, code);
    if (!opened)
        return code;
    Connection &connection = *opened;
    model::LogonSession &session = connection.session();
    QStringList hubs;
    // The same hub-name scan as filterChoices: at most 256 indices, stopping at the first empty
    // name.
    for (qint32 i = 0; i < 256 && !connection.doc().hubName(i).isEmpty(); ++i)
        hubs << connection.doc().hubName(i);
    // Splits a version integer into hundreds and a two-digit remainder: 1203 gives "12.03" and 5
    // gives "0.05".
    const auto version = [](int v) {
        return QStringLiteral("%1.%2").arg(v / 100).arg(v % 100, 2, 10, QLatin1Char('0'));
    };
    Sink sink(run.env.out);
    const std::vector<std::pair<QString, QString>> rows{
        {QStringLiteral("status"), session.statusText()},
        {QStringLiteral("server_version"), version(session.serverVersion())},
        {QStringLiteral("library_version"), version(uplGetVersion())},
        {QStringLiteral("profiles"), QString::number(connection.doc().profileCount())},
        {QStringLiteral("hubs"), QString::number(hubs.size())},
        {QStringLiteral("hub_names"), hubs.join(QStringLiteral(", "))},
    };
    QByteArray &out = sink.buffer();
    if (format == Format::Json) {
        out.append('{');
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (i)
                out.append(',');
            appendJsonString(out, rows[i].first);
            out.append(':');
            // The two counts are written as bare JSON numbers; all other values are quoted
            // strings.
            if (rows[i].first == QLatin1String("profiles") || rows[i].first == QLatin1String("hubs"))
                out.append(rows[i].second.toUtf8());
            else
                appendJsonString(out, rows[i].second);
        }
        out.append("}\n");
    } else {
        // In table form each pair is one "key: value" line.
        for (const auto &[key, value] : rows)
            out.append((key + QStringLiteral(": ") + value + QLatin1Char('\n')).toUtf8());
    }
    sink.flush();
    return finish(run.env, sink);
}

void addDevicesOptions(QCommandLineParser &parser)
{
    parser.addOptions({kColumns, kFilter, kSort, kSettle});
}

int runDevices(const Run &run)
{
    if (const auto code = refuseArguments(run))
        return *code;
    DevicesRequest request;
    // All options are checked before logging on, so a bad option never opens a connection.
    if (const auto fault = readDevicesRequest(run.parser, request))
        return refuse(run.env, *fault);
    int code = exit_code::Done;
    const auto settle = settleTime(run, code);
    if (!settle)
        return code;
    auto phase = [&](const char *what) { timingPhase(run.env, what); };
    const auto opened = logOn(run, true, code);
    if (!opened)
        return code;
    Connection &connection = *opened;
    CUPLManagerDoc &doc = connection.doc();
    phase("logged_on");
    // When the device load fails the command ends as not connected.
    if (!loadDevices(connection, *settle))
        return exit_code::NotConnected;
    phase("load_ended");
    connection.freezeDevices();

    // The filters by their entries' texts, then the order.
    for (const auto &[column, text] : request.filters) {
        // The choices are built from the document's current state for each filter in turn. An
        // unknown text refuses the command and lists every entry, joined by " | ".
        const auto choices = filterChoices(doc, column);
        const auto choice = model::filterChoiceByText(choices, text);
        if (!choice) {
            QStringList entries;
            for (const model::FilterChoice &c : choices)
                entries << c.text;
            return refuse(run.env, QStringLiteral("the filter of column '%1' has no entry '%2'; its entries: %3")
                                       .arg(QLatin1String(kDeviceColumns[std::size_t(column)].name), text,
                                            entries.join(QStringLiteral(" | "))));
        }
        model::applyDeviceColumnFilter(doc, column, choice->value, choice->text);
    }
    // setSortColumn with a different column switches to that column. Calling it again with the
    // current one flips the direction, and direction 0 is taken as ascending. For example, if the
    // document is already on serial ascending and "serial:desc" is requested, only the second call
    // runs.
    if (doc.sortColumn() != request.sortColumn)
        doc.setSortColumn(request.sortColumn);
    if ((doc.sortDirection() == 0) != request.descending)
        doc.setSortColumn(request.sortColumn);  // the same column again turns the direction

    Sink sink(run.env.out);
    phase("filtered");
    // The count of devices left visible after the filters; every loop below indexes up to it.
    const qint64 total = qint64(doc.visibleCount());
    phase("listed");
    // Export builds a profile id-to-name map for the formatter, writes one slice at a time and
    // spills the sink after each slice.
    if (request.format == Format::Export) {
        QHash<quint32, QString> names;
        for (const tdefProfile &p : doc.allProfiles())
            names.insert(p.id, p.name);
        model::DeviceExportFormatter formatter(request.exportColumns, std::move(names));
        for (qint64 first = 0; first < total; first += kRowsPerSlice) {
            for (const tdefUnitInfo &d : doc.visibleDevices(first, std::min(total, first + kRowsPerSlice) - 1))
                formatter.appendLine(model::ExportDevice::of(d), sink.buffer());
            sink.spill();
        }
        sink.flush();
        return finish(run.env, sink);
    }

    // Both entry lists are built with bookmarks enabled, whatever doc.bookmarksAvailable reports.
    const auto bookmarkTexts = model::fixedFilterChoices(model::device_column::Bookmark, true);
    const auto stateTexts = model::fixedFilterChoices(model::device_column::State, true);
    std::vector<TextRows::Column> columns;
    for (const int c : request.columns) {
        const model::DeviceColumnInfo &info = kDeviceColumns[std::size_t(c)];
        // The title is trimmed, and an empty title falls back to the column name.
        TextRows::Column column{QLatin1String(info.name), QLatin1String(info.title).trimmed(), 0};
        if (column.title.isEmpty())
            column.title = column.name;
        // Widths are measured only for table output: the image columns by their longest entry
        // text, the others by the document's longest text in that column.
        if (request.format == Format::Table) {
            if (c == model::device_column::Bookmark || c == model::device_column::State) {
                for (const auto &choice : c == model::device_column::State ? stateTexts : bookmarkTexts)
                    column.width = std::max<int>(column.width, int(choice.text.size()));
            } else {
                column.width = int(doc.longestText(c).size());
            }
        }
        columns.push_back(std::move(column));
    }
    TextRows rows(request.format, std::move(columns), sink);
    rows.begin();
    // The rows are made on every core while the ones before them are written.
    const std::size_t slices = std::size_t((total + kRowsPerSlice - 1) / kRowsPerSlice);
    writeSlicesInOrder(
        slices,
        [&](std::size_t slice, QByteArray &out) {
            const qint64 first = qint64(slice) * kRowsPerSlice;
            std::vector<QString> texts(request.columns.size());
            // Each slice call has its own encoder and text buffers, since slices are built on
            // several threads at once.
            QStringEncoder utf8(QStringEncoder::Utf8);
            // firstRow is true only for the first row of slice 0; rowInto is told which row comes
            // first.
            bool firstRow = first == 0;
            for (const tdefUnitInfo &d : doc.visibleDevices(first, std::min(total, first + kRowsPerSlice) - 1)) {
                for (std::size_t i = 0; i < request.columns.size(); ++i)
                    texts[i] = deviceText(d, request.columns[i], bookmarkTexts, stateTexts);
                rows.rowInto(out, texts, request.format == Format::Json ? deviceRawJson(d) : QByteArray(), firstRow,
                             utf8);
                firstRow = false;
            }
        },
        sink, std::max(1u, std::thread::hardware_concurrency()));
    // Tells TextRows whether any row was written.
    rows.rowsWritten(total > 0);
    rows.end();
    phase("printed");
    return listed(run.env, finish(run.env, sink));
}

void addHubsOptions(QCommandLineParser &) {}

int runHubs(const Run &run)
{
    if (const auto code = refuseArguments(run))
        return *code;
    int code = exit_code::Done;
    // A missing format ends the command with the code that listFormat set.
    const auto format = listFormat(run, QStringLiteral("hubs"), code);
    if (!format)
        return code;
    const auto opened = logOn(run, false, code);
    if (!opened)
        return code;
    Connection &connection = *opened;
    // The program's one hub-status request, as the hub status window asks it
    // (after the logon's own request for the hub names has ended).
    std::shared_ptr<const model::HubQuery> query;
    // The predicate first waits until the logon's hub-name request is no longer pending, then asks
    // the query once (the null check keeps it single) and waits for it to end. A false result from
    // tickUntil means the connection failed.
    if (!connection.tickUntil([&](const auto &) {
            if (connection.session().hubNamesPending())
                return false;
            if (!query)
                query = model::HubQueries::instance().ask();
            return query->ended();
        }))
        return exit_code::NotConnected;
    // A query that ended without completing means the server did not answer, reported as refused.
    if (!query->complete()) {
        printLine(run.env.err, QStringLiteral("uplctl: the server did not give the state of its hubs"));
        return exit_code::RequestsRefused;
    }
    const std::vector<model::HubQuery::Item> items = query->items();
    // The name column starts at width 3 for its "Hub" title; both widths then grow to the longest
    // item text.
    std::vector<TextRows::Column> columns{{QStringLiteral("name"), QStringLiteral("Hub"), 3},
                                          {QStringLiteral("state"), QStringLiteral("State"), 0}};
    for (const auto &item : items) {
        columns[0].width = std::max<int>(columns[0].width, int(item.name.size()));
        columns[1].width = std::max<int>(columns[1].width, int(model::hubStateText(item.connected).size()));
    }
    Sink sink(run.env.out);
    TextRows rows(*format, std::move(columns), sink);
    rows.begin();
    for (const auto &item : items) {
        QByteArray raw;
        // The raw JSON part of a row is produced only in json format: the name as a string and
        // connected as a boolean.
        if (*format == Format::Json) {
            raw = QByteArrayLiteral("\"name\":");
            appendJsonString(raw, item.name);
            raw += item.connected ? QByteArrayLiteral(",\"connected\":true")
                                  : QByteArrayLiteral(",\"connected\":false");
        }
        rows.row({item.name, model::hubStateText(item.connected)}, raw);
    }
    rows.end();
    return finish(run.env, sink);
}

}  // namespace upl::cli
