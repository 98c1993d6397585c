#include "devices/state_images.h"
