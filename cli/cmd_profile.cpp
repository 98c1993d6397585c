/*
 * Runs the profile commands: listing every profile, showing one by id, and deleting one, while
 * `apply` is handed to runProfileApply. runProfile splits the positional arguments by action; the
 * list and `show` both go through runProfiles, which logs on without devices, takes the document's
 * profiles, keeps only the asked id if any and hands them to printProfiles. printProfiles sizes
 * one ID column plus one column per profile column from the longest text, then writes the rows
 * through TextRows into a Sink that finish flushes. Delete logs on with devices wanted and loads
 * them all before its in-use check, so that check sees every device.
 */
#include "cli/commands.h"

#include "cli/profile_json.h"

#include "model/profile_columns.h"

#include "uplapi.h"

#include <algorithm>

namespace upl::cli {

namespace {

using model::CUPLManagerDoc;
using model::tdefProfile;

// --- profile columns ---------------------------------------------------------

QString profileColumnName(int column)
{
    // "App. name" -> "app_name"
    QString name = QString::fromLatin1(model::kProfileColumns[std::size_t(column)].title).toLower();
    name.remove(QLatin1Char('.'));
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    return name;
}

void printProfiles(const std::vector<tdefProfile> &profiles, Format format, Sink &sink)
{
    // The ID column comes first and is not among kProfileColumns, so profile column c sits at
    // index c + 1 in both `columns` and `texts`.
    std::vector<TextRows::Column> columns{{QStringLiteral("id"), QStringLiteral("ID"), 0}};
    for (int c = 0; c < model::kProfileColumnCount; ++c)
        columns.push_back({profileColumnName(c), QString::fromLatin1(model::kProfileColumns[std::size_t(c)].title), 0});
    for (const tdefProfile &p : profiles) {
        // Widths start at 0 and grow to the longest text of the column over all profiles; ids 7
        // and 1234 give the ID column a width of 4.
        columns[0].width = std::max<int>(columns[0].width, int(QString::number(p.id).size()));
        for (int c = 0; c < model::kProfileColumnCount; ++c)
            columns[std::size_t(c) + 1].width =
                std::max<int>(columns[std::size_t(c) + 1].width, int(p.texts[std::size_t(c)].size()));
    }
    TextRows rows(format, std::move(columns), sink);
    rows.begin();
    // One buffer is reused for every row, sized for the profile columns plus the ID.
    std::vector<QString> texts(model::kProfileColumnCount + 1);
    for (const tdefProfile &p : profiles) {
        texts[0] = QString::number(p.id);
        for (int c = 0; c < model::kProfileColumnCount; ++c)
            texts[std::size_t(c) + 1] = p.texts[std::size_t(c)];
        // Only JSON output carries the profile's raw JSON; the other formats get an empty byte
        // array.
        rows.row(texts, format == Format::Json ? profileRawJson(p) : QByteArray());
    }
    rows.end();
}

int runProfiles(const Run &run, std::optional<quint32> onlyId)
{
    int code = exit_code::Done;
    // listFormat refuses unknown names and `export`, setting `code` for the return below.
    const auto chosen = listFormat(run, QStringLiteral("profiles"), code);
    if (!chosen)
        return code;
    const Format format = *chosen;
    // Devices are not wanted: a profile list needs only the profiles, which logOn already waits
    // for.
    const auto opened = logOn(run, false, code);
    if (!opened)
        return code;
    Connection &connection = *opened;
    std::vector<tdefProfile> profiles = connection.doc().allProfiles();
    if (onlyId) {
        // Every profile with another id is dropped; an id the server does not have leaves the list
        // empty and ends with RequestsRefused instead of an empty table.
        std::erase_if(profiles, [&](const tdefProfile &p) { return p.id != *onlyId; });
        if (profiles.empty()) {
            printLine(run.env.err, QStringLiteral("uplctl: the server has no profile %1").arg(*onlyId));
            return exit_code::RequestsRefused;
        }
    }
    Sink sink(run.env.out);
    printProfiles(profiles, format, sink);
    return finish(run.env, sink);
}


// --- deleting a profile --------------------------------------------------------

// `profile delete ID` with the profiles window's rules: a profile that
// devices use is refused unsent (so the devices are loaded first), the
// question is asked unless --yes says yes, and the result is reported with
// the window's texts.
int runProfileDelete(const Run &run, quint32 id)
{
    if (run.parser.isSet(kFormat))
        return refuse(run.env, QStringLiteral("profile delete prints no list; it has no --format"));
    const bool yes = run.parser.isSet(kYes);
    // Without --yes the question must be asked, and an empty env.confirm cannot ask it; this is
    // refused before any logon, so nothing is sent.
    if (!yes && !run.env.confirm)
        return refuse(run.env, QStringLiteral("not on a terminal: give --yes to delete profile %1").arg(id));
    int code = exit_code::Done;
    // --settle is parsed before the logon, so a bad value is refused without connecting.
    const auto settle = settleTime(run, code);
    if (!settle)
        return code;
    const auto opened = logOn(run, true, code);
    if (!opened)
        return code;
    Connection &connection = *opened;
    CUPLManagerDoc &doc = connection.doc();
    // Whether devices use the profile is known only once every device is in.
    if (!loadDevices(connection, *settle))
        return exit_code::NotConnected;
    tdefProfile profile;
    // An id the document does not have is not refused here; it only leaves the name out of the
    // question.
    const bool known = doc.profileById(id, profile) == model::lookup_result::Found;
    // The in-use refusal comes before the question, so the user is never asked about a delete that
    // would be refused anyway.
    if (model::profileInUse(doc, id)) {
        printLine(run.env.err, QStringLiteral("uplctl: ") + model::profileInUseText());
        return exit_code::RefusedInput;
    }
    if (!yes) {
        const QString question = known ? QStringLiteral("Are you sure you wish to delete profile? (%1 \"%2\")")
                                             .arg(id)
                                             .arg(profile.name)
                                       : QStringLiteral("Are you sure you wish to delete profile? (%1)").arg(id);
        const std::optional<bool> answer = run.env.confirm(question);
        // No answer at all (an empty optional) counts as a no.
        if (!answer || !*answer) {
            printLine(run.env.err, QStringLiteral("uplctl: profile %1 was not deleted").arg(id));
            return exit_code::RefusedInput;
        }
    }
    const int result = uplProfileDelete(qint32(id));
    if (result != 0) {
        printLine(run.env.err,
                  QStringLiteral("uplctl: ") + model::profileResultText(model::ProfileRequest::Delete, result));
        // Results -1 and -2 give NotConnected; any other nonzero result gives RequestsRefused.
        return result == -1 || result == -2 ? exit_code::NotConnected : exit_code::RequestsRefused;
    }
    Sink sink(run.env.out);
    sink.buffer().append(QStringLiteral("deleted profile %1\n").arg(id).toUtf8());
    return finish(run.env, sink);
}

}  // namespace

void addProfilesOptions(QCommandLineParser &) {}

int runProfilesList(const Run &run)
{
    // The list takes no positional arguments; any given one is refused by name.
    if (const auto code = refuseArguments(run))
        return *code;
    return runProfiles(run, std::nullopt);
}

void addProfileOptions(QCommandLineParser &parser)
{
    parser.addOptions({kYes, kSettle});
    parser.addPositionalArgument(QStringLiteral("show|apply|delete"),
                                 QStringLiteral("show ID: one profile; apply FILE.json: create or edit a profile; "
                                                "delete ID: delete it."),
                                 QStringLiteral("show ID | apply FILE.json | delete ID"));
}

int runProfile(const Run &run)
{
    const QStringList positional = run.parser.positionalArguments();
    const QString action = positional.value(0);
    // `apply` is tested first because its second argument is a file path, not an id.
    if (positional.size() == 2 && action == QLatin1String("apply")) {
        if (run.parser.isSet(kYes))
            return refuse(run.env, QStringLiteral("--yes is for profile delete"));
        return runProfileApply(run, positional[1]);
    }
    bool ok = false;
    // toUInt leaves `ok` false for text that is not a number, so `show abc` falls to the usage
    // line; `delete 7` gives id 7 with `ok` true.
    const uint id = positional.size() == 2 ? positional[1].toUInt(&ok) : 0;
    const bool show = action == QLatin1String("show");
    const bool remove = action == QLatin1String("delete");
    if (positional.size() != 2 || !(show || remove) || !ok)
        return refuse(run.env, QStringLiteral("usage: uplctl profile show ID | uplctl profile apply FILE.json | "
                                              "uplctl profile delete ID [--yes]"));
    if (remove)
        return runProfileDelete(run, id);
    // Here the action is `show`, which never asks a question, so --yes is refused.
    if (run.parser.isSet(kYes))
        return refuse(run.env, QStringLiteral("--yes is for profile delete"));
    return runProfiles(run, id);
}

}  // namespace upl::cli
