/*
 * Converts a profile record to the JSON members of its list row and reads such JSON back so that
 * it can be applied. profileRawJson writes the record's fields under the same names that
 * layProfile reads. ProfileJson::read parses one profile object, checks it over a default record
 * and keeps the object and its id; over later lays that object onto a given record, so members the
 * JSON leaves out keep that record's values, and then checks the time window, unknown flag bits
 * and the bits two members repeat. Members applies the per-member rules and names the first
 * failing member in the error.
 */
#include "cli/profile_json.h"

#include "cli/output.h"

#include "uplapi.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace upl::cli {

using model::tdefProfile;

namespace {

// A text as a JSON string (U+FEFF escaped, see appendJsonString).
void appendText(QByteArray &out, const QString &text)
{
    appendJsonString(out, text);
}

}  // namespace

QByteArray profileRawJson(const tdefProfile &p)
{
    // One firmware section as a nested object, with the member names layFirmware accepts, so the
    // output reads back.
    auto firmware = [](const model::FirmwareSection &f) {
        QByteArray out = QByteArrayLiteral("{\"file\":");
        appendText(out, f.file);
        out += QByteArrayLiteral(",\"flags\":") + QByteArray::number(f.flags) + QByteArrayLiteral(",\"target\":") +
               QByteArray::number(f.target) + QByteArrayLiteral(",\"system_version\":") +
               QByteArray::number(f.systemVersion) + QByteArrayLiteral(",\"runtime_version\":") +
               QByteArray::number(f.runtimeVersion) + QByteArrayLiteral(",\"monitor_version\":") +
               QByteArray::number(f.monitorVersion) + QByteArrayLiteral(",\"newer_system\":") +
               QByteArray::number(f.newerSystem) + QByteArrayLiteral(",\"newer_runtime\":") +
               QByteArray::number(f.newerRuntime) + QByteArrayLiteral(",\"older_system\":") +
               QByteArray::number(f.olderSystem) + QByteArrayLiteral(",\"older_runtime\":") +
               QByteArray::number(f.olderRuntime) + '}';
        return out;
    };
    // The members come without enclosing braces, as TextRows::row takes rawJson; the row adds
    // "texts" after them, which layProfile accepts without reading. The password is never written
    // here, though layProfile reads it.
    QByteArray out = QByteArrayLiteral("\"id\":") + QByteArray::number(p.id) + QByteArrayLiteral(",\"name\":");
    appendText(out, p.name);
    out += QByteArrayLiteral(",\"flags\":") + QByteArray::number(p.flags) + QByteArrayLiteral(",\"time_start\":") +
           QByteArray::number(p.timeStart) + QByteArrayLiteral(",\"time_stop\":") + QByteArray::number(p.timeStop);
    out += QByteArrayLiteral(",\"app\":{\"name\":");
    appendText(out, p.appName);
    out += QByteArrayLiteral(",\"file\":");
    appendText(out, p.appFile);
    out += QByteArrayLiteral(",\"version\":") + QByteArray::number(p.appVersion) + QByteArrayLiteral(",\"newer\":") +
           QByteArray::number(p.appNewer) + QByteArrayLiteral(",\"older\":") + QByteArray::number(p.appOlder) +
           QByteArrayLiteral(",\"flags\":") + QByteArray::number(p.appFlags) + '}';
    out += QByteArrayLiteral(",\"system\":") + firmware(p.system) + QByteArrayLiteral(",\"runtime\":") +
           firmware(p.runtime) + QByteArrayLiteral(",\"monitor\":") + firmware(p.monitor);
    out += QByteArrayLiteral(",\"file\":{\"source\":");
    appendText(out, p.fileSource);
    out += QByteArrayLiteral(",\"dest\":");
    appendText(out, p.fileDest);
    out += QByteArrayLiteral("},\"folder\":{\"source\":");
    appendText(out, p.folderSource);
    out += QByteArrayLiteral(",\"flags\":") + QByteArray::number(p.folderFlags) + QByteArrayLiteral(",\"media\":") +
           QByteArray::number(p.folderMedia) + '}';
    return out;
}

// --- reading -----------------------------------------------------------------

