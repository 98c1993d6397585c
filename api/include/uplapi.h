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
 * every pushed message) waits, and when a stream's queue is full the library
 * takes no further pushed messages until the callback returned.
 *
 * Callbacks run on the library's own threads (each typedef below names its
 * thread). Inside a callback a caller may copy the data, take its own locks
 * for a short time, read uplGetStatus, uplGetServerVersion and uplGetVersion,
 * and call the uplRegister... calls (there they only replace the pointers and
 * do not wait, see below). It must not make request calls from a callback: a
 * request waits for the server, and from a receiver-thread callback it stops
 * the intake of every pushed message meanwhile (its answer may then never
 * come); uplGetFilelist from a callback may wait for its own thread (until its
 * time limit); uplConnect and uplDisconnect must not be called from one
 * either.
 *
 * Replacing callbacks: a uplRegister... call made on any thread of the caller
 * returns only when no delivery is still using the callbacks and the context
 * it replaced; after it returned they are never called again, so the caller
 * may free that context. Do not hold a lock that the replaced callback takes
 * while calling it. Made from inside a library callback, a uplRegister... call
 * only replaces the pointers: a delivery already running on another library
 * thread may still finish with the old ones.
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

/* One firmware transfer of an extended profile (227 bytes): system, runtime
 * or monitor firmware. Versions are UPL_FW_VERSION values; the newer and older
 * limits apply when the section flags say so. */
typedef struct uplProfileFirmware {
  uint32_t Flags;         /* UPL_SECTION_* */
  uint32_t Target;        /* target code of the firmware file */
  uint32_t System;        /* system firmware version contained in the file */
  uint32_t Runtime;       /* runtime firmware version contained in the file */
  uint32_t Monitor;       /* monitor firmware version contained in the file */
  uint32_t newerSystem;   /* "Only newer than": system version */
  uint32_t newerRuntime;  /* "Only newer than": runtime version */
  uint32_t olderSystem;   /* "Only older than": system version */
  uint32_t olderRuntime;  /* "Only older than": runtime version */
  char File[191];         /* path of the firmware file on the server; empty = no transfer */
} uplProfileFirmware;

/* File transfer of an extended profile (252 bytes). */
typedef struct uplProfileFileSection {
  char source[191];  /* path of the source file on the server; empty = no transfer */
  char dest[61];     /* destination name in the device, at most 60 characters */
} uplProfileFileSection;

/* Application transfer of an extended profile (223 bytes). Versions are in
 * hundredths (UPL_APP_VERSION). */
typedef struct uplProfileAppSection {
  uint32_t Flags;    /* UPL_SECTION_* */
  uint32_t newer;    /* "Only newer than" */
  uint32_t older;    /* "Only older than" */
  uint32_t Version;  /* version of the application to transfer */
  char File[191];    /* path of the application file on the server; empty = no transfer */
  char Name[16];     /* application name, at most 15 characters */
} uplProfileAppSection;

/* Directory synchronisation of an extended profile (199 bytes). */
typedef struct uplProfileFolderSection {
  uint32_t Flags;     /* UPL_SECTION_ENABLED, UPL_SECTION_REMOVE_AFTER_TRANSFER */
  uint32_t media;     /* UPL_FOLDER_MEDIA_* */
  char source[191];   /* path of the folder on the server; empty = no synchronisation */
} uplProfileFolderSection;

/* A profile: what the server transfers to the devices that use it, and when
 * (extended record, 1461 bytes). Texts are NUL-terminated 8-bit text, at most
 * field size minus 1 characters. Times are seconds since midnight, or -1 in
 * both when there is no daily transfer window. A transfer is present when
 * its file, path or source text is not empty. */
struct uplProfile1 {
  uint32_t RecordSize;  /* UPL_PROFILE1_RECORD_SIZE, set by the caller; 0 in delivered records */
  uint32_t ID;          /* the server's profile ID; 0 in a create request */
  char Name[65];        /* profile name, at most 64 characters, unique on the server */
  char UnitKey[21];     /* device password the transfer sets, at most 20 characters */
  uint32_t Flags;       /* UPL_PROFILE_FLAG_* */
  int32_t TimeStart;    /* start of the transfer window; -1 = no window */
  int32_t TimeStop;     /* end of the transfer window; -1 = no window */
  uplProfileFileSection file;
  uplProfileFirmware system;
  uplProfileFirmware runtime;
  uplProfileFirmware monitor;
  uplProfileAppSection app;
  uplProfileFolderSection folder;
};

