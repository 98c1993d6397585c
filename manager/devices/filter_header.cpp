#include "devices/filter_header.h"
