#include "model/uplapi_registrar.h"

namespace upl::model {

LibraryRegistrar uplapiRegistrar()
{
    LibraryRegistrar r;
    r.registerLog = &uplRegisterLogNotification;
    r.registerProfile = &uplRegisterProfileNotification;
    r.registerProfile1 = &uplRegisterProfile1Notification;
    r.registerUnit = &uplRegisterUnitNotification;
    return r;
}

void releaseLibraryCallbacks()
{
    uplDisconnect();
    // Each of these returns once no delivery uses the callback it replaced.
    uplRegisterLogNotification(nullptr, nullptr, nullptr);
    uplRegisterProfileNotification(nullptr, nullptr, nullptr);
    uplRegisterProfile1Notification(nullptr);
    uplRegisterUnitNotification(nullptr, nullptr, nullptr);
}

}  // namespace upl::model