/* A profile in the short form of the first generation of calls (792 bytes):
 * no section flags, no runtime, monitor or folder section. The Fw fields are
 * the system firmware transfer. */
struct uplProfile {
  uint32_t ID;
  char Name[65];
  char UnitKey[21];
  uint32_t Flags;
  int32_t TimeStart;
  int32_t TimeStop;
  char AppName[16];
  int16_t AppVersion;
  char AppFile[191];
  int16_t FwTarget;
  uint32_t FwSystem;
  uint32_t FwRuntime;
  uint32_t FwMonitor;
  char FwFile[191];
  char FileSource[191];
  char FileDest[61];
  uint32_t AppNewer;
  uint32_t AppOlder;
  uint32_t FwNewerSystem;
  uint32_t FwNewerRuntime;
  uint32_t FwOlderSystem;
  uint32_t FwOlderRuntime;
};

#pragma pack(pop)

/* Connection status, the value of uplGetStatus. */
enum uplStatusCode {
  UPL_STATUS_NOT_CONNECTED = 0,     /* no connection requested */
  UPL_STATUS_CONNECTING = 1,        /* waiting for the link to the hub */
  UPL_STATUS_HUB_CONNECTED = 2,     /* connected to the hub, not logged on */
  UPL_STATUS_LOGGING_ON = 3,        /* logging on to the server */
  UPL_STATUS_LOGGED_ON = 4,         /* logged on: requests and pushed data flow */
  UPL_STATUS_SERVER_NOT_FOUND = 12, /* the server cannot be reached; retried every 5 s */
  UPL_STATUS_SERVER_OCCUPIED = 13,  /* server full or logged off by it; retried every 5 s */
  UPL_STATUS_WRONG_PASSWORD = 14,   /* incorrect login password; final until uplDisconnect */
  UPL_STATUS_REFUSED = 15           /* refused or protocol too old; final until uplDisconnect */
};

/* Results of the request calls; a positive value is the server's own result. */
enum uplResultCode {
  UPL_RESULT_OK = 0,
  UPL_RESULT_NO_LINK = -1,          /* no link to the hub, or no answer */
  UPL_RESULT_UNREACHABLE = -2,      /* the server cannot be reached through the hub */
  UPL_RESULT_FAILED = -3,           /* any other failure, also a request error of the caller */
  UPL_RESULT_NOT_SUPPORTED = -4     /* not supported by the server's protocol version */
};

/* Results of uplConnect. */
enum uplConnectResult {
  UPL_CONNECT_STARTED = 0,
  UPL_CONNECT_BAD_ARGUMENT = 1,     /* a text is null or empty */
  UPL_CONNECT_ALREADY_OPEN = 2
};

/* The server's protocol version selects the wire forms; logons below
 * UPL_PROTOCOL_MIN are refused. */
#define UPL_PROTOCOL_MIN 3

/* Listing types of uplGetFilelist. Any other value lists as
 * UPL_FILELIST_FILES. */
enum uplFileListType {
  UPL_FILELIST_APPLICATIONS = 0,
  UPL_FILELIST_FIRMWARE = 1,
  UPL_FILELIST_FILES = 2,
  UPL_FILELIST_FOLDERS = 3
};

/* x1, x2 and x3 of a folder entry of a listing (uplFileEntryCallback). */
#define UPL_FILE_ENTRY_FOLDER (-1)

/* Device flags (uplUnit.flags, the flags of uplUnitCreate and uplUnitEdit). */
#define UPL_UNIT_FLAG_DEACTIVATED 0x10000u

/* Profile flags (Flags of both profile records). The application and system
 * firmware bits repeat that section's flags; the two NO_DOWNGRADE bits are set
 * when a downgrade is NOT allowed. */