namespace {

using model::FirmwareSection;

// Bits of flags that over accepts; any other bit is refused unless the base record already holds
// it, so such bits can be kept but not newly set.
constexpr quint32 kKnownProfileFlags =
    UPL_PROFILE_FLAG_RESET_AFTER_TRANSFER | UPL_PROFILE_FLAG_SET_PASSWORD | UPL_PROFILE_FLAG_DEACTIVATED |
    UPL_PROFILE_FLAG_APP | UPL_PROFILE_FLAG_SYSTEM | UPL_PROFILE_FLAG_FORCE_HALT | UPL_PROFILE_FLAG_TARGET_DEFAULT |
    UPL_PROFILE_FLAG_FILE | UPL_PROFILE_FLAG_APP_NO_DOWNGRADE | UPL_PROFILE_FLAG_SYSTEM_NO_DOWNGRADE |
    UPL_PROFILE_FLAG_APP_ONLY_NEWER | UPL_PROFILE_FLAG_APP_ONLY_OLDER | UPL_PROFILE_FLAG_SYSTEM_ONLY_NEWER |
    UPL_PROFILE_FLAG_SYSTEM_ONLY_OLDER | UPL_PROFILE_FLAG_APP_FROM_FILE;
// The bits of a section's flags that the profile flags repeat.
constexpr quint32 kMirroredSectionBits =
    UPL_SECTION_ENABLED | UPL_SECTION_ALLOW_DOWNGRADE | UPL_SECTION_ONLY_NEWER | UPL_SECTION_ONLY_OLDER;

constexpr qint64 kLastWindowSecond = 86340;  // 23:59

// Lays the members of one JSON object over the fields they name; the first
// refusal ends it, with the member's full name in the error.
class Members {
public:
    // prefix_ is the dotted path of this object, empty at the top; error_ may be null, and a
    // failure then returns false with no text.
    Members(const QJsonObject &object, QString prefix, QString *error)
        : object_(object), prefix_(std::move(prefix)), error_(error)
    {
    }

    // Refuses a member that is not among `names`.
    bool only(std::initializer_list<const char *> names)
    {
        // Every member present is checked, so a misspelt key such as "nme" is refused rather than
        // ignored.
        for (auto it = object_.begin(); it != object_.end(); ++it) {
            const QString key = it.key();
            if (std::none_of(names.begin(), names.end(), [&](const char *n) { return key == QLatin1StringView(n); }))
                return fail(key, QStringLiteral("unknown member"));
        }
        return true;
    }

    bool text(const char *key, QString &field)
    {
        // An absent member leaves the field as it was and succeeds; every reader of Members works
        // this way.
        const auto v = value(key);
        if (!v)
            return true;
        if (!v->isString())
            return fail(key, QStringLiteral("must be a text"));
        QString s = v->toString();
        if (s.contains(QChar(u'\0')))
            return fail(key, QStringLiteral("holds a NUL character"));
        if (!s.isValidUtf16())
            return fail(key, QStringLiteral("holds a lone UTF-16 surrogate"));
        // Read back from the server, a text loses it there.
        if (s.startsWith(QChar(0xFEFF)))
            return fail(key, QStringLiteral("begins with U+FEFF (a byte order mark), which the text would lose"));
        field = std::move(s);
        return true;
    }

    bool number(const char *key, quint32 &field)
    {
        qint64 n = 0;
        // The bound is 4294967295, the largest quint32; the field is set only when the member is
        // present, since whole leaves n at 0 otherwise.
        if (!whole(key, 0, 0xFFFFFFFFll, n))
            return false;
        if (present(key))
            field = quint32(n);
        return true;
    }

    bool time(const char *key, qint32 &field)
    {
        qint64 n = 0;
        // Accepts -1 or a multiple of 60 from 0 to 86340: 3600 (01:00) passes, 3630 fails the
        // minute check below, 86400 fails the range.
        if (!whole(key, -1, kLastWindowSecond, n))
            return false;
        if (!present(key))
            return true;
        if (n != -1 && n % 60 != 0)
            return fail(key, QStringLiteral("must be -1 (no time window) or whole minutes since midnight in seconds, "
                                            "0 to 86340"));
        field = qint32(n);
        return true;
    }

    bool media(const char *key, quint32 &field)
    {
        qint64 n = 0;
        // Only 0 or 1 is accepted.
        if (!whole(key, 0, 1, n))
            return false;
        if (present(key))
            field = quint32(n);
        return true;
    }

