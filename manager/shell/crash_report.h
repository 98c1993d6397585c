#pragma once

#include <QString>

#include <cstdint>

namespace upl::shell {

// What crash reporting is installed with. The numbers are the ones the
// program has always handed its crash reporter; here they are kept with the
// report and decide whether a core dump is allowed.
struct CrashInstallValues {
    std::uint32_t flags = 0xA41FFF;
    // 2: the whole memory; 72549 (0x11B65): data segments, handle data,
    // unloaded modules, indirectly referenced memory, process and thread
    // data, private read-write memory, full memory information, thread
    // information, private write-copy memory.
    std::uint32_t dumpType = 72549;
    // Transport priorities: web upload first, the two mail ways not used.
    int webPriority = 1;
    int smtpPriority = -1;
    int mapiPriority = -1;
};

inline constexpr std::uint32_t kFullDumpType = 2;
inline constexpr std::uint32_t kSmallDumpType = 72549;

// The install values for the full-dump flag of the command line ("/dump").
CrashInstallValues crashInstallValues(bool fullDump);

// Where crash reports go: "crashes" in the manager's data folder, which is
// "Veltrac/TARVO Deployment Server Manager" under `dataFolder` (the user's
// generic data folder when empty), the folder the bookmarks live in.
QString crashReportFolder(const QString &dataFolder);

// Crash reporting for the life of the object (one at a time per process).
// On SIGSEGV, SIGBUS, SIGILL, SIGFPE or SIGABRT a text report (time,
// program version, signal, backtrace) is written to a new file in
// `reportFolder`, then the signal takes its default course. With the
// full-dump type the core-file limit is raised to its hard limit so that the
// system writes a core dump as well; the limit is put back afterwards.
class CrashReporting {
public:
    CrashReporting(const CrashInstallValues &values, const QString &reportFolder);
    ~CrashReporting();
    CrashReporting(const CrashReporting &) = delete;
    CrashReporting &operator=(const CrashReporting &) = delete;

    // False when another instance is installed already or the folder could
    // not be made; the program runs on without crash reports then.
    bool installed() const { return installed_; }

private:
    bool installed_ = false;
};

}  // namespace upl::shell