#define UPL_PROFILE_FLAG_RESET_AFTER_TRANSFER 0x00000001u
#define UPL_PROFILE_FLAG_SET_PASSWORD 0x00000002u /* send UnitKey to the device */
#define UPL_PROFILE_FLAG_DEACTIVATED 0x00000004u
#define UPL_PROFILE_FLAG_APP 0x00000008u
#define UPL_PROFILE_FLAG_SYSTEM 0x00000010u
#define UPL_PROFILE_FLAG_FORCE_HALT 0x00000020u
#define UPL_PROFILE_FLAG_TARGET_DEFAULT 0x00000040u
#define UPL_PROFILE_FLAG_FILE 0x00000080u
#define UPL_PROFILE_FLAG_APP_NO_DOWNGRADE 0x00000100u
#define UPL_PROFILE_FLAG_SYSTEM_NO_DOWNGRADE 0x00000200u
#define UPL_PROFILE_FLAG_APP_ONLY_NEWER 0x00000400u
#define UPL_PROFILE_FLAG_APP_ONLY_OLDER 0x00000800u
#define UPL_PROFILE_FLAG_SYSTEM_ONLY_NEWER 0x00001000u
#define UPL_PROFILE_FLAG_SYSTEM_ONLY_OLDER 0x00002000u
#define UPL_PROFILE_FLAG_APP_FROM_FILE 0x40000000u /* app name and version taken from the file */

/* Section flags (Flags of the app section, the firmware blocks and the folder
 * section; the folder uses ENABLED and REMOVE_AFTER_TRANSFER only). */
#define UPL_SECTION_ENABLED 0x1u
#define UPL_SECTION_ALLOW_DOWNGRADE 0x2u
#define UPL_SECTION_ONLY_NEWER 0x4u
#define UPL_SECTION_ONLY_OLDER 0x8u
#define UPL_SECTION_REMOVE_AFTER_TRANSFER 0x10u

/* Folder media. */
#define UPL_FOLDER_MEDIA_SD_CARD 0u
#define UPL_FOLDER_MEDIA_INTERNAL 1u

#define UPL_PROFILE1_RECORD_SIZE 1461u
#define UPL_PROFILE_NO_TIME (-1) /* TimeStart and TimeStop of a profile without window */

/* Version encodings: an application version in hundredths ("1.66" is 166,
 * shown "%i.%02i"); a firmware version with major, minor and patch in bits
 * 16-23, 8-15 and 0-7 ("1.23.45" is 0x01172D, shown "%i.%02i.%02i"). */
#define UPL_APP_VERSION(whole, hundredths) ((uint32_t)(whole) * 100u + (uint32_t)(hundredths))
#define UPL_FW_VERSION(major, minor, patch) \
  (((uint32_t)(major) & 0xFFu) << 16 | ((uint32_t)(minor) & 0xFFu) << 8 | ((uint32_t)(patch) & 0xFFu))
#define UPL_FW_MAJOR(version) (((uint32_t)(version) >> 16) & 0xFFu)
#define UPL_FW_MINOR(version) (((uint32_t)(version) >> 8) & 0xFFu)
#define UPL_FW_PATCH(version) ((uint32_t)(version) & 0xFFu)

/* Target codes of 200 and above, except 201, mark the device family with
 * separate system, runtime and monitor firmware and directory
 * synchronisation. */
