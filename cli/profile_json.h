#pragma once

#include "model/records.h"
#include "model/profile_validation.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QString>

#include <optional>

// A profile in JSON: what `profile show --format json` prints for each
// profile and what `profile apply` reads back.
namespace upl::cli {

// The members of the profile's JSON object, without the braces: the raw
// values of every field of the record. The device password is left out.
QByteArray profileRawJson(const model::tdefProfile &p);

// A profile object as `profile apply` reads it: the object that
// profileRawJson writes (with or without its "texts", which are ignored),
// alone or as the one element of an array, plus an optional "password"
// member. Every member may be left out, also inside the sections; a member
// left out keeps the value of the profile the JSON is laid over.
class ProfileJson {
public:
    // Reads JSON text (a UTF-8 byte order mark is skipped). None, with `error` naming the place or the member,
    // when it is no JSON, not one profile object, or holds a member that is
    // unknown, of the wrong type or out of its range: numbers are whole and
    // fit their field (times are -1 or whole minutes of the day, the media
    // 0 or 1), texts hold no NUL and no broken UTF-16 and do not begin
    // with U+FEFF.
    static std::optional<ProfileJson> read(QByteArrayView json, QString *error);

    // The "id" member; 0 when it is left out.
    quint32 id() const { return id_; }
    // Whether the JSON gives the device password.
    bool givesPassword() const { return object_.contains(QLatin1StringView("password")); }

    // `base` with every member the JSON gives laid over it. None, with
    // `error` naming the member, when the result would not be what the JSON
    // says: a time window with -1 at one end only; profile flags with bits
    // nobody knows that `base` does not have; or a change of bits that the
    // profile flags and the section flags of the application and the system
    // firmware both hold (the editor takes them from one place) where the
    // two disagree.
    std::optional<model::tdefProfile> over(const model::tdefProfile &base, QString *error) const;

private:
    QJsonObject object_;
    quint32 id_ = 0;
};

// The JSON member of a version limit input, e.g. "app.newer" or
// "runtime.older_system".
QString limitMemberName(model::LimitInputId input);
// The value of that member in `profile`.
quint32 limitValueOf(const model::tdefProfile &profile, model::LimitInputId input);

// The first text of `profile` that does not fit its record field, as
// "member: ..." ; none when every text fits. The editor's checks count some
// of the texts only while their transfer is on; a request never cuts one.
std::optional<QString> overlongText(const model::tdefProfile &profile);

}  // namespace upl::cli