    // A nested object, laid over by `lay`.
    template <typename Lay>
    bool object(const char *key, Lay lay)
    {
        // The inner Members extends the prefix, so an error inside reads "app.version: must be a
        // whole number from 0 to 4294967295"; an absent object leaves all its fields unchanged.
        const auto v = value(key);
        if (!v)
            return true;
        if (!v->isObject())
            return fail(key, QStringLiteral("must be an object"));
        Members inner(v->toObject(), prefix_ + QLatin1StringView(key) + QLatin1Char('.'), error_);
        return lay(inner);
    }

private:
    bool present(const char *key) const { return object_.contains(QLatin1StringView(key)); }

    std::optional<QJsonValue> value(const char *key) const
    {
        if (!present(key))
            return std::nullopt;
        return object_.value(QLatin1StringView(key));
    }

    // A whole number from `low` to `high`; `n` untouched when absent.
    bool whole(const char *key, qint64 low, qint64 high, qint64 &n)
    {
        const auto v = value(key);
        if (!v)
            return true;
        // JSON numbers arrive as doubles: 2.5, 1e10 and -3 fail the checks below, while 2.0 passes
        // as 2. The bounds used here are all exactly representable as doubles.
        if (!v->isDouble())
            return fail(key, QStringLiteral("must be a number"));
        const double d = v->toDouble();
        if (!std::isfinite(d) || d != std::floor(d) || d < double(low) || d > double(high))
            return fail(key, QStringLiteral("must be a whole number from %1 to %2").arg(low).arg(high));
        n = qint64(d);
        return true;
    }

    bool fail(const QString &key, const QString &why)
    {
        if (error_)
            *error_ = prefix_ + key + QStringLiteral(": ") + why;
        return false;
    }
    bool fail(const char *key, const QString &why) { return fail(QString::fromLatin1(key), why); }