#define UPL_TARGET_HAS_SEPARATE_FIRMWARE(target) ((target) >= 200 && (target) != 201)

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
UPL_STATIC_ASSERT(sizeof(uplProfileFirmware) == 227, "uplProfileFirmware is 227 bytes");
UPL_STATIC_ASSERT(offsetof(uplProfileFirmware, Target) == 4, "uplProfileFirmware.Target at 4");
UPL_STATIC_ASSERT(offsetof(uplProfileFirmware, System) == 8, "uplProfileFirmware.System at 8");
UPL_STATIC_ASSERT(offsetof(uplProfileFirmware, Runtime) == 12, "uplProfileFirmware.Runtime at 12");
UPL_STATIC_ASSERT(offsetof(uplProfileFirmware, Monitor) == 16, "uplProfileFirmware.Monitor at 16");
UPL_STATIC_ASSERT(offsetof(uplProfileFirmware, newerSystem) == 20, "uplProfileFirmware.newerSystem at 20");
UPL_STATIC_ASSERT(offsetof(uplProfileFirmware, newerRuntime) == 24, "uplProfileFirmware.newerRuntime at 24");
UPL_STATIC_ASSERT(offsetof(uplProfileFirmware, olderSystem) == 28, "uplProfileFirmware.olderSystem at 28");
UPL_STATIC_ASSERT(offsetof(uplProfileFirmware, olderRuntime) == 32, "uplProfileFirmware.olderRuntime at 32");
UPL_STATIC_ASSERT(offsetof(uplProfileFirmware, File) == 36, "uplProfileFirmware.File at 36");
UPL_STATIC_ASSERT(sizeof(uplProfileFileSection) == 252, "uplProfileFileSection is 252 bytes");
UPL_STATIC_ASSERT(offsetof(uplProfileFileSection, dest) == 191, "uplProfileFileSection.dest at 191");
UPL_STATIC_ASSERT(sizeof(uplProfileAppSection) == 223, "uplProfileAppSection is 223 bytes");
UPL_STATIC_ASSERT(offsetof(uplProfileAppSection, newer) == 4, "uplProfileAppSection.newer at 4");
UPL_STATIC_ASSERT(offsetof(uplProfileAppSection, older) == 8, "uplProfileAppSection.older at 8");
UPL_STATIC_ASSERT(offsetof(uplProfileAppSection, Version) == 12, "uplProfileAppSection.Version at 12");
UPL_STATIC_ASSERT(offsetof(uplProfileAppSection, File) == 16, "uplProfileAppSection.File at 16");
UPL_STATIC_ASSERT(offsetof(uplProfileAppSection, Name) == 207, "uplProfileAppSection.Name at 207");
UPL_STATIC_ASSERT(sizeof(uplProfileFolderSection) == 199, "uplProfileFolderSection is 199 bytes");
UPL_STATIC_ASSERT(offsetof(uplProfileFolderSection, media) == 4, "uplProfileFolderSection.media at 4");
UPL_STATIC_ASSERT(offsetof(uplProfileFolderSection, source) == 8, "uplProfileFolderSection.source at 8");
UPL_STATIC_ASSERT(sizeof(uplProfile1) == 1461, "uplProfile1 is 1461 bytes");
UPL_STATIC_ASSERT(offsetof(uplProfile1, ID) == 4, "uplProfile1.ID at 4");
UPL_STATIC_ASSERT(offsetof(uplProfile1, Name) == 8, "uplProfile1.Name at 8");
UPL_STATIC_ASSERT(offsetof(uplProfile1, UnitKey) == 73, "uplProfile1.UnitKey at 73");
UPL_STATIC_ASSERT(offsetof(uplProfile1, Flags) == 94, "uplProfile1.Flags at 94");
UPL_STATIC_ASSERT(offsetof(uplProfile1, TimeStart) == 98, "uplProfile1.TimeStart at 98");
UPL_STATIC_ASSERT(offsetof(uplProfile1, TimeStop) == 102, "uplProfile1.TimeStop at 102");
UPL_STATIC_ASSERT(offsetof(uplProfile1, file) == 106, "uplProfile1.file at 106");
UPL_STATIC_ASSERT(offsetof(uplProfile1, system) == 358, "uplProfile1.system at 358");
UPL_STATIC_ASSERT(offsetof(uplProfile1, runtime) == 585, "uplProfile1.runtime at 585");
UPL_STATIC_ASSERT(offsetof(uplProfile1, monitor) == 812, "uplProfile1.monitor at 812");
UPL_STATIC_ASSERT(offsetof(uplProfile1, app) == 1039, "uplProfile1.app at 1039");
UPL_STATIC_ASSERT(offsetof(uplProfile1, folder) == 1262, "uplProfile1.folder at 1262");
UPL_STATIC_ASSERT(sizeof(uplProfile) == 792, "uplProfile is 792 bytes");
UPL_STATIC_ASSERT(offsetof(uplProfile, Name) == 4, "uplProfile.Name at 4");
UPL_STATIC_ASSERT(offsetof(uplProfile, UnitKey) == 69, "uplProfile.UnitKey at 69");
UPL_STATIC_ASSERT(offsetof(uplProfile, Flags) == 90, "uplProfile.Flags at 90");
UPL_STATIC_ASSERT(offsetof(uplProfile, TimeStart) == 94, "uplProfile.TimeStart at 94");
UPL_STATIC_ASSERT(offsetof(uplProfile, TimeStop) == 98, "uplProfile.TimeStop at 98");
UPL_STATIC_ASSERT(offsetof(uplProfile, AppName) == 102, "uplProfile.AppName at 102");
UPL_STATIC_ASSERT(offsetof(uplProfile, AppVersion) == 118, "uplProfile.AppVersion at 118");
UPL_STATIC_ASSERT(offsetof(uplProfile, AppFile) == 120, "uplProfile.AppFile at 120");
UPL_STATIC_ASSERT(offsetof(uplProfile, FwTarget) == 311, "uplProfile.FwTarget at 311");
UPL_STATIC_ASSERT(offsetof(uplProfile, FwSystem) == 313, "uplProfile.FwSystem at 313");
UPL_STATIC_ASSERT(offsetof(uplProfile, FwRuntime) == 317, "uplProfile.FwRuntime at 317");
UPL_STATIC_ASSERT(offsetof(uplProfile, FwMonitor) == 321, "uplProfile.FwMonitor at 321");
UPL_STATIC_ASSERT(offsetof(uplProfile, FwFile) == 325, "uplProfile.FwFile at 325");
UPL_STATIC_ASSERT(offsetof(uplProfile, FileSource) == 516, "uplProfile.FileSource at 516");
UPL_STATIC_ASSERT(offsetof(uplProfile, FileDest) == 707, "uplProfile.FileDest at 707");
UPL_STATIC_ASSERT(offsetof(uplProfile, AppNewer) == 768, "uplProfile.AppNewer at 768");
UPL_STATIC_ASSERT(offsetof(uplProfile, AppOlder) == 772, "uplProfile.AppOlder at 772");
UPL_STATIC_ASSERT(offsetof(uplProfile, FwNewerSystem) == 776, "uplProfile.FwNewerSystem at 776");
UPL_STATIC_ASSERT(offsetof(uplProfile, FwNewerRuntime) == 780, "uplProfile.FwNewerRuntime at 780");
UPL_STATIC_ASSERT(offsetof(uplProfile, FwOlderSystem) == 784, "uplProfile.FwOlderSystem at 784");
UPL_STATIC_ASSERT(offsetof(uplProfile, FwOlderRuntime) == 788, "uplProfile.FwOlderRuntime at 788");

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
 * receiver thread, also after uplGetServerStatus returned. */
