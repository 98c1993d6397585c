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

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct uplUnit uplUnit;             /* device record, 178 bytes */
typedef struct uplImportUnit uplImportUnit; /* device import entry, 110 bytes */
typedef struct uplProfile uplProfile;       /* profile record, 792 bytes */
typedef struct uplProfile1 uplProfile1;     /* extended profile record, 1461 bytes */

#pragma pack(push, 1)

/* A device as the server reports it (178 bytes). Texts are NUL-terminated
 * 8-bit text (the manager uses UTF-8). */
struct uplUnit {
  uint32_t serial;       /* serial number */
  uint32_t profile;      /* ID of the profile the device follows, 0 = none */
  char password[21];     /* device password, at most 20 characters */
  uint32_t flags;        /* UPL_UNIT_FLAG_* */
  char appName[16];      /* application in the device, at most 15 characters */
  uint16_t appVersion;   /* hundredths */
  uint16_t target;       /* device type code */
  int32_t fwSystem;      /* system firmware version */
  int32_t fwRuntime;     /* runtime firmware version */
  int32_t fwMonitor;     /* monitor firmware version */
  uint8_t progress;      /* progress of the current transfer */
  uint8_t hub;           /* number of the hub the device is reached through */
  uint16_t status;       /* device status code */
  int64_t timestamp;     /* time of the last status, seconds since 1970-01-01 UTC, 0 = never */
  char comment[101];     /* free text, at most 100 characters */
};

/* One entry of a device import list (110 bytes). */
struct uplImportUnit {
  uint32_t serial;
  uint32_t profile;   /* profile ID */
  uint8_t enable;     /* 1 enabled, 0 disabled */
  char comment[101];  /* at most 100 characters */
};

#pragma pack(pop)

#define UPL_UNIT_FLAG_DEACTIVATED 0x10000u

#ifdef __cplusplus
#define UPL_STATIC_ASSERT static_assert
#else
#define UPL_STATIC_ASSERT _Static_assert
#endif
UPL_STATIC_ASSERT(sizeof(uplUnit) == 178, "uplUnit is 178 bytes");
UPL_STATIC_ASSERT(offsetof(uplUnit, flags) == 29, "uplUnit.flags at 29");
UPL_STATIC_ASSERT(offsetof(uplUnit, appName) == 33, "uplUnit.appName at 33");
UPL_STATIC_ASSERT(offsetof(uplUnit, fwSystem) == 53, "uplUnit.fwSystem at 53");
UPL_STATIC_ASSERT(offsetof(uplUnit, progress) == 65, "uplUnit.progress at 65");
UPL_STATIC_ASSERT(offsetof(uplUnit, status) == 67, "uplUnit.status at 67");
UPL_STATIC_ASSERT(offsetof(uplUnit, timestamp) == 69, "uplUnit.timestamp at 69");
UPL_STATIC_ASSERT(offsetof(uplUnit, comment) == 77, "uplUnit.comment at 77");
UPL_STATIC_ASSERT(sizeof(uplImportUnit) == 110, "uplImportUnit is 110 bytes");
UPL_STATIC_ASSERT(offsetof(uplImportUnit, comment) == 9, "uplImportUnit.comment at 9");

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

/* Asks the server for the state of its hubs. Returns the number of items the
 * server will push (each reaches item on the receiver thread, after this call
 * returned), 0 when the server refused, or a negative result code. */
int uplGetServerStatus(void *context, uplStatusItemCallback item); /* ordinal 7 */

/* Where the server log goes: line for every log line, cleared when the server
 * cleared its log (lines not yet delivered are dropped). Replaces earlier
 * values; any pointer may be null. */
void uplRegisterLogNotification(void *context, uplLogLineCallback line,
                                uplLogClearedCallback cleared); /* ordinal 8 */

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

/* Where devices go: unit for every device the server pushes, removed for
 * every device it deleted. Replaces earlier values; any pointer may be null. */
void uplRegisterUnitNotification(void *context, uplUnitCallback unit,
                                 uplUnitRemovedCallback removed); /* ordinal 17 */

/* Asks the server to push every device to the device callbacks. */
int uplUnitLoad(void); /* ordinal 18 */

/* Creates a device. password (at most 20 characters) and comment (at most
 * 100, sent from protocol version 3 on) are cut to their fields. */
int uplUnitCreate(uint32_t serial, uint32_t profile, uint32_t flags,
                  const char *password, const char *comment); /* ordinal 19 */

/* Deletes a device. */
int uplUnitDelete(uint32_t serial); /* ordinal 20 */

/* Changes a device's profile, flags, password and comment. */
int uplUnitEdit(uint32_t serial, uint32_t profile, uint32_t flags,
                const char *password, const char *comment); /* ordinal 21 */

/* Creates (or, with overwrite 1, replaces) count devices, in batches that fit
 * the hub's frame size. A failed batch ends the call; earlier batches stay
 * done on the server. */
int uplUnitImport(uint8_t overwrite, int count, const uplImportUnit *units); /* ordinal 22 */

/* Device commands on a list of serial numbers, sent in batches of 127. A
 * failed batch ends the call; earlier batches stay done. A count of 0 or less
 * sends nothing and returns 0. */
int uplUnitReset(int count, const uint32_t *serials);                /* ordinal 23 */
int uplUnitRefresh(int count, const uint32_t *serials);              /* ordinal 24; -4 below protocol 2 */
int uplUnitTransferForceApp(int count, const uint32_t *serials);     /* ordinal 25 */
int uplUnitTransferForceFile(int count, const uint32_t *serials);    /* ordinal 26; -3 below protocol 3 */
int uplUnitTransferForceFw(int count, const uint32_t *serials);      /* ordinal 27 */
int uplUnitTransferForceRuntime(int count, const uint32_t *serials); /* ordinal 32; 0 at protocol 1 */
int uplUnitTransferForceMonitor(int count, const uint32_t *serials); /* ordinal 33 */

/* Lists one folder of the server's file store (type 0 applications, 1
 * firmware, 2 files, 3 folders; folder at most 190 characters, backslashes
 * between names). Blocks until the listing is complete; every entry reaches
 * entry meanwhile on an API thread. Returns the number of entries, or a
 * negative result code; -1 also when a listing's end does not come within 30
 * seconds. One listing at a time. */
int uplGetFilelist(void *context, uplFileEntryCallback entry, int type,
                   const char *folder); /* ordinal 28 */

#ifdef __cplusplus
}
#endif

#endif /* UPLAPI_H */
