// Load and unload of libuplapi.so: the library starts its threads when it is
// loaded and stops them when it is unloaded.
#include "internal.h"

namespace {

__attribute__((constructor)) void uplapiLoaded() { upl::attach(); }

__attribute__((destructor)) void uplapiUnloaded() { upl::detach(); }

}  // namespace