typedef void (*uplStatusItemCallback)(void *context, const char *name, unsigned int value);

/* One entry of a server folder listing. Called on the file-list thread, or on
 * the receiver thread for listings of the oldest wire form, and only while
 * uplGetFilelist runs. An entry whose x1, x2 and x3 are all
 * UPL_FILE_ENTRY_FOLDER is a folder. */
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

/* Logs off, closes the hub link and waits until it is down. The login
 * password is forgotten (its stored copy wiped). */
void uplDisconnect(void); /* ordinal 4 */

/* Connection status: 0 not connected, 1 connecting to the hub, 2 connected to
 * the hub but not logged on, 3 logging on, 4 logged on, 12 server not found,
 * 13 server occupied, 14 incorrect login password, 15 refused. */
int uplGetStatus(void); /* ordinal 5 */

/* Server version in hundredths from the last accepted logon answer, or -1. */
int uplGetServerVersion(void); /* ordinal 6 */

/* Asks the server for the state of its hubs. Returns the number of items the
 * server will push (each reaches item on the receiver thread, after this call
 * returned), 0 when the server refused, or a negative result code. item and
 * context replace the earlier ones as a uplRegister... call does (the call
 * waits for a delivery still using the old ones). */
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

/* Where profiles go: profile gets every profile the server pushes as a
 * uplProfile, deleted the ID of every profile the server deleted. context is
 * passed to both and to the callback of uplRegisterProfile1Notification.
 * Replaces earlier values and waits for deliveries still using them (see
 * "Replacing callbacks" at the top); any pointer may be null. */
void uplRegisterProfileNotification(const void *context, uplProfileCallback profile,
                                    uplProfileDeletedCallback deleted); /* ordinal 11 */

/* Asks the server to push every profile to the profile callbacks. */
int uplProfileLoad(void); /* ordinal 12 */

