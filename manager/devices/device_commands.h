#pragma once

// The device commands of the devices window: its context menu and what each
// entry does (see device_commands.cpp).
