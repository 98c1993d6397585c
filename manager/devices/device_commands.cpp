#include "devices/device_commands.h"
