#include "cli/commands.h"

#include "model/device_calls.h"
#include "model/device_commands.h"
#include "model/device_edit_values.h"
#include "model/serial_list.h"
#include "model/settings.h"

#include "uplapi.h"

#include <QFile>

#include <algorithm>
#include <cstdlib>
#include <unordered_set>

#include <unistd.h>

// `device create|edit|delete|reset|refresh|force KIND SERIALS|-`: the device
// commands of the devices window on a serial list written as in the device
// editor, with the window's rules, questions, slices and result texts.
namespace upl::cli {

namespace {

using model::BatchCommand;
using model::CommandMessage;
using model::CommandQuestion;
using model::CUPLManagerDoc;

enum class Action { Create, Edit, Delete, Reset, Refresh, Force };

struct ActionName {
    const char *name;
    Action action;
};
constexpr ActionName kActions[] = {
    {"create", Action::Create}, {"edit", Action::Edit},       {"delete", Action::Delete},
    {"reset", Action::Reset},   {"refresh", Action::Refresh}, {"force", Action::Force},
};

const QCommandLineOption kProfile({QStringLiteral("profile")},
                                  QStringLiteral("create, edit: the profile, by name or id (create needs one)."),
                                  QStringLiteral("name|id"));
const QCommandLineOption kComment({QStringLiteral("comment")},
                                  QStringLiteral("create, edit: the comment (at most 100 characters)."),
                                  QStringLiteral("text"));
const QCommandLineOption kPasswordFile({QStringLiteral("device-password-file")},
                                       QStringLiteral("create, edit: the device password, from the first line of "
                                                      "the file (at most 20 characters; never on the command "
                                                      "line)."),
                                       QStringLiteral("file"));
const QCommandLineOption kDeactivate({QStringLiteral("deactivate")},
                                     QStringLiteral("create, edit: the devices are deactivated."));
const QCommandLineOption kActivate({QStringLiteral("activate")},
                                   QStringLiteral("create, edit: the devices are active (create's default)."));

const QString kUsage = QStringLiteral(
    "usage: uplctl device create|edit|delete|reset|refresh SERIALS|- [options] | uplctl device force "
    "application|file|firmware|runtime|system|monitor SERIALS|- [options]");

QString oneLine(QString text)
{
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

QString serialText(quint32 serial)
{
    return QString::asprintf("%09u", serial);
}

// A message of the devices window as one line: its title where that says
// more than "Error", its text, and what it concerns.
QString windowText(const model::CommandText &text, const QString &about = {})
{
    QString line = text.title == QLatin1String("Error") ? QString() : text.title + QStringLiteral(": ");
    line += oneLine(text.text);
    if (!about.isEmpty())
        line += QStringLiteral(" (") + about + QLatin1Char(')');
    return line;
}

// The exit code of a request's result, and of two together: a lost
// connection outweighs a refusal.
int codeOf(int result)
{
    if (result == 0)
        return exit_code::Done;
    return result == -1 || result == -2 ? exit_code::NotConnected : exit_code::RequestsRefused;
}

int worse(int a, int b)
{
    if (a == exit_code::NotConnected || b == exit_code::NotConnected)
        return exit_code::NotConnected;
    return std::max(a, b);
}

// --- the serial list ---------------------------------------------------------

// The items of the list in typed order, each checked by the device editor's
// rule: a serial, or a range (ascending). A serial given alone must name a
// device of the server; a range takes the devices of the server that lie in
// it. Create takes every serial of every item.
struct SerialList {
    struct Item {
        quint32 first = 0;
        quint32 last = 0;
        bool range = false;
    };
    std::vector<Item> items;
    quint64 count = 0;  // serials in all items, duplicates counted
};

void reportListError(const Environment &env, model::SerialListError error, const QString &item, const QString &where)
{
    const model::SerialListMessage message = model::serialListMessage(error);
    QStringList about;
    if (!item.isEmpty())
        about << QLatin1Char('"') + item + QLatin1Char('"');
    if (!where.isEmpty())
        about << where;
    QString line = message.caption + QStringLiteral(": ") + oneLine(message.text);
    if (!about.isEmpty())
        line += QStringLiteral(" (") + about.join(QStringLiteral(", ")) + QLatin1Char(')');
    refuse(env, line);
}

// Adds the items of one list as the device editor reads it, left to right;
// false (reported) at the first item the editor refuses.
bool addList(const Environment &env, QStringView text, const QString &where, SerialList &list)
{
    for (QStringView item : text.tokenize(u',')) {
        const model::SerialListResult one = model::parseSerialList(item);
        if (one.error == model::SerialListError::Empty)
            continue;  // an empty item is skipped
        if (!one.ok()) {
            reportListError(env, one.error, one.item, where);
            return false;
        }
        list.items.push_back({one.serials.front(), one.serials.back(), item.contains(u'-')});
        list.count += one.serials.size();
    }
    return true;
}

// Standard input: lists, one or more a line, separated by commas or white
// space; empty lines are skipped.
std::optional<SerialList> readStandardInput(const Environment &env)
{
    if (!env.in) {
        refuse(env, QStringLiteral("no standard input to read the serials from"));
        return std::nullopt;
    }
    SerialList list;
    char *buffer = nullptr;
    std::size_t capacity = 0;
    int number = 0;
    bool ok = true;
    for (ssize_t length; ok && (length = ::getline(&buffer, &capacity, env.in)) >= 0;) {
        ++number;
        QString line = QString::fromUtf8(buffer, qsizetype(length));
        for (QChar &c : line)
            if (c.isSpace())
                c = QLatin1Char(',');
        ok = addList(env, line, QStringLiteral("standard input line %1").arg(number), list);
    }
    std::free(buffer);
    if (!ok)
        return std::nullopt;
    if (std::ferror(env.in)) {
        refuse(env, QStringLiteral("reading the serials from standard input failed"));
        return std::nullopt;
    }
    if (list.items.empty()) {
        reportListError(env, model::SerialListError::Empty, {}, QStringLiteral("standard input"));
        return std::nullopt;
    }
    return list;
}

std::optional<SerialList> readSerialList(const Environment &env, const QStringList &arguments)
{
    if (arguments.contains(QStringLiteral("-"))) {
        if (arguments.size() > 1) {
            refuse(env, QStringLiteral("'-' reads the serials from standard input and stands alone"));
            return std::nullopt;
        }
        return readStandardInput(env);
    }
    // Words the shell split ("a-b, c") are items of one list.
    SerialList list;
    if (!addList(env, arguments.join(QLatin1Char(',')), {}, list))
        return std::nullopt;
    if (list.items.empty()) {
        reportListError(env, model::SerialListError::Empty, {}, {});
        return std::nullopt;
    }
    return list;
}

// The serials that create makes: every serial of every item in the list's
// order, duplicates kept (each is its own request, as in the editor). None
// (reported) when the list would create more devices than the editor allows.
std::optional<std::vector<quint32>> serialsToCreate(const Environment &env, const SerialList &list)
{
    if (list.count > model::kSerialListLimit) {
        reportListError(env, model::SerialListError::TooMany, {}, {});
        return std::nullopt;
    }
    std::vector<quint32> serials;
    serials.reserve(std::size_t(list.count));
    for (const SerialList::Item &item : list.items)
        for (quint64 serial = item.first; serial <= item.last; ++serial)
            serials.push_back(quint32(serial));
    return serials;
}

// The devices of the list that the server has, in the list's order, each
// once (a selection in the window holds each device once). None (reported)
// when a serial given alone is not on the server, or when no device is left.
std::optional<std::vector<quint32>> devicesOfList(const Environment &env, const CUPLManagerDoc &doc,
                                                  const SerialList &list)
{
    std::vector<quint32> serials;
    std::vector<quint32> unknown;
    std::unordered_set<quint32> seen;
    const auto known = [&](quint32 serial) {
        qint32 status = 0;
        return doc.deviceStatusBySerial(serial, status) == model::lookup_result::Found;
    };
    for (const SerialList::Item &item : list.items) {
        for (quint64 next = item.first; next <= item.last; ++next) {
            const auto serial = quint32(next);
            if (!known(serial)) {
                if (!item.range)
                    unknown.push_back(serial);
                continue;
            }
            if (seen.insert(serial).second)
                serials.push_back(serial);
        }
    }
    if (!unknown.empty()) {
        constexpr std::size_t kShown = 10;
        QStringList shown;
        for (std::size_t i = 0; i < std::min(kShown, unknown.size()); ++i)
            shown << serialText(unknown[i]);
        if (unknown.size() > kShown)
            shown << QStringLiteral("and %1 more").arg(unknown.size() - kShown);
        refuse(env, QStringLiteral("not on the server: %1").arg(shown.join(QStringLiteral(", "))));
        return std::nullopt;
    }
    if (serials.empty()) {
        refuse(env, QStringLiteral("no device of the list is on the server"));
        return std::nullopt;
    }
    return serials;
}

// --- progress ------------------------------------------------------------------

// The window's progress dialog as a line on standard error, rewritten in
// place; only when standard error is a terminal. Messages in between end the
// line first.
class Progress {
public:
    Progress(const Environment &env, BatchCommand command, qint64 total)
        : err_(env.err), command_(command), total_(total), shown_(::isatty(::fileno(env.err)) == 1)
    {
    }
    ~Progress() { end(); }
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    // `done` devices done; the first and the last count always show.
    void update(qint64 done)
    {
        if (!shown_)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (open_ && done != total_ && now - last_ < kEvery)
            return;
        last_ = now;
        print(err_, QStringLiteral("\r%1: %2")
                        .arg(model::batchTitle(command_), model::batchProgressText(command_, done, total_)));
        open_ = true;
    }
    // A message on a line of its own.
    void report(const QString &text)
    {
        end();
        printLine(err_, QStringLiteral("uplctl: ") + text);
    }
    void end()
    {
        if (open_)
            print(err_, QStringLiteral("\n"));
        open_ = false;
    }

private:
    static constexpr auto kEvery = std::chrono::milliseconds(100);
    std::FILE *err_;
    BatchCommand command_;
    qint64 total_;
    bool shown_;
    bool open_ = false;
    std::chrono::steady_clock::time_point last_{};
};

// --- the editor's values -----------------------------------------------------

// The options of create and edit. Unset: keep each device's own (edit).
struct EditOptions {
    std::optional<QString> profile;  // name or id, resolved after the logon
    std::optional<QString> comment;
    std::optional<QString> password;
    std::optional<quint32> flags;
    bool any() const { return profile || comment || password || flags; }
};

std::optional<QString> readDevicePassword(const Environment &env, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        refuse(env, QStringLiteral("cannot read the device password file '%1': %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    // The first line is the password; nothing of it is ever printed.
    QByteArray line = file.readLine(4096);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    QString password = QString::fromUtf8(line);
    line.fill('\0');
    return password;
}

// A text the editor's field takes: at most `limit` characters, and as many
// bytes in UTF-8 (the server's field; a longer text would be cut inside a
// character).
bool fitsField(const QString &text, int limit)
{
    return text.size() <= limit && text.toUtf8().size() <= limit;
}

std::optional<EditOptions> editOptions(const Run &run, Action action)
{
    const QCommandLineParser &p = run.parser;
    EditOptions o;
    if (p.isSet(kProfile))
        o.profile = p.value(kProfile);
    if (p.isSet(kComment)) {
        o.comment = p.value(kComment);
        if (!fitsField(*o.comment, model::kDeviceCommentLimit)) {
            refuse(run.env, QStringLiteral("the comment takes at most %1 characters (%1 bytes in UTF-8)")
                                .arg(model::kDeviceCommentLimit));
            return std::nullopt;
        }
    }
    if (p.isSet(kPasswordFile)) {
        o.password = readDevicePassword(run.env, p.value(kPasswordFile));
        if (!o.password)
            return std::nullopt;
        if (!fitsField(*o.password, model::kDevicePasswordLimit)) {
            refuse(run.env, QStringLiteral("the device password takes at most %1 characters (%1 bytes in UTF-8)")
                                .arg(model::kDevicePasswordLimit));
            return std::nullopt;
        }
    }
    if (p.isSet(kDeactivate) && p.isSet(kActivate)) {
        refuse(run.env, QStringLiteral("--deactivate and --activate exclude each other"));
        return std::nullopt;
    }
    if (p.isSet(kDeactivate))
        o.flags = model::kDeviceDeactivated;
    else if (p.isSet(kActivate))
        o.flags = 0;
    if (action == Action::Edit) {
        // In the editor "[Various]" keeps each device's own text: it cannot be
        // set as a text, and a script that gives it means something else.
        const QString various = QString::fromLatin1(model::kVariousText);
        if (o.comment == various || o.password == various) {
            refuse(run.env, QStringLiteral("\"%1\" keeps each device's own text in the device editor; leave the "
                                           "option out to keep it")
                                .arg(various));
            return std::nullopt;
        }
        if (!o.any()) {
            refuse(run.env, QStringLiteral("nothing to change: give --profile, --comment, --device-password-file, "
                                           "--deactivate or --activate"));
            return std::nullopt;
        }
    }
    if (action == Action::Create && !o.profile) {
        refuse(run.env, QStringLiteral("%1: %2 (--profile)")
                            .arg(QLatin1String(model::kNoProfileTitle), QLatin1String(model::kNoProfileText)));
        return std::nullopt;
    }
    return o;
}

// The profile an option names: by its name (exact), else by its id. None
// (reported) when no profile or two different ones answer to it.
std::optional<quint32> profileNamed(const Environment &env, const CUPLManagerDoc &doc, const QString &text)
{
    std::optional<quint32> byName, byId;
    for (const model::tdefProfile &p : doc.allProfiles()) {
        if (p.name == text)
            byName = p.id;
        if (QString::number(p.id) == text)
            byId = p.id;
    }
    if (byName && byId && *byName != *byId) {
        refuse(
            env,
            QStringLiteral("'%1' is the name of profile %2 and the id of another; give the id").arg(text).arg(*byName));
        return std::nullopt;
    }
    if (byName)
        return byName;
    if (byId)
        return byId;
    refuse(env, QStringLiteral("%1: the server has no profile '%2'").arg(QLatin1String(model::kNoProfileTitle), text));
    return std::nullopt;
}

// --- the commands ------------------------------------------------------------

void printDone(const Environment &env, const QString &text)
{
    Sink sink(env.out);
    sink.buffer().append((text + QLatin1Char('\n')).toUtf8());
    finish(env, sink);
}

QString devicesText(qint64 count)
{
    return QStringLiteral("%1 %2").arg(count).arg(count == 1 ? QStringLiteral("device") : QStringLiteral("devices"));
}

// Create: one request a serial in the list's order; "already exists" goes on
// with the next, any other refusal stops.
int create(const Environment &env, const std::vector<quint32> &serials, const model::DeviceEditValues &values)
{
    QByteArray password = model::utf8Limited(values.password);
    const QByteArray comment = model::utf8Limited(values.comment);
    int code = exit_code::Done;
    qint64 created = 0;
    std::size_t done = 0;
    Progress progress(env, BatchCommand::Create, qint64(serials.size()));
    while (done < serials.size()) {
        progress.update(qint64(done));
        const quint32 serial = serials[done++];
        const int result =
            uplUnitCreate(serial, values.profileId, values.flags, password.constData(), comment.constData());
        const model::CreateOutcome outcome = model::createOutcome(result);
        if (result == 0)
            ++created;
        code = worse(code, codeOf(result));
        if (outcome.message) {
            const QString about = *outcome.message == CommandMessage::AlreadyExists
                                      ? QString()
                                      : QStringLiteral("device %1").arg(serialText(serial));
            progress.report(windowText(model::commandMessage(*outcome.message, serial), about));
        }
        if (!outcome.next)
            break;
    }
    password.fill('\0');
    progress.update(qint64(done));
    progress.end();
    printDone(env, QStringLiteral("created %1").arg(devicesText(created)));
    return code;
}

// Edit: each device gets the values given and keeps its own otherwise; a
// device that already has them is not sent. A lost connection stops (each
// further request would only wait for its answer in vain).
int edit(const Environment &env, const CUPLManagerDoc &doc, const std::vector<quint32> &serials,
         const model::DeviceEditValues &values)
{
    int code = exit_code::Done;
    qint64 edited = 0, unchanged = 0;
    bool failed = false;
    Progress progress(env, BatchCommand::Edit, qint64(serials.size()));
    for (std::size_t i = 0; i < serials.size(); ++i) {
        progress.update(qint64(i));
        model::tdefUnitInfo device;
        if (doc.deviceBySerial(serials[i], device) != model::lookup_result::Found) {
            failed = true;
            code = worse(code, exit_code::RequestsRefused);
            progress.report(QStringLiteral("device %1 is no longer on the server").arg(serialText(serials[i])));
            continue;
        }
        const std::optional<model::DeviceEdit> request = model::deviceEdit(device, values);
        if (!request) {
            ++unchanged;
            continue;
        }
        const QByteArray password = model::utf8Limited(request->password);
        const QByteArray comment = model::utf8Limited(request->comment);
        const int result =
            uplUnitEdit(request->serial, request->profileId, request->flags, password.constData(), comment.constData());
        if (result == 0) {
            ++edited;
            continue;
        }
        failed = true;
        code = worse(code, codeOf(result));
        if (codeOf(result) == exit_code::NotConnected) {
            progress.report(
                QStringLiteral("device %1 was not edited: %2")
                    .arg(serialText(serials[i]), windowText(model::commandMessage(CommandMessage::NotConnected))));
            break;
        }
        progress.report(QStringLiteral("device %1 was not edited (result %2)").arg(serialText(serials[i])).arg(result));
    }
    progress.update(qint64(serials.size()));
    if (failed)
        progress.report(windowText(model::commandMessage(CommandMessage::CouldNotEdit)));
    progress.end();
    printDone(env, QStringLiteral("edited %1 (%2 unchanged)").arg(devicesText(edited)).arg(unchanged));
    return code;
}

// Delete: one request a device; a device in the middle of an upgrade is asked
// about again (--yes: deleted); the first refusal stops.
int remove(const Environment &env, const CUPLManagerDoc &doc, const std::vector<quint32> &serials, bool yes)
{
    int code = exit_code::Done;
    qint64 deleted = 0;
    Progress progress(env, BatchCommand::Delete, qint64(serials.size()));
    for (std::size_t i = 0; i < serials.size(); ++i) {
        progress.update(qint64(i));
        qint32 status = 0;
        if (doc.deviceStatusBySerial(serials[i], status) != model::lookup_result::Found)
            continue;  // gone meanwhile
        if (model::isBeingUpgraded(status) && !yes) {
            progress.end();
            const std::optional<bool> answer =
                env.confirm(model::commandQuestion(CommandQuestion::DeleteBeingUpgraded, serials[i]).text);
            if (!answer || !*answer) {
                progress.report(QStringLiteral("device %1 was not deleted").arg(serialText(serials[i])));
                continue;
            }
        }
        const int result = uplUnitDelete(serials[i]);
        if (result != 0) {
            code = codeOf(result);
            progress.report(windowText(model::commandMessage(CommandMessage::CouldNotDelete),
                                       QStringLiteral("device %1").arg(serialText(serials[i]))));
            break;
        }
        ++deleted;
    }
    if (code == exit_code::Done)
        progress.update(qint64(serials.size()));
    progress.end();
    printDone(env, QStringLiteral("deleted %1").arg(devicesText(deleted)));
    return code;
}

// Reset, refresh and the forced upgrades: the serials in the window's slices;
// the first refused slice stops.
int sendList(const Environment &env, BatchCommand command, model::SerialListCall call,
             const std::vector<quint32> &serials, CommandMessage failure, const QString &verb)
{
    int code = exit_code::Done;
    std::size_t done = 0;
    Progress progress(env, command, qint64(serials.size()));
    while (done < serials.size()) {
        progress.update(qint64(done));
        const std::size_t count = std::min(model::kSerialSlice, serials.size() - done);
        const int result = call(int(count), serials.data() + done);
        if (result != 0) {
            code = codeOf(result);
            progress.report(windowText(model::commandMessage(failure),
                                       QStringLiteral("devices %1 to %2, result %3")
                                           .arg(serialText(serials[done]), serialText(serials[done + count - 1]))
                                           .arg(result)));
            break;
        }
        done += count;
    }
    progress.update(qint64(done));
    progress.end();
    printDone(env, QStringLiteral("%1 %2").arg(verb, devicesText(qint64(done))));
    return code;
}

std::optional<model::ForceKind> forceKindNamed(const QString &name)
{
    for (model::ForceKind kind : model::kForceKinds)
        if (name.compare(model::forceKindName(kind), Qt::CaseInsensitive) == 0)
            return kind;
    return std::nullopt;
}

// A forced upgrade with the window's selection rule: offered only when a
// device of the list has a profile that includes it ("No updates available"
// otherwise), and then sent to every device of the list whose target takes
// it.
int force(const Environment &env, const CUPLManagerDoc &doc, model::ForceKind kind, const std::vector<quint32> &serials)
{
    const QString name = model::forceKindName(kind);
    const model::SelectionFacts facts = model::selectionFacts(doc, serials);
    if (facts.forceCounts[std::size_t(kind)] == 0)
        return refuse(env, QStringLiteral("Force Upgrade: no device of the list has a profile with the %1 "
                                          "upgrade (the devices window offers no %1 entry)")
                               .arg(name));
    std::vector<quint32> passed;
    passed.reserve(serials.size());
    for (quint32 serial : serials) {
        model::tdefUnitInfo device;
        if (doc.deviceBySerial(serial, device) == model::lookup_result::Found &&
            model::forceTakesTarget(kind, device.target))
            passed.push_back(serial);
    }
    if (passed.empty())
        return refuse(env,
                      QStringLiteral("Force Upgrade: no device of the list is of a target that takes %1").arg(name));
    return sendList(env, BatchCommand::Force, model::forceCall(kind), passed, CommandMessage::ForceFailed,
                    QStringLiteral("forced %1 on").arg(name));
}

// The options that belong to some actions only.
std::optional<int> refuseOptions(const Run &run, Action action)
{
    const QCommandLineParser &p = run.parser;
    if (p.isSet(kFormat))
        return refuse(run.env, QStringLiteral("device commands print no list; they have no --format"));
    const bool editing = action == Action::Create || action == Action::Edit;
    for (const QCommandLineOption *option : {&kProfile, &kComment, &kPasswordFile, &kDeactivate, &kActivate})
        if (!editing && p.isSet(*option))
            return refuse(run.env, QStringLiteral("--%1 is for device create and edit").arg(option->names().first()));
    const bool asks = action == Action::Delete || action == Action::Reset || action == Action::Refresh;
    if (!asks && p.isSet(kYes))
        return refuse(run.env, QStringLiteral("--yes is for device delete, reset and refresh"));
    if (action == Action::Create && p.isSet(kSettle))
        return refuse(run.env, QStringLiteral("device create loads no devices; it has no --settle"));
    return std::nullopt;
}

}  // namespace

void addDeviceOptions(QCommandLineParser &parser)
{
    parser.addOptions({kYes, kSettle, kProfile, kComment, kPasswordFile, kDeactivate, kActivate});
    parser.addPositionalArgument(
        QStringLiteral("action"),
        QStringLiteral("create, edit, delete, reset, refresh, or force KIND (application, file, firmware, runtime, "
                       "system, monitor)."),
        QStringLiteral("create|edit|delete|reset|refresh|force KIND"));
    parser.addPositionalArgument(
        QStringLiteral("serials"),
        QStringLiteral("Serial numbers and ranges separated by commas, as in the device editor (e.g. "
                       "212000100-212000199,213000005), or '-' to read them from standard input. A serial given "
                       "alone must be on the server; a range takes the devices of the server in it (create: "
                       "every serial)."),
        QStringLiteral("SERIALS|-"));
}

int runDevice(const Run &run)
{
    const Environment &env = run.env;
    QStringList positional = run.parser.positionalArguments();
    const QString actionName = positional.value(0);
    const auto named = std::find_if(std::begin(kActions), std::end(kActions),
                                    [&](const ActionName &a) { return actionName == QLatin1String(a.name); });
    if (named == std::end(kActions))
        return refuse(env, kUsage);
    const Action action = named->action;
    positional.removeFirst();
    std::optional<model::ForceKind> kind;
    if (action == Action::Force) {
        kind = forceKindNamed(positional.value(0));
        if (!kind)
            return refuse(env, QStringLiteral("force takes a kind: application, file, firmware, runtime, system or "
                                              "monitor"));
        positional.removeFirst();
    }
    if (positional.isEmpty())
        return refuse(env, kUsage);
    if (const auto refused = refuseOptions(run, action))
        return *refused;
    const bool yes = run.parser.isSet(kYes);
    const bool asks = action == Action::Delete || action == Action::Reset || action == Action::Refresh;
    if (asks && !yes && !env.confirm)
        return refuse(env, QStringLiteral("not on a terminal: give --yes to %1 devices").arg(actionName));

    std::optional<EditOptions> options;
    if (action == Action::Create || action == Action::Edit) {
        options = editOptions(run, action);
        if (!options)
            return exit_code::RefusedInput;
    }
    const std::optional<SerialList> list = readSerialList(env, positional);
    if (!list)
        return exit_code::RefusedInput;
    std::optional<std::vector<quint32>> toCreate;
    if (action == Action::Create) {
        toCreate = serialsToCreate(env, *list);
        if (!toCreate)
            return exit_code::RefusedInput;
    }
    int code = exit_code::Done;
    std::optional<std::chrono::milliseconds> settle;
    if (action != Action::Create) {
        settle = settleTime(run, code);
        if (!settle)
            return code;
    }

    // Create needs the profiles only; every other command works on the
    // devices the server has, so they are loaded whole first.
    const auto opened = logOn(run, action != Action::Create, code);
    if (!opened)
        return code;
    Connection &connection = *opened;
    CUPLManagerDoc &doc = connection.doc();
    if (settle && !loadDevices(connection, *settle))
        return exit_code::NotConnected;

    model::DeviceEditValues values;
    if (options) {
        if (options->profile) {
            const std::optional<quint32> id = profileNamed(env, doc, *options->profile);
            if (!id)
                return exit_code::RefusedInput;
            values.profileId = *id;
        }
        if (options->comment)
            values.comment = *options->comment;
        if (options->password)
            values.password = *options->password;
        if (options->flags)
            values.flags = *options->flags;
    }
    if (action == Action::Create) {
        // The editor's create values: flags 0 unless deactivated, texts empty
        // unless given.
        if (!options->flags)
            values.flags = 0;
        if (!options->comment)
            values.comment.clear();
        if (!options->password)
            values.password.clear();
        const int result = create(env, *toCreate, values);
        values.password.fill(QLatin1Char('\0'));
        return result;
    }

    const std::optional<std::vector<quint32>> serials = devicesOfList(env, doc, *list);
    if (!serials)
        return exit_code::RefusedInput;
    switch (action) {
    case Action::Create: break;
    case Action::Edit: {
        const int result = edit(env, doc, *serials, values);
        values.password.fill(QLatin1Char('\0'));
        return result;
    }
    case Action::Force: return force(env, doc, *kind, *serials);
    case Action::Delete:
    case Action::Reset:
    case Action::Refresh: {
        const CommandQuestion question = action == Action::Delete  ? CommandQuestion::Delete
                                         : action == Action::Reset ? CommandQuestion::Reset
                                                                   : CommandQuestion::Refresh;
        if (!yes) {
            const std::optional<bool> answer = env.confirm(QStringLiteral("%1 (%2)").arg(
                model::commandQuestion(question).text, devicesText(qint64(serials->size()))));
            if (!answer || !*answer) {
                printLine(env.err, QStringLiteral("uplctl: nothing was sent"));
                return exit_code::RefusedInput;
            }
        }
        if (action == Action::Delete)
            return remove(env, doc, *serials, yes);
        if (action == Action::Reset)
            return sendList(env, BatchCommand::Reset, &uplUnitReset, *serials, CommandMessage::ResetFailed,
                            QStringLiteral("reset"));
        return sendList(env, BatchCommand::Refresh, &uplUnitRefresh, *serials, CommandMessage::RefreshFailed,
                        QStringLiteral("refreshed"));
    }
    }
    return exit_code::Done;
}

}  // namespace upl::cli