/* Creates a profile from the short record (its ID is 0). The request takes
 * the form of the server's protocol version; a profile that does not fit in
 * the hub's frame size is not sent (-3). The same holds for every profile
 * create and edit below. Returns the server's result: 0 created, 2 name in
 * use, 3 another default profile for the target, 4 file source illegal, 5
 * application file missing or illegal, 6 firmware file missing; -3 when
 * profile is null. */
int uplProfileCreate(const uplProfile *profile); /* ordinal 13 */

/* Deletes a profile. */
int uplProfileDelete(int32_t id); /* ordinal 14 */

/* Changes the profile with the record's ID, from the short record. Returns
 * the server's result: 0 changed, 3 name in use, 4 another default profile
 * for the target, 5 file source illegal, 6 application file missing or
 * illegal, 7 firmware file missing, 11 the devices' application cannot run
 * with the firmware; -3 when profile is null. */
int uplProfileEdit(const uplProfile *profile); /* ordinal 15 */

/* Number of profiles on the server; 0 also on any failure. */
int uplProfileGetCount(void); /* ordinal 16 */

/* Where devices go: unit for every device the server pushes, removed for
 * every device it deleted. Replaces earlier values and waits for deliveries
 * still using them (see "Replacing callbacks" at the top); any pointer may be
 * null. */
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
 * the hub's frame size (at most 4096 bytes). A failed batch ends the call;
 * earlier batches stay done on the server. A count of 0 or less sends nothing
 * and returns 0; a null list with a count above 0 returns UPL_RESULT_FAILED. */
int uplUnitImport(uint8_t overwrite, int count, const uplImportUnit *units); /* ordinal 22 */

/* Device commands on a list of serial numbers, sent in batches of 127. A
 * failed batch ends the call; earlier batches stay done. A count of 0 or less
 * sends nothing and returns 0; a null list with a count above 0 returns
 * UPL_RESULT_FAILED. */
int uplUnitReset(int count, const uint32_t *serials);                /* ordinal 23 */
int uplUnitRefresh(int count, const uint32_t *serials);              /* ordinal 24; -4 below protocol 2 */
int uplUnitTransferForceApp(int count, const uint32_t *serials);     /* ordinal 25 */
int uplUnitTransferForceFile(int count, const uint32_t *serials);    /* ordinal 26; -3 below protocol 3 */
int uplUnitTransferForceFw(int count, const uint32_t *serials);      /* ordinal 27 */
int uplUnitTransferForceRuntime(int count, const uint32_t *serials); /* ordinal 32; 0 at protocol 1 */
int uplUnitTransferForceMonitor(int count, const uint32_t *serials); /* ordinal 33 */

/* Lists one folder of the server's file store (type UPL_FILELIST_*; folder at
 * most 190 characters, backslashes between names). Blocks until the listing
 * is complete; every entry reaches entry meanwhile on an API thread, and once
 * the call returned entry and context are never called again (a listing that
 * comes later is dropped). Returns the number of entries, or a negative result
 * code; UPL_RESULT_NO_LINK also when the listing does not end within 30
 * seconds. One listing at a time: a second call at the same time takes the
 * entries over. */
int uplGetFilelist(void *context, uplFileEntryCallback entry, int type,
                   const char *folder); /* ordinal 28 */

/* Creates a profile from the extended record (ID 0, RecordSize
 * UPL_PROFILE1_RECORD_SIZE); results as uplProfileCreate. */
int uplProfile1Create(const uplProfile1 *profile); /* ordinal 29 */

/* Changes the profile with the record's ID, from the extended record;
 * results as uplProfileEdit. */
int uplProfile1Edit(const uplProfile1 *profile); /* ordinal 30 */

/* Where profiles go as extended records: profile1 gets every profile the
 * server pushes as a uplProfile1 (with RecordSize 0), right after the profile
 * callback of uplRegisterProfileNotification got it as a uplProfile, and with
 * the context registered there. Replaces the earlier value as the other
 * uplRegister... calls do; may be null. */
void uplRegisterProfile1Notification(uplProfileCallback profile1); /* ordinal 31 */

#ifdef __cplusplus
}
#endif

#endif /* UPLAPI_H */
