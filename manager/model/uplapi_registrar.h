#pragma once

#include "model/document.h"

namespace upl::model {

// The API library's own registration calls (target
// upl_manager_model_uplapi, which links libuplapi.so).
LibraryRegistrar uplapiRegistrar();

}  // namespace upl::model
