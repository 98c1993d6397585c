// Hand-made library records and a window that records posted messages.
#pragma once

#include "model/document.h"
#include "model/window_messages.h"

#include "uplapi.h"

#include <QCoreApplication>
#include <QObject>
#include <QString>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace upl::model::test {

// Zero-fills the whole array first, then copies at most N-1 bytes, so the last byte is always a
// terminator; a 20-byte text copied into char[16] keeps its first 15 bytes. The cut counts bytes,
// not characters.
template <std::size_t N>
void setField(char (&field)[N], const std::string &text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// The fields of a device record, with the defaults of a plain active device.
struct UnitFields {
    quint32 serial = 100000001;
    quint32 profile = 0;
    std::string appName = "";
    quint16 appVersion = 0;
    quint16 target = 0;
    quint32 system = 0;
    quint32 runtime = 0;
    quint32 monitor = 0;
    quint16 status = 0;
    qint64 time = 0;
    quint8 progress = 0;
    quint8 hub = 255;  // no hub
    quint32 flags = 0;
    std::string password = "";
    std::string comment = "";
};

// Starts from an all-zero uplUnit, so any record field not assigned here stays zero. The firmware
// version numbers are stored through a cast to qint32.
inline uplUnit makeUnit(const UnitFields &s)
{
    uplUnit u;
    std::memset(&u, 0, sizeof u);
    u.serial = s.serial;
    u.profile = s.profile;
    setField(u.password, s.password);
    u.flags = s.flags;
    setField(u.appName, s.appName);
    u.appVersion = s.appVersion;
    u.target = s.target;
    u.fwSystem = qint32(s.system);
    u.fwRuntime = qint32(s.runtime);
    u.fwMonitor = qint32(s.monitor);
    u.progress = s.progress;
    u.hub = s.hub;
    u.status = s.status;
    u.timestamp = s.time;
    setField(u.comment, s.comment);
    return u;
}

// Zero everywhere except ID, name and flags. Both times are -1, the value a profile record holds
// when it has no time window.
inline uplProfile1 makeProfile(quint32 id, const std::string &name, quint32 flags = 0)
{
    uplProfile1 p;
    std::memset(&p, 0, sizeof p);
    p.ID = id;
    setField(p.Name, name);
    p.Flags = flags;
    p.TimeStart = -1;
    p.TimeStop = -1;
    return p;
}

// A window: keeps the window messages posted to it.
class MessageRecorder : public QObject {
public:
    // A recorded message is its name from windowMessageName plus both parameters. The defaulted ==
    // lets a test compare whole vectors of them.
    struct Message {
        std::string name;
        quintptr wParam;
        qintptr lParam;
        friend bool operator==(const Message &, const Message &) = default;
    };

    // Delivers what was posted so far and returns it.
    std::vector<Message> take()
    {
        // Posted events wait in Qt's queue. Sending this object's events now runs event() for each
        // one, so everything posted before the call is in the list. std::exchange then empties the
        // list, so the next take returns only newer messages.
        QCoreApplication::sendPostedEvents(this, 0);
        return std::exchange(messages_, {});
    }

protected:
    bool event(QEvent *e) override
    {
        // Only these four message types are recorded and consumed (returning true). Every other
        // event falls through to QObject::event.
        for (const auto m : {WindowMessage::ProfileChanged, WindowMessage::UpdateProfile, WindowMessage::UpdateMux,
                             WindowMessage::UpdateTime}) {
            if (e->type() == windowMessageType(m)) {
                const auto *message = static_cast<const WindowMessageEvent *>(e);
                messages_.push_back({windowMessageName(m), message->wParam(), message->lParam()});
                return true;
            }
        }
        return QObject::event(e);
    }

private:
    std::vector<Message> messages_;
};

// Lets gtest print a Message as name(wParam, lParam) when a comparison of recorded messages fails.
inline std::ostream &operator<<(std::ostream &os, const MessageRecorder::Message &m)
{
    return os << m.name << "(" << m.wParam << ", " << m.lParam << ")";
}

}  // namespace upl::model::test
