// Crash reporting: the install values by the "/dump" switch, and a report
// written by a child process that dies of a fatal signal.
#include "shell/crash_report.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace upl::shell {
namespace {

// Only dumpType depends on the switch; the flags and the three priorities are the same in both
// rows.
TEST(CrashReport, InstallValuesByDumpSwitch)
{
    const struct {
        bool fullDump;
        std::uint32_t dumpType;
    } rows[] = {{false, 72549}, {true, 2}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.fullDump);
        const CrashInstallValues values = crashInstallValues(row.fullDump);
        EXPECT_EQ(values.flags, 0xA41FFFu);
        EXPECT_EQ(values.dumpType, row.dumpType);
        EXPECT_EQ(values.webPriority, 1);
        EXPECT_EQ(values.smtpPriority, -1);
        EXPECT_EQ(values.mapiPriority, -1);
    }
}

TEST(CrashReport, FolderIsUnderTheManagersDataFolder)
{
    // The report folder is built from the given data folder, then the organization and application
    // names, then "crashes".
    EXPECT_EQ(crashReportFolder(QStringLiteral("/data")),
              QStringLiteral("/data/Veltrac/TARVO Deployment Server Manager/crashes"));
}

// The soft core limit is first lowered to 0, so that any raise is visible. The test is skipped
// when the hard limit is 0, because then nothing could be raised. A full dump lifts the soft limit
// to the hard limit while installed; in both rows it must be back at 0 after the reporter is
// destroyed.
TEST(CrashReport, FullDumpAllowsCoreFilesWhileInstalled)
{
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_CORE, &saved), 0);
    if (saved.rlim_max == 0)
        GTEST_SKIP() << "core files are not allowed at all here";
    rlimit none = saved;
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &none), 0);
    QTemporaryDir data;
    const struct {
        bool fullDump;
        rlim_t whileInstalled;
    } rows[] = {{false, 0}, {true, saved.rlim_max}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.fullDump);
        {
            // The inner scope destroys the reporter before the limit is read again.
            CrashReporting reporting(crashInstallValues(row.fullDump), crashReportFolder(data.path()));
            ASSERT_TRUE(reporting.installed());
            rlimit now{};
            getrlimit(RLIMIT_CORE, &now);
            EXPECT_EQ(now.rlim_cur, row.whileInstalled);
        }
        rlimit after{};
        getrlimit(RLIMIT_CORE, &after);
        EXPECT_EQ(after.rlim_cur, 0u);
    }
    // Puts back the limits found at the start, so later tests see them unchanged.
    setrlimit(RLIMIT_CORE, &saved);
}

// While one reporter is installed in the process, a second one reports itself as not installed.
TEST(CrashReport, OnlyOneInstallAtATime)
{
    QTemporaryDir data;
    CrashReporting first(crashInstallValues(false), crashReportFolder(data.path()));
    CrashReporting second(crashInstallValues(false), crashReportFolder(data.path()));
    EXPECT_TRUE(first.installed());
    EXPECT_FALSE(second.installed());
}

// Each signal is raised in a forked child, so the fatal signal ends only the child. SIGABRT comes
// through std::abort, the others through raise().
TEST(CrashReport, FatalSignalWritesReportAndKillsTheProcess)
{
    const struct {
        int signal;
        const char *name;
        bool viaAbort;
    } rows[] = {{SIGSEGV, "SIGSEGV", false}, {SIGABRT, "SIGABRT", true}, {SIGFPE, "SIGFPE", false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir data;
        const QString folder = crashReportFolder(data.path());
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        // In the child, exit code 3 means the install failed and 4 means the signal did not kill
        // it; the parent's message prints either code through WEXITSTATUS.
        if (child == 0) {
            // No core file from the test.
            rlimit none{0, 0};
            setrlimit(RLIMIT_CORE, &none);
            CrashReporting reporting(crashInstallValues(false), folder);
            if (!reporting.installed())
                _exit(3);
            if (row.viaAbort)
                std::abort();
            raise(row.signal);
            _exit(4);  // not reached
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The handler must let the process die of the same signal, not exit normally.
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), row.signal);

        const QStringList reports = QDir(folder).entryList(QDir::Files);
        // Exactly one report file is expected per crash.
        ASSERT_EQ(reports.size(), 1);
        EXPECT_TRUE(reports.front().startsWith(QStringLiteral("crash-"))) << reports.front().toStdString();
        QFile file(QDir(folder).filePath(reports.front()));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        EXPECT_TRUE(text.contains("Program version: 6.10\n")) << text.toStdString();
        EXPECT_TRUE(text.contains(QByteArray("Signal: ") + row.name)) << text.toStdString();
        EXPECT_TRUE(text.contains("Dump type: 72549\n")) << text.toStdString();
        // At least one frame between the header and the end.
        const qsizetype frames = text.indexOf("Backtrace:\n") + 11;
        EXPECT_GT(text.indexOf("End of report\n"), frames) << text.toStdString();
    }
}

}  // namespace
}  // namespace upl::shell
