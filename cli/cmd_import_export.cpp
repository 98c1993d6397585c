/*
 * Implements the import and export commands over a logged-on connection. Import reads the whole
 * file or standard input, then matches --default-profile against the server's import profiles. It
 * checks every line with DeviceImportFile, and either prints the error lines or sends all devices
 * in one uplUnitImport call. Export validates --columns and the target, then loads every device.
 * It either lets the document write the file, or formats the visible devices itself to standard
 * output in slices. Both commands refuse --format. The options declared here take effect only once
 * addImportOptions or addExportOptions has registered them before parsing.
 */
#include "cli/commands.h"

#include "model/device_export.h"
#include "model/device_import.h"

#include "uplapi.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <new>

namespace upl::cli {

namespace {

using model::CUPLManagerDoc;
using model::tdefProfile;
using model::tdefUnitInfo;

// Export to standard output takes this many visible devices at a time and spills after each slice.
// Example: with 5000 devices the slices are indexes 0 to 4095 and 4096 to 4999, both ends
// included.
constexpr qint64 kRowsPerSlice = 4096;
// A path of exactly '-' means standard input for import and standard output for export.
const QString kStandardStream = QStringLiteral("-");

// --- import ------------------------------------------------------------------

const QCommandLineOption kDefaultProfile({QStringLiteral("default-profile")},
                                         QStringLiteral("The profile of the lines that name none, by its name "
                                                        "(required)."),
                                         QStringLiteral("name"));
// This is passed to uplUnitImport as its first argument: 1 when set, 0 otherwise.
const QCommandLineOption kOverwrite({QStringLiteral("overwrite")},
                                    QStringLiteral("Overwrite the devices the server has already (else they are "
                                                   "kept as they are)."));
// With this option, the error report goes to standard output instead of standard error. A file
// without errors only reports how many devices it holds.
const QCommandLineOption kCheck({QStringLiteral("check")},
                                QStringLiteral("Check every line, print each error line and import nothing."));

// The whole of a stream; none when reading it failed.
std::optional<QByteArray> readStream(std::FILE *stream)
{
    QByteArray bytes;
    char block[65536];
    for (;;) {
        const std::size_t n = std::fread(block, 1, sizeof block, stream);
        bytes.append(block, qsizetype(n));
        // A read shorter than the block ends the loop, whether at end of input or on an error;
        // ferror afterwards tells the two apart. Empty input yields an empty array, not none.
        if (n < sizeof block)
            break;
    }
    if (std::ferror(stream))
        return std::nullopt;
    return bytes;
}

// The default profile named on the command line among the import dialog's
// list: the same text first, else the import file's own rule (letter case
// ignored, the first in the list's order wins).
std::optional<quint32> defaultProfileId(const std::vector<model::ImportProfile> &listed, const QString &name)
{
    // Example: for 'default', a profile named exactly 'default' is taken even when 'Default' comes
    // earlier in the list. Without an exact match, the first case-insensitive match ('Default') is
    // taken.
    for (const model::ImportProfile &p : listed)
        if (p.name == name)
            return p.id;
    for (const model::ImportProfile &p : listed)
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return p.id;
    return std::nullopt;
}

// The text and exit code of a refused import batch.
int importRefused(const Environment &env, int result)
{
    QString text;
    // -1 and -2 are reported as not connected and give NotConnected. Other negative results are
    // reported as a communication error, and positive results are shown with their number; both
    // give RequestsRefused. The caller only comes here for a non-zero result.
    if (result == -1 || result == -2)
        text = QStringLiteral("Not connected to UPL!");
    else if (result < 0)
        text = QStringLiteral("Error in communication!");
    else
        text = QStringLiteral("The server refused the import (result %1)").arg(result);
    printLine(env.err, QStringLiteral("uplctl: ") + text +
                           QStringLiteral(" Devices of batches the server took before stay imported."));
    return result == -1 || result == -2 ? exit_code::NotConnected : exit_code::RequestsRefused;
}

// --- export ------------------------------------------------------------------

const QCommandLineOption kExportColumns(
    {QStringLiteral("columns")},
    QStringLiteral("Comma-separated optional columns of the export dialog, by the lower-case names of its check "
                   "boxes: profile, firmware_target, firmware_version, application_name, application_version, "
                   "status, communication_hub, comment (default: all). The serial number always comes first and "
                   "the columns keep the file's own order; 'serial' alone writes the serial numbers only."),
    QStringLiteral("names"));

// "Firmware target" -> "firmware_target".
QString exportColumnName(const model::ExportColumn &column)
{
    // The same conversion serves both the list of names in errors and the matching of --columns,
    // so changing a label changes the name the option accepts.
    return QString::fromLatin1(column.label).toLower().replace(QLatin1Char(' '), QLatin1Char('_'));
}

QString exportColumnNames()
{
    QStringList names{QStringLiteral("serial")};
    for (const model::ExportColumn &c : model::kExportColumns)
        names << exportColumnName(c);
    return names.join(QStringLiteral(", "));
}

// The column mask of --columns; a check box caption is taken too.
std::optional<quint32> exportColumns(const QCommandLineParser &p, QString &fault)
{
    // Without --columns, every optional column is written.
    if (!p.isSet(kExportColumns))
        return model::export_column::All;
    quint32 mask = 0;
    bool any = false;
    for (const QString &given : p.value(kExportColumns).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // Given names are normalized the same way as labels, so a caption such as 'Firmware
        // Target' matches firmware_target.
        const QString name = given.trimmed().toLower().replace(QLatin1Char(' '), QLatin1Char('_'));
        any = true;
        // 'serial' counts as naming a column but adds no bit. '--columns serial' therefore gives
        // mask 0, the serial-only case the option's help describes.
        if (name == QLatin1String("serial"))
            continue;
        const auto column = std::find_if(model::kExportColumns.begin(), model::kExportColumns.end(),
                                         [&](const model::ExportColumn &c) { return exportColumnName(c) == name; });
        if (column == model::kExportColumns.end()) {
            fault = QStringLiteral("unknown column '%1' (%2)").arg(given.trimmed(), exportColumnNames());
            return std::nullopt;
        }
        mask |= column->bit;
    }
    // This is reached when the value is empty or holds only commas, since empty parts are skipped.
    if (!any) {
        fault = QStringLiteral("--columns names no column");
        return std::nullopt;
    }
    return mask;
}

const QString kExportFailed = QStringLiteral("An error was encountered during export");

}  // namespace

void addImportOptions(QCommandLineParser &parser)
{
    parser.addOptions({kDefaultProfile, kOverwrite, kCheck});
}

// `import FILE` with the import dialog's rules: the whole file is read and
// every line checked against the server's profiles; a file with any error
// line imports nothing and its error lines are printed as the error list
// shows them. Otherwise every device goes to the server in one import call
// with the overwrite flag, as the dialog sends it.
int runImport(const Run &run)
{
    const QStringList positional = run.parser.positionalArguments();
    if (positional.size() != 1)
        return refuse(run.env, QStringLiteral("import takes one FILE (or '-' for standard input)"));
    if (run.parser.isSet(kFormat))
        return refuse(run.env, QStringLiteral("import prints no list; it has no --format"));
    // An option given with an empty value is treated the same as one not given.
    if (!run.parser.isSet(kDefaultProfile) || run.parser.value(kDefaultProfile).isEmpty())
        return refuse(run.env, QStringLiteral("Please select a profile: --default-profile NAME is the profile of "
                                              "the lines that name none"));
    const bool checkOnly = run.parser.isSet(kCheck);
    const bool overwrite = run.parser.isSet(kOverwrite);

    // The file is read whole before anything is sent.
    const QString path = positional.first();
    QByteArray bytes;
    if (path == kStandardStream) {
        auto read = readStream(run.env.in);
        if (!read)
            return refuse(run.env, QStringLiteral("Could not open file: reading standard input failed"));
        bytes = std::move(*read);
    } else {
        model::ImportFileBytes read = model::readImportFile(path);
        // readImportFile reports a failure as text, which is printed before the path.
        if (!read.failure.isEmpty())
            return refuse(run.env, QStringLiteral("%1: %2").arg(read.failure, path));
        bytes = std::move(read.bytes);
    }

    int code = exit_code::Done;
    // The input is fully read before logOn, so unreadable input never opens a connection.
    const auto opened = logOn(run, false, code);
    if (!opened)
        return code;
    CUPLManagerDoc &doc = opened->doc();
    const std::vector<model::ImportProfile> listed = model::importProfileList(doc.allProfiles());
    const QString profileName = run.parser.value(kDefaultProfile);
    const auto defaultId = defaultProfileId(listed, profileName);
    if (!defaultId) {
        QStringList names;
        for (const model::ImportProfile &p : listed)
            names << p.name;
        // The refusal lists every import profile name the server offers, separated by ' | ', so
        // the user can pick one.
        return refuse(run.env, QStringLiteral("the server has no profile '%1'; its profiles: %2")
                                   .arg(profileName, names.join(QStringLiteral(" | "))));
    }

    try {
        // The check takes the listed profiles and the default id. The DeviceImportFile object is a
        // temporary that lives only for this call.
        model::ImportCheckResult result = model::DeviceImportFile(listed, *defaultId).check(bytes);
        // The raw bytes are released once checked, before any device is sent.
        bytes = QByteArray();
        if (!result.errors.empty()) {
            // The check's report is its output; an import's refusal goes with
            // its errors to standard error.
            Sink sink(checkOnly ? run.env.out : run.env.err);
            for (const model::ImportLineError &error : result.errors) {
                sink.buffer().append(error.message.toUtf8()).append('\n');
                sink.spill();
            }
            sink.flush();
            printLine(run.env.err, QStringLiteral("uplctl: %1: %2 of %3 lines; nothing was imported")
                                       .arg(model::importErrorsTitle())
                                       .arg(result.errors.size())
                                       .arg(result.lineCount));
            // If writing the error report failed, finish's code is returned; otherwise
            // RefusedInput tells that the input had errors.
            return sink.failed() ? finish(run.env, sink) : exit_code::RefusedInput;
        }
        if (checkOnly) {
            printLine(run.env.err,
                      QStringLiteral("uplctl: no errors: %1 devices to import").arg(result.devices.size()));
            return exit_code::Done;
        }
        if (result.devices.empty()) {
            printLine(run.env.err, QStringLiteral("uplctl: the file lists no devices; nothing was sent"));
            return exit_code::Done;
        }
        // The devices go in one call, with their count and the vector's contiguous storage. 0
        // means success; any other result goes to importRefused.
        const int sent = uplUnitImport(overwrite ? 1 : 0, int(result.devices.size()), result.devices.data());
        if (sent != 0)
            return importRefused(run.env, sent);
        Sink sink(run.env.out);
        sink.buffer().append(QStringLiteral("imported %1 devices (%2)\n")
                                 .arg(result.devices.size())
                                 .arg(overwrite ? QStringLiteral("existing devices overwritten")
                                                : QStringLiteral("existing devices kept"))
                                 .toUtf8());
        return finish(run.env, sink);
    } catch (const std::bad_alloc &) {
        return refuse(run.env, QStringLiteral("not enough memory for the import; nothing was sent"));
    }
}

void addExportOptions(QCommandLineParser &parser)
{
    parser.addOptions({kExportColumns, kSettle});
}

// `export FILE|-`: every device, loaded first, in the export file's format
// with the export dialog's columns. A file is written as the manager writes
// it: to a temporary file that replaces the target only once complete.
int runExport(const Run &run)
{
    const QStringList positional = run.parser.positionalArguments();
    if (positional.size() != 1)
        return refuse(run.env, QStringLiteral("export takes one FILE (or '-' for standard output)"));
    if (run.parser.isSet(kFormat))
        return refuse(run.env, QStringLiteral("export writes the export file's format; it has no --format"));
    QString fault;
    const auto columns = exportColumns(run.parser, fault);
    if (!columns)
        return refuse(run.env, fault);
    int code = exit_code::Done;
    // Like logOn, settleTime sets code when it refuses; its value is later passed to loadDevices.
    const auto settle = settleTime(run, code);
    if (!settle)
        return code;
    const QString path = positional.first();
    const bool toOutput = path == kStandardStream;
    if (!toOutput) {
        // What cannot be written is refused before the devices are loaded.
        const QFileInfo target(path);
        // A target that is a directory, or whose directory does not exist, is refused with the
        // export failure text before any connection is opened.
        if (target.isDir() || !target.absoluteDir().exists())
            return refuse(run.env, QStringLiteral("%1: %2").arg(kExportFailed, path));
    }

    const auto opened = logOn(run, true, code);
    if (!opened)
        return code;
    Connection &connection = *opened;
    CUPLManagerDoc &doc = connection.doc();
    // A failed device load is reported as not connected.
    if (!loadDevices(connection, *settle))
        return exit_code::NotConnected;
    // The devices are frozen after loading and before either export path reads them.
    connection.freezeDevices();

    if (!toOutput) {
        // The document writes the file itself; any result other than Done is refused with
        // RefusedInput.
        if (doc.exportDevices(path, *columns) != model::export_result::Done) {
            printLine(run.env.err, QStringLiteral("uplctl: %1: %2").arg(kExportFailed, path));
            return exit_code::RefusedInput;
        }
        printLine(run.env.out, QStringLiteral("Export of device information completed"));
        return listed(run.env, exit_code::Done);
    }

    Sink sink(run.env.out);
    QHash<quint32, QString> names;
    // Profile ids are mapped to names so the formatter can write each device's profile by name.
    for (const tdefProfile &p : doc.allProfiles())
        names.insert(p.id, p.name);
    model::DeviceExportFormatter formatter(*columns, std::move(names));
    const qint64 total = qint64(doc.visibleCount());
    for (qint64 first = 0; first < total; first += kRowsPerSlice) {
        // visibleDevices takes an inclusive last index, hence the -1; std::min keeps the last
        // slice inside the count.
        for (const tdefUnitInfo &d : doc.visibleDevices(first, std::min(total, first + kRowsPerSlice) - 1))
            formatter.appendLine(model::ExportDevice::of(d), sink.buffer());
        sink.spill();
    }
    return listed(run.env, finish(run.env, sink));
}

}  // namespace upl::cli
