#include "cli/commands.h"

#include "cli/profile_json.h"

#include "model/profile_record.h"
#include "model/profile_validation.h"
#include "model/profile_columns.h"

#include "uplapi.h"

#include <QFile>

#include <chrono>
#include <set>

namespace upl::cli {

namespace {

using model::tdefProfile;

// A profile takes a few kilobytes of JSON; more is no profile.
constexpr qsizetype kLargestFile = 1 << 20;

// The whole of FILE, or of standard input for "-"; none, with `error` set,
// when it cannot be read or is too large.
std::optional<QByteArray> readInput(const Environment &env, const QString &file, QString &error)
{
    QByteArray bytes;
    if (file == QLatin1String("-")) {
        char chunk[16384];
        for (;;) {
            const std::size_t n = std::fread(chunk, 1, sizeof chunk, env.in);
            bytes.append(chunk, qsizetype(n));
            if (bytes.size() > kLargestFile)
                break;
            if (n < sizeof chunk) {
                if (std::ferror(env.in)) {
                    error = QStringLiteral("standard input could not be read");
                    return std::nullopt;
                }
                break;
            }
        }
    } else {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("%1: %2").arg(file, in.errorString());
            return std::nullopt;
        }
        bytes = in.read(kLargestFile + 1);
        if (in.error() != QFileDevice::NoError) {
            error = QStringLiteral("%1: %2").arg(file, in.errorString());
            return std::nullopt;
        }
    }
    if (bytes.size() > kLargestFile) {
        error = QStringLiteral("%1: larger than %2 bytes; one profile takes a few kilobytes")
                    .arg(file == QLatin1String("-") ? QStringLiteral("standard input") : file)
                    .arg(kLargestFile);
        return std::nullopt;
    }
    return bytes;
}

void printRefusal(const Environment &env, const model::ProfileCheck &check)
{
    printLine(env.err, QStringLiteral("uplctl: %1: %2").arg(check.message.caption, check.message.text));
}

// Waits for the profile the server created to come back through the profile
// stream; its id, or 0 when it did not come within `limit`.
quint32 createdId(Connection &connection, const std::set<quint32> &before, const QString &name,
                  std::chrono::seconds limit)
{
    quint32 id = 0;
    const auto end = std::chrono::steady_clock::now() + limit;
    connection.tickUntil([&](const auto &) {
        for (const tdefProfile &p : connection.doc().allProfiles()) {
            if (!before.contains(p.id) && p.name == name) {
                id = p.id;
                return true;
            }
        }
        return std::chrono::steady_clock::now() >= end;
    });
    return id;
}

}  // namespace

// `profile apply FILE.json` with the profile editor's rules: the JSON is laid
// over the server's profile of its id (an edit) or over an empty one (a
// create), typed into the editor's inputs as they are, checked by the
// editor's checks in their order and composed as the editor composes it; an
// edit that changes nothing is not sent. The request and its result texts
// are the profiles window's.
int runProfileApply(const Run &run, const QString &file)
{
    if (run.parser.isSet(kFormat))
        return refuse(run.env, QStringLiteral("profile apply prints no list; it has no --format"));
    if (run.parser.isSet(kSettle))
        return refuse(run.env, QStringLiteral("--settle is for profile delete"));
    QString error;
    const std::optional<QByteArray> bytes = readInput(run.env, file, error);
    if (!bytes)
        return refuse(run.env, error);
    const QString source = file == QLatin1String("-") ? QStringLiteral("standard input") : file;
    const std::optional<ProfileJson> json = ProfileJson::read(*bytes, &error);
    if (!json)
        return refuse(run.env, source + QStringLiteral(": ") + error);

    int code = exit_code::Done;
    const auto opened = logOn(run, false, code);
    if (!opened)
        return code;
    Connection &connection = *opened;
    model::CUPLManagerDoc &doc = connection.doc();

    // An id the server has is an edit of that profile; any other a create.
    tdefProfile server;
    const bool edit = json->id() != 0 && doc.profileById(json->id(), server) == model::lookup_result::Found;
    const tdefProfile base = edit ? server : tdefProfile{};
    std::optional<tdefProfile> laid = json->over(base, &error);
    if (!laid)
        return refuse(run.env, source + QStringLiteral(": ") + error);
    if (!edit)
        laid->id = 0;  // a new profile: every other profile's name is taken

    const model::ProfileEditorState openedState = model::openProfileEditor(base);
    const model::ProfileEditorState typed = model::typedProfileEditor(*laid);
    const std::vector<tdefProfile> profiles = doc.allProfiles();
    const model::ProfileCheck check = model::checkProfile(openedState, typed, profiles);
    if (!check.ok()) {
        printRefusal(run.env, check);
        return exit_code::RefusedInput;
    }
    if (const std::optional<QString> overlong = overlongText(check.profile))
        return refuse(run.env, source + QStringLiteral(": ") + *overlong);
    // The editor puts a limit back that is no version while its option is
    // off; say so when that drops what the JSON gave.
    for (const model::RestoredLimit &r : check.restored) {
        const quint32 given = limitValueOf(*laid, r.input);
        const quint32 kept = limitValueOf(check.profile, r.input);
        if (given != kept)
            printLine(run.env.err, QStringLiteral("uplctl: %1: %2 is not a version the editor takes, and its "
                                                  "option is off: it stays %3")
                                       .arg(limitMemberName(r.input))
                                       .arg(given)
                                       .arg(kept));
    }

    Sink sink(run.env.out);
    if (edit && !model::profileRequestChanged(openedState, check.profile)) {
        sink.buffer().append(QStringLiteral("unchanged profile %1\n").arg(server.id).toUtf8());
        return finish(run.env, sink);
    }

    uplProfile1 record = model::profileRecord(check.profile);
    int result = 0;
    std::set<quint32> before;
    if (edit) {
        record.ID = server.id;
        record.app.Flags = 0;  // the application options travel in the profile flags
        result = uplProfile1Edit(&record);
    } else {
        for (const tdefProfile &p : profiles)
            before.insert(p.id);
        record.ID = 0;
        result = uplProfile1Create(&record);
    }
    const model::ProfileRequest request = edit ? model::ProfileRequest::Edit : model::ProfileRequest::Create;
    if (result != 0) {
        printLine(run.env.err, QStringLiteral("uplctl: ") + model::profileResultText(request, result));
        return result == -1 || result == -2 ? exit_code::NotConnected : exit_code::RequestsRefused;
    }
    if (edit) {
        sink.buffer().append(QStringLiteral("edited profile %1\n").arg(server.id).toUtf8());
        return finish(run.env, sink);
    }
    // The server tells the new id only through the profile stream.
    const quint32 id = createdId(connection, before, check.profile.name, logonLimit(run.parser));
    if (id == 0) {
        printLine(run.env.err, QStringLiteral("uplctl: the server created the profile, but it did not come back "
                                              "with its id in time"));
        sink.buffer().append("created profile\n");
    } else {
        sink.buffer().append(QStringLiteral("created profile %1\n").arg(id).toUtf8());
    }
    return finish(run.env, sink);
}

}  // namespace upl::cli
