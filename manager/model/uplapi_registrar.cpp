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

}  // namespace upl::model
