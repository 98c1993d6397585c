#pragma once

#include <QEvent>
#include <QtGlobal>

class QObject;

namespace upl::model {

// The notifications the document and the editors send to the windows. Each
// has a fixed name; within one process every name stands for one Qt event
// type, registered on first use, so that windows may compare the type of an
// incoming event with windowMessageType().
enum class WindowMessage {
    ProfileChanged,  // "GPRS_UPL_UWM_PROFILE_CHANGED": to the profiles window
    UpdateProfile,   // "GPRS_UPL_UWM_UPDATE_PROFILE": to the devices window
    UpdateMux,       // "GPRS_UPL_UWM_UPDATE_MUX": hub names were added
    UpdateTime,      // "GPRS_UPL_UWM_UPDATE_TIME": used by the profile editor
};

// The two parameters of the messages. "GPRS_UPL_UWM_PROFILE_CHANGED" and
// "GPRS_UPL_UWM_UPDATE_MUX" carry none: both are kNoParameter.
inline constexpr quintptr kNoParameter = 0;

// "GPRS_UPL_UWM_UPDATE_PROFILE": wParam says what happened, lParam names the
// profile id.
namespace update_profile {
inline constexpr quintptr kAdded = 1;
inline constexpr quintptr kDeleted = 2;  // lParam kEveryProfile: everything was cleared
inline constexpr quintptr kRenamed = 3;  // the profile texts of its devices were updated
inline constexpr qintptr kEveryProfile = 0;
}  // namespace update_profile

// The message's registered name.
const char *windowMessageName(WindowMessage message);

// The event type of a message name: the same name always gives the same type
// within the process, different names different types. Thread-safe.
QEvent::Type registeredWindowMessage(const char *name);
QEvent::Type windowMessageType(WindowMessage message);

// A posted window message with its two parameters.
class WindowMessageEvent : public QEvent {
public:
    WindowMessageEvent(QEvent::Type type, quintptr wParam, qintptr lParam)
        : QEvent(type), wParam_(wParam), lParam_(lParam)
    {
    }
    quintptr wParam() const { return wParam_; }
    qintptr lParam() const { return lParam_; }

private:
    quintptr wParam_;
    qintptr lParam_;
};

// Queues the message for the target's event loop (never delivers it on the
// calling thread). Nothing happens without a target; returns whether an
// event was posted. Callable from any thread.
bool postWindowMessage(QObject *target, WindowMessage message, quintptr wParam, qintptr lParam);

}  // namespace upl::model
