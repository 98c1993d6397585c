/*
 * Lists the entries of one folder of the server's file store for a listing type, optionally with
 * every folder below it. runFiles checks the arguments and logs on. When a FOLDER is given, it
 * first loads that folder's parent listing to tell a missing folder from an empty one. It then
 * loads the folder through a FileTreeLoader, driven by load() until the connection's ticks see it
 * finished. forEachEntry walks the resulting tree twice in the same order: once to widen table
 * columns to the longest text, and once to print each entry as a row through TextRows, with raw
 * JSON fields added for the JSON format.
 */
#include "cli/commands.h"

#include "files/file_tree.h"

#include "model/texts.h"

#include <algorithm>

namespace upl::cli {

namespace {

using files::BrowseType;
using files::FileInfo;
using files::FileTreeLoader;
using files::FolderInfo;

// runFiles reads this through the parser, so addFilesOptions must register it before parsing;
// otherwise isSet would not report it.
const QCommandLineOption kRecursive({QStringLiteral("recursive")},
                                    QStringLiteral("List the folders below FOLDER too, each after its own line."));

// This is the server's path separator. serverFolder turns every '/' into it, and the parent lookup
// in runFiles splits on its last occurrence.
constexpr QChar kSeparator = QLatin1Char('\\');

// TYPE: a listing type by name or number.
std::optional<BrowseType> typeByName(const QString &text)
{
    // The array's order is the numbering, so 'Firmware' and '1' both give browseType(1). Letter
    // case is ignored only for names; digits must match QString::number exactly, so '01' is
    // refused.
    static const QString names[] = {QStringLiteral("applications"), QStringLiteral("firmware"), QStringLiteral("files"),
                                    QStringLiteral("folders")};
    for (int i = 0; i < 4; ++i)
        if (text.compare(names[i], Qt::CaseInsensitive) == 0 || text == QString::number(i))
            return files::browseType(i);
    return std::nullopt;
}

// FOLDER as the server names it: backslashes between the names ('/' is taken
// for one), none at either end.
QString serverFolder(QString folder)
{
    // Example: '/apps/tools/' becomes 'apps\tools'. An input made only of separators becomes
    // empty, which is the same as giving no FOLDER.
    folder.replace(QLatin1Char('/'), kSeparator);
    while (folder.startsWith(kSeparator))
        folder.remove(0, 1);
    while (folder.endsWith(kSeparator))
        folder.chop(1);
    return folder;
}

// Lost means the connection ended before the loader finished. Incomplete means the loader finished
// but names a folder whose listing it did not complete.
enum class LoadEnd { Complete, Incomplete, Lost };

// Runs a loader to its end while the connection is watched.
LoadEnd load(Connection &connection, FileTreeLoader &loader)
{
    loader.go();
    // tickUntil keeps the connection running until the predicate holds. A false return is taken as
    // a lost connection, and the loader is stopped rather than left running.
    if (!connection.tickUntil([&](const auto &) { return loader.finished(); })) {
        loader.stop();
        return LoadEnd::Lost;
    }
    return loader.incompleteFolder().isNull() ? LoadEnd::Complete : LoadEnd::Incomplete;
}

// The printed columns of a type: what every entry has, then what the server
// tells of a file of the type.
std::vector<TextRows::Column> columnsOf(BrowseType type)
{
    // Each width starts at its header's length, except Kind's 6, which fits 'folder', the longer
    // of the two kind texts. For tables, runFiles widens the columns further.
    std::vector<TextRows::Column> columns{{QStringLiteral("kind"), QStringLiteral("Kind"), 6},
                                          {QStringLiteral("path"), QStringLiteral("Path"), 4},
                                          {QStringLiteral("name"), QStringLiteral("Name"), 4}};
    if (type == BrowseType::Applications) {
        columns.push_back({QStringLiteral("app_name"), QStringLiteral("Application"), 11});
        columns.push_back({QStringLiteral("app_version"), QStringLiteral("Version"), 7});
    } else if (type == BrowseType::Firmware) {
        columns.push_back({QStringLiteral("target"), QStringLiteral("Target"), 6});
        columns.push_back({QStringLiteral("system"), QStringLiteral("System"), 6});
        columns.push_back({QStringLiteral("runtime"), QStringLiteral("Runtime"), 7});
        columns.push_back({QStringLiteral("monitor"), QStringLiteral("Monitor"), 7});
    }
    return columns;
}

std::vector<QString> folderTexts(BrowseType type, const FolderInfo &folder)
{
    std::vector<QString> texts{QStringLiteral("folder"), folder.path, folder.name};
    // A folder has only the three common texts. Resizing pads it with empty texts so every row has
    // one text per column, which the width pass in runFiles relies on when it indexes by column.
    texts.resize(columnsOf(type).size());
    return texts;
}

std::vector<QString> fileTexts(BrowseType type, const FolderInfo &folder, const FileInfo &file)
{
    // Texts are pushed in the same order as columnsOf adds columns for the type, so the two must
    // change together. The files and folders types add no texts beyond the common three.
    std::vector<QString> texts{QStringLiteral("file"), files::filePath(folder.path, file.name), file.name};
    if (type == BrowseType::Applications) {
        texts.push_back(file.text);
        texts.push_back(model::deviceAppVersionText(file.x2));
    } else if (type == BrowseType::Firmware) {
        texts.push_back(QString::number(file.x1));
        texts.push_back(model::versionText(file.x1, quint32(file.x3)));
        texts.push_back(model::versionText(file.x1, quint32(file.x2)));
        texts.push_back(model::versionText(file.x1, quint32(file.x4)));
    }
    return texts;
}

QByteArray rawJson(bool folder, const FileInfo *file)
{
    // The result is bare member text with no enclosing braces. A file adds its four numbers and
    // its text, which appendJsonString escapes; a folder carries only the flag.
    QByteArray out = folder ? QByteArrayLiteral("\"folder\":true") : QByteArrayLiteral("\"folder\":false");
    if (file) {
        out += ",\"x1\":" + QByteArray::number(file->x1) + ",\"x2\":" + QByteArray::number(file->x2) +
               ",\"x3\":" + QByteArray::number(file->x3) + ",\"x4\":" + QByteArray::number(file->x4) + ",\"text\":";
        appendJsonString(out, file->text);
    }
    return out;
}

// Calls `each(folder, file)` for every entry below `folder` in the order of
// the listings: each sub-folder (file null) followed by what it holds when
// `recursive`, then the folder's files.
template <typename Each>
void forEachEntry(const FolderInfo &folder, bool recursive, Each &&each)
{
    // The recursion passes the same callable down, so the width pass and the print pass in
    // runFiles see the same sequence of entries.
    for (const auto &sub : folder.folders) {
        // A folder entry is reported with itself as the folder and a null file. The cast gives the
        // null pointer the file pointer's type for the generic callable.
        each(*sub, static_cast<const FileInfo *>(nullptr));
        if (recursive)
            forEachEntry(*sub, recursive, each);
    }
    for (const FileInfo &file : folder.files)
        each(folder, &file);
}

}  // namespace

void addFilesOptions(QCommandLineParser &parser)
{
    parser.addOptions({kRecursive});
}

// `files TYPE [FOLDER]`: the entries of a folder of the server's file store
// as the file browser loads them, through its loader and with its paths.
int runFiles(const Run &run)
{
    const QStringList positional = run.parser.positionalArguments();
    // No arguments, or more than TYPE and FOLDER, is refused before any connection is made.
    if (positional.isEmpty() || positional.size() > 2)
        return refuse(run.env, QStringLiteral("files takes TYPE (applications, firmware, files, folders or 0 to 3) "
                                              "and an optional FOLDER"));
    const auto type = typeByName(positional[0]);
    if (!type)
        return refuse(
            run.env,
            QStringLiteral("unknown type '%1' (applications, firmware, files, folders or 0 to 3)").arg(positional[0]));
    const QString folder = positional.size() > 1 ? serverFolder(positional[1]) : QString();
    // The length is checked on the server form, after separators have been converted and trimmed.
    if (!files::pathFits(folder))
        return refuse(run.env, QStringLiteral("the folder's path is longer than %1 bytes").arg(files::kMaxPathBytes));
    const bool recursive = run.parser.isSet(kRecursive);
    int code = exit_code::Done;
    // On refusal listFormat sets code and returns none; logOn below follows the same pattern.
    const auto format = listFormat(run, QStringLiteral("files"), code);
    if (!format)
        return code;

    const auto opened = logOn(run, false, code);
    if (!opened)
        return code;
    Connection &connection = *opened;

    // The server lists a folder it does not have as an empty one: the folder
    // is looked for among its parent's folders first.
    if (!folder.isEmpty()) {
        const qsizetype cut = folder.lastIndexOf(kSeparator);
        FileTreeLoader::Options options;
        // Example: 'apps\tools\old' gives the parent 'apps\tools' and looks for 'old'. 'apps' has
        // no separator, so cut is -1, the parent is the root, and mid(0) looks for the whole name.
        options.folder = cut < 0 ? QString() : folder.left(cut);
        options.recursive = false;
        FileTreeLoader parent(*type, files::rootText(*type), options);
        const LoadEnd end = load(connection, parent);
        if (end == LoadEnd::Lost)
            return exit_code::NotConnected;
        const std::unique_ptr<FolderInfo> listed = parent.takeTree();
        // An incomplete parent listing is treated like a missing folder, since the folder's
        // absence cannot be ruled out.
        if (end == LoadEnd::Incomplete || !files::findFolder(*listed, folder.mid(cut + 1))) {
            printLine(run.env.err, QStringLiteral("uplctl: the server has no folder '%1'").arg(folder));
            return exit_code::RequestsRefused;
        }
    }

    FileTreeLoader::Options options;
    options.folder = folder;
    options.recursive = recursive;
    FileTreeLoader loader(*type, files::rootText(*type), options);
    const LoadEnd end = load(connection, loader);
    if (end == LoadEnd::Lost)
        return exit_code::NotConnected;
    const std::unique_ptr<FolderInfo> tree = loader.takeTree();

    std::vector<TextRows::Column> columns = columnsOf(*type);
    // Only tables need widths in advance; other formats skip this first walk.
    if (*format == Format::Table) {
        forEachEntry(*tree, recursive, [&](const FolderInfo &f, const FileInfo *file) {
            const std::vector<QString> texts = file ? fileTexts(*type, f, *file) : folderTexts(*type, f);
            // Widths only grow, so each ends as the largest of its starting width and every
            // entry's text in that column.
            for (std::size_t i = 0; i < columns.size(); ++i)
                columns[i].width = std::max<int>(columns[i].width, int(texts[i].size()));
        });
    }
    Sink sink(run.env.out);
    TextRows rows(*format, std::move(columns), sink);
    rows.begin();
    forEachEntry(*tree, recursive, [&](const FolderInfo &f, const FileInfo *file) {
        const bool json = *format == Format::Json;
        if (file)
            rows.row(fileTexts(*type, f, *file), json ? rawJson(false, file) : QByteArray());
        else
            rows.row(folderTexts(*type, f), json ? rawJson(true, nullptr) : QByteArray());
        // Each row is spilled as soon as it is formed, so output keeps pace with the walk.
        sink.spill();
    });
    rows.end();
    code = finish(run.env, sink);
    // The printed rows hold what was loaded. The incomplete notice follows them on standard error,
    // and its exit code replaces the one returned by finish.
    if (end == LoadEnd::Incomplete) {
        printLine(run.env.err, QStringLiteral("uplctl: the listing of folder '%1' did not complete; the list above "
                                              "holds what was loaded before it")
                                   .arg(loader.incompleteFolder()));
        return exit_code::RequestsRefused;
    }
    return code;
}

}  // namespace upl::cli
