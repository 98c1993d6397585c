/*
 * Maps each window message to a fixed name and each name to one Qt event type. Each name's type is
 * registered the first time it is asked for, in a map guarded by a mutex. postWindowMessage then
 * queues a typed event that carries the two parameters to the target.
 */
#include "model/window_messages.h"

#include <QCoreApplication>
#include <QObject>

#include <map>
#include <mutex>
#include <string>

namespace upl::model {

const char *windowMessageName(WindowMessage message)
{
    switch (message) {
    case WindowMessage::ProfileChanged: return "GPRS_UPL_UWM_PROFILE_CHANGED";
    case WindowMessage::UpdateProfile: return "GPRS_UPL_UWM_UPDATE_PROFILE";
    case WindowMessage::UpdateMux: return "GPRS_UPL_UWM_UPDATE_MUX";
    case WindowMessage::UpdateTime: return "GPRS_UPL_UWM_UPDATE_TIME";
    }
    return "";
}

// The static map and mutex are shared by every thread. A null name is stored under the same key as
// an empty one. The first lookup of a new name registers a new user event type.
QEvent::Type registeredWindowMessage(const char *name)
{
    static std::mutex mutex;
    static std::map<std::string, QEvent::Type> types;
    std::lock_guard lock(mutex);
    const std::string key(name ? name : "");
    const auto it = types.find(key);
    if (it != types.end())
        return it->second;
    const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    types.emplace(key, type);
    return type;
}

QEvent::Type windowMessageType(WindowMessage message)
{
    return registeredWindowMessage(windowMessageName(message));
}

bool postWindowMessage(QObject *target, WindowMessage message, quintptr wParam, qintptr lParam)
{
    if (!target)
        return false;
    // postEvent takes ownership of the event and delivers it later from the target's event loop.
    QCoreApplication::postEvent(target, new WindowMessageEvent(windowMessageType(message), wParam, lParam));
    return true;
}

}  // namespace upl::model
