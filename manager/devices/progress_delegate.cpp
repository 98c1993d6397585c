#include "devices/progress_delegate.h"
