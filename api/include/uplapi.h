/*
 * uplapi.h - the API library of the TARVO deployment server.
 *
 * A flat C interface: the library logs on to the deployment server through a
 * communication hub, keeps the logon alive, turns each request into one or
 * more exchanges with the server and delivers what the server pushes to the
 * callbacks the caller registers. Integers are little-endian; records are
 * packed with 1-byte alignment. A process holds one server connection.
 *
 * Request calls return 0 on success, the server's own result code when it is
 * positive, -1 when there is no link to the hub or no answer, -2 when the
 * server cannot be reached through the hub, -3 on any other failure and -4
 * when the server's protocol version does not support the call.
 *
 * Data handed to a callback is valid only during the call. Callbacks must not
 * block for long: while one runs, its stream (or, on the receiver thread,
 * every pushed message) waits.
 */
#ifndef UPLAPI_H
#define UPLAPI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct uplUnit uplUnit;             /* device record, 178 bytes */
typedef struct uplImportUnit uplImportUnit; /* device import entry, 110 bytes */
typedef struct uplProfile uplProfile;       /* profile record, 792 bytes */
typedef struct uplProfile1 uplProfile1;     /* extended profile record, 1461 bytes */

/* One line of the server log. Called on the log thread; time is the line's
 * time as the server sent it, text is NUL-terminated 8-bit (UTF-8) text. */
typedef void (*uplLogLineCallback)(void *context, uint64_t time, const char *text);

/* The server cleared its log. Called on the receiver thread. */
typedef void (*uplLogClearedCallback)(void *context);

/* One profile record (uplProfile, or uplProfile1 for the extended
 * registration). Called on the profile thread. */
typedef void (*uplProfileCallback)(const void *context, const void *record);

/* The server deleted the profile with this ID. Called on the receiver thread. */
typedef void (*uplProfileDeletedCallback)(const void *context, unsigned int id);

/* One device record. Called on the device thread. */
typedef void (*uplUnitCallback)(void *context, const uplUnit *unit);

/* The server removed the device with this serial number. Called on the
 * receiver thread. */
typedef void (*uplUnitRemovedCallback)(void *context, uint32_t serial);

/* One hub status item: the hub's name and its connected value. Called on the
 * receiver thread. */
typedef void (*uplStatusItemCallback)(void *context, const char *name, unsigned int value);

/* One entry of a server folder listing. Called on the file-list thread, or on
 * the receiver thread for listings of the oldest wire form. An entry whose x1,
 * x2 and x3 are all -1 is a folder. */
typedef void (*uplFileEntryCallback)(void *context, const char *name,
                                     int32_t x1, int32_t x2, int32_t x3, int32_t x4,
                                     const char *text);

/* Library version in hundredths: 300. */
int uplGetVersion(void); /* ordinal 1 */

/* Opens the server connection: starts the hub link and lets the monitor log
 * on in the background (poll uplGetStatus until it reads 4). Returns 1 when
 * a text is null or empty, 2 when a connection is already open, 0 when the
 * connection was started. */
int uplConnect(const char *addr, uint16_t port, const char *key,
               const char *password); /* ordinal 3 */

/* Logs off, closes the hub link and waits until it is down. */
void uplDisconnect(void); /* ordinal 4 */

/* Connection status: 0 not connected, 1 connecting to the hub, 2 connected to
 * the hub but not logged on, 3 logging on, 4 logged on, 12 server not found,
 * 13 server occupied, 14 incorrect login password, 15 refused. */
int uplGetStatus(void); /* ordinal 5 */

/* Server version in hundredths from the last accepted logon answer, or -1. */
int uplGetServerVersion(void); /* ordinal 6 */

/* Asks the server to clear its log. */
int uplLogClear(void); /* ordinal 9 */

/* Asks the server to push its log to the log callbacks. */
int uplLogLoad(void); /* ordinal 10 */

/* Asks the server to push every profile to the profile callbacks. */
int uplProfileLoad(void); /* ordinal 12 */

/* Deletes a profile. */
int uplProfileDelete(int32_t id); /* ordinal 14 */

/* Number of profiles on the server; 0 also on any failure. */
int uplProfileGetCount(void); /* ordinal 16 */

/* Asks the server to push every device to the device callbacks. */
int uplUnitLoad(void); /* ordinal 18 */

/* Deletes a device. */
int uplUnitDelete(uint32_t serial); /* ordinal 20 */

#ifdef __cplusplus
}
#endif

#endif /* UPLAPI_H */