    QJsonObject object_;
    QString prefix_;
    QString *error_;
};

bool layFirmware(Members &m, FirmwareSection &s)
{
    // Steps run left to right and stop at the first false, so only the first problem is reported.
    return m.only({"file", "flags", "target", "system_version", "runtime_version", "monitor_version", "newer_system",
                   "newer_runtime", "older_system", "older_runtime"}) &&
           m.text("file", s.file) && m.number("flags", s.flags) && m.number("target", s.target) &&
           m.number("system_version", s.systemVersion) && m.number("runtime_version", s.runtimeVersion) &&
           m.number("monitor_version", s.monitorVersion) && m.number("newer_system", s.newerSystem) &&
           m.number("newer_runtime", s.newerRuntime) && m.number("older_system", s.olderSystem) &&
           m.number("older_runtime", s.olderRuntime);
}

// Every member of a profile object over `p`.
bool layProfile(const QJsonObject &object, tdefProfile &p, QString *error)
{
    Members m(object, QString(), error);
    // Fields are written as each member passes, so a failure can leave p partly changed; read lays
    // over a scratch record and over lays over a copy, and both drop it on failure. The top-level
    // names include "texts", which the list rows carry.
    return m.only({"id", "name", "password", "flags", "time_start", "time_stop", "app", "system", "runtime", "monitor",
                   "file", "folder", "texts"}) &&
           m.number("id", p.id) && m.text("name", p.name) && m.text("password", p.unitKey) &&
           m.number("flags", p.flags) && m.time("time_start", p.timeStart) && m.time("time_stop", p.timeStop) &&
           m.object("app",
                    [&](Members &a) {
                        return a.only({"name", "file", "version", "newer", "older", "flags"}) &&
                               a.text("name", p.appName) && a.text("file", p.appFile) &&
                               a.number("version", p.appVersion) && a.number("newer", p.appNewer) &&
                               a.number("older", p.appOlder) && a.number("flags", p.appFlags);
                    }) &&
           m.object("system", [&](Members &s) { return layFirmware(s, p.system); }) &&
           m.object("runtime", [&](Members &s) { return layFirmware(s, p.runtime); }) &&
           m.object("monitor", [&](Members &s) { return layFirmware(s, p.monitor); }) &&
           m.object(
               "file",
               [&](Members &f) {
                   return f.only({"source", "dest"}) && f.text("source", p.fileSource) && f.text("dest", p.fileDest);
               }) &&
           m.object("folder",
                    [&](Members &f) {
                        return f.only({"source", "flags", "media"}) && f.text("source", p.folderSource) &&
                               f.number("flags", p.folderFlags) && f.media("media", p.folderMedia);
                    }) &&
           // The texts of the lists are made from the record: what they say is not read.
           m.object("texts", [](Members &) { return true; });
}

bool refuse(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

bool gives(const QJsonObject &object, const char *section, const char *member)
{
    // False when the section is absent or not an object, since toObject then gives an empty
    // object.
    return object.value(QLatin1StringView(section)).toObject().contains(QLatin1StringView(member));
}

}  // namespace

std::optional<ProfileJson> ProfileJson::read(QByteArrayView json, QString *error)
{
    // Some editors begin a UTF-8 file with a byte order mark.
    if (json.startsWith("\xEF\xBB\xBF"))
        json = json.sliced(3);
    QJsonParseError parsed;
    const QJsonDocument document = QJsonDocument::fromJson(json.toByteArray(), &parsed);
    if (parsed.error != QJsonParseError::NoError) {
        // Line and column of the byte where reading stopped.
        const QByteArrayView before = json.first(qBound(0, parsed.offset, int(json.size())));
        const qsizetype line = before.count('\n') + 1;
        const qsizetype column = before.size() - (before.lastIndexOf('\n') + 1) + 1;
        refuse(error,
               QStringLiteral("not JSON: %1 at line %2, column %3").arg(parsed.errorString()).arg(line).arg(column));
        return std::nullopt;
    }
    QJsonObject object;
    // An array is accepted only when it holds exactly one object, so a one-element JSON list can
    // be applied as is.
    if (document.isArray()) {
        const QJsonArray array = document.array();
        if (array.size() != 1) {
            refuse(error, QStringLiteral("the JSON holds %1 profiles; one is applied at a time").arg(array.size()));
            return std::nullopt;
        }
        if (!array.first().isObject()) {
            refuse(error, QStringLiteral("the array's element is not a profile object"));
            return std::nullopt;
        }
        object = array.first().toObject();
    } else if (document.isObject()) {
        object = document.object();
    } else {
        refuse(error, QStringLiteral("not a profile object"));
        return std::nullopt;
    }
    // Laid over a default record, the object is checked once here and gives its id; over lays the
    // same object again onto the record it is given.
    tdefProfile scratch;
    if (!layProfile(object, scratch, error))
        return std::nullopt;
    ProfileJson read;
    read.object_ = std::move(object);
    read.id_ = scratch.id;
    return read;
}

std::optional<tdefProfile> ProfileJson::over(const tdefProfile &base, QString *error) const
{
    tdefProfile p = base;
    if (!layProfile(object_, p, error))
        return std::nullopt;
    // A window set at one end only is refused: -1 with 600 fails, while -1 with -1 or 0 with 600
    // passes.
    if ((p.timeStart == -1) != (p.timeStop == -1)) {
        refuse(error, QStringLiteral("time_start, time_stop: -1 (no time window) at both ends or at neither"));
        return std::nullopt;
    }
    // A bit outside kKnownProfileFlags that base does not hold is reported in hex; one that base
    // already holds passes unchanged.
    if (const quint32 unknown = p.flags & ~kKnownProfileFlags & ~base.flags) {
        refuse(error, QStringLiteral("flags: unknown bits 0x%1").arg(unknown, 0, 16));
        return std::nullopt;
    }
    // The editor takes bits that two members hold from one of them; a change
    // of the other must agree, or it would be dropped unsaid.
    const tdefProfile composed = model::composeProfile(model::typedProfileEditor(p));
    // Refused only when all three hold: the JSON names app.flags, its mirrored bits differ from
    // base, and they differ from what composing the editor of p gives. A JSON that leaves
    // app.flags out, or repeats the base's bits, never fails here.
    if (gives(object_, "app", "flags") && (p.appFlags ^ base.appFlags) & kMirroredSectionBits &&
        (p.appFlags ^ composed.appFlags) & kMirroredSectionBits) {
        refuse(error, QStringLiteral("app.flags: bits 0x1 to 0x8 must agree with flags 0x8, 0x100 (set when "
                                     "0x2 is clear), 0x400 and 0x800"));
        return std::nullopt;
    }
    // The same rule for system.flags.
    if (gives(object_, "system", "flags") && (p.system.flags ^ base.system.flags) & kMirroredSectionBits &&
        (p.system.flags ^ composed.system.flags) & kMirroredSectionBits) {
        refuse(error, QStringLiteral("system.flags: bits 0x1 to 0x8 must agree with flags 0x10, 0x200 (set when "
                                     "0x2 is clear), 0x1000 and 0x2000"));
        return std::nullopt;
    }
    // Here the whole known part of flags is compared with the composed flags; only a JSON that
    // gives flags and changes a known bit from base can fail.
    if (object_.contains(QLatin1StringView("flags")) && (p.flags ^ base.flags) & kKnownProfileFlags &&
        (p.flags & kKnownProfileFlags) != composed.flags) {
        refuse(error, QStringLiteral("flags: 0x1000 and 0x2000 must agree with system.flags 0x4 and 0x8 while "
                                     "system.monitor_version is not 0"));
        return std::nullopt;
    }
    return p;
}

QString limitMemberName(model::LimitInputId input)
{
    using model::LimitField;
    using model::LimitSection;
    // Application gives app.older for Older and app.newer for every other field; other sections
    // give, for example, runtime.newer_runtime for Runtime with NewerRuntime, and any section
    // besides Runtime and Monitor falls to system.
    if (input.section == LimitSection::Application)
        return input.field == LimitField::Older ? QStringLiteral("app.older") : QStringLiteral("app.newer");
    const QString section = input.section == LimitSection::Runtime   ? QStringLiteral("runtime.")
                            : input.section == LimitSection::Monitor ? QStringLiteral("monitor.")
                                                                     : QStringLiteral("system.");
    switch (input.field) {
    case LimitField::Newer: return section + QStringLiteral("newer_system");
    case LimitField::Older: return section + QStringLiteral("older_system");
    case LimitField::NewerRuntime: return section + QStringLiteral("newer_runtime");
    case LimitField::OlderRuntime: return section + QStringLiteral("older_runtime");
    }
    // Reached only for a field outside the four cases; the bare prefix is returned.
    return section;
}

quint32 limitValueOf(const tdefProfile &p, model::LimitInputId input)
{
    using model::LimitField;
    using model::LimitSection;
    // Reads the field that limitMemberName names for the same input, so the two keep the same
    // mapping; a field outside the switch gives 0.
    if (input.section == LimitSection::Application)
        return input.field == LimitField::Older ? p.appOlder : p.appNewer;
    const FirmwareSection &s = input.section == LimitSection::Runtime   ? p.runtime
                               : input.section == LimitSection::Monitor ? p.monitor
                                                                        : p.system;
    switch (input.field) {
    case LimitField::Newer: return s.newerSystem;
    case LimitField::Older: return s.olderSystem;
    case LimitField::NewerRuntime: return s.newerRuntime;
    case LimitField::OlderRuntime: return s.olderRuntime;
    }
    return 0;
}

std::optional<QString> overlongText(const tdefProfile &p)
{
    using model::ProfileTextField;
    struct Text {
        const char *member;
        // Holds references into p, so each entry is used only within this call.
        const QString &text;
        ProfileTextField field;
    };
    const Text texts[] = {
        {"name", p.name, ProfileTextField::Name},
        {"password", p.unitKey, ProfileTextField::Password},
        {"app.name", p.appName, ProfileTextField::AppName},
        {"app.file", p.appFile, ProfileTextField::Path},
        {"system.file", p.system.file, ProfileTextField::Path},
        {"runtime.file", p.runtime.file, ProfileTextField::Path},
        {"monitor.file", p.monitor.file, ProfileTextField::Path},
        {"file.source", p.fileSource, ProfileTextField::Path},
        {"file.dest", p.fileDest, ProfileTextField::Destination},
        {"folder.source", p.folderSource, ProfileTextField::Path},
    };
    // Texts are checked in the listed order and the first over its limit is reported; size counts
    // UTF-8 bytes, so a name of ten "é" counts 20.
    for (const Text &t : texts) {
        const qsizetype limit = model::profileTextLimit(t.field);
        if (model::utf8Size(t.text) > limit)
            return QStringLiteral("%1: longer than %2 bytes of UTF-8").arg(QLatin1StringView(t.member)).arg(limit);
    }
    return std::nullopt;
}

}  // namespace upl::cli
