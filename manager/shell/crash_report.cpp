/*
 * Writes a plain-text crash report when the process gets SIGSEGV, SIGBUS, SIGILL, SIGFPE or
 * SIGABRT, then lets that signal end the process as it would have. CrashReporting's constructor
 * prepares everything the handler needs in g_state ahead of time: the report path prefix, the
 * install values, an alternate signal stack and, for a full dump, a raised core size limit. It
 * then installs onFatalSignal, and its destructor puts back the previous handlers, stack and
 * limit. The handler builds the report with the fixed Text buffer and raw write calls only. At
 * most one CrashReporting is active at a time, guarded by g_installed.
 */
#include "shell/crash_report.h"

#include "shell/settings.h"

#include "model/bookmarks.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace upl::shell {

namespace {

// kSignalNames must stay in the same order as kSignals, since signalName pairs them by index.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr const char *kSignalNames[] = {"SIGSEGV", "SIGBUS", "SIGILL", "SIGFPE", "SIGABRT"};
constexpr std::size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];
constexpr std::size_t kAltStackSize = 256 * 1024;
constexpr int kMaxFrames = 64;

// Everything the handler reads is prepared at install: it never allocates.
struct State {
    char pathPrefix[4096] = {};  // "<folder>/crash-"
    std::size_t pathPrefixLength = 0;
    CrashInstallValues values;
    struct sigaction previous[kSignalCount] = {};
    stack_t previousStack = {};
    void *altStack = nullptr;
    rlimit previousCore = {};
    bool coreChanged = false;
};

State g_state;
std::atomic<bool> g_installed{false};
std::atomic_flag g_crashing = ATOMIC_FLAG_INIT;

// A fixed text buffer for the handler.
struct Text {
    char data[512];
    std::size_t length = 0;

    void add(const char *text)
    {
        // Stops one byte short of the end so that c_str always has room for its terminator; longer
        // text is cut off without notice.
        while (*text && length + 1 < sizeof data)
            data[length++] = *text++;
    }
    void add(const char *text, std::size_t count)
    {
        for (std::size_t i = 0; i < count && length + 1 < sizeof data; ++i)
            data[length++] = text[i];
    }
    // Digits are collected lowest first and then copied in reverse, padded with zeros up to
    // minDigits. For example, 5 with minDigits 2 gives "05", and 255 in base 16 gives "ff".
    void number(unsigned long long value, int minDigits = 1, unsigned base = 10)
    {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[value % base];
            value /= base;
        } while (value != 0 && n < 24);
        while (n < minDigits && n < 24)
            digits[n++] = '0';
        while (n > 0 && length + 1 < sizeof data)
            data[length++] = digits[--n];
    }
    const char *c_str()
    {
        data[length] = '\0';
        return data;
    }
    void writeTo(int fd)
    {
        std::size_t done = 0;
        // Repeats partial writes until everything is out, gives up on an error, and empties the
        // buffer either way so it can be refilled.
        while (done < length) {
            const ssize_t n = ::write(fd, data + done, length - done);
            if (n <= 0)
                break;
            done += std::size_t(n);
        }
        length = 0;
    }
};

// Seconds since 1970 as a UTC calendar time, by arithmetic only.
void addUtcTime(Text &text, long long seconds)
{
    // Rounds toward minus infinity, so times before 1970 fall on the previous day. For example,
    // seconds -1 gives days -1 and secondOfDay 86399, which prints as 23:59:59.
    const long long days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    const long long secondOfDay = seconds - days * 86400;
    // Days to civil date (proleptic Gregorian calendar).
    const long long z = days + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long dayOfEra = z - era * 146097;
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long mp = (5 * dayOfYear + 2) / 153;
    const long long day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    text.number((unsigned long long)year, 4);
    text.add("-");
    text.number((unsigned long long)month, 2);
    text.add("-");
    text.number((unsigned long long)day, 2);
    text.add(" ");
    text.number((unsigned long long)(secondOfDay / 3600), 2);
    text.add(":");
    text.number((unsigned long long)(secondOfDay / 60 % 60), 2);
    text.add(":");
    text.number((unsigned long long)(secondOfDay % 60), 2);
    text.add(" UTC");
}

const char *signalName(int signal)
{
    for (std::size_t i = 0; i < kSignalCount; ++i)
        if (kSignals[i] == signal)
            return kSignalNames[i];
    return "unknown signal";
}

void writeReport(int signal)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);

    char path[sizeof g_state.pathPrefix + 64];
    Text name;
    name.number((unsigned long long)now.tv_sec);
    name.add("-");
    name.number((unsigned long long)getpid());
    name.add(".txt");
    // The file name is "<prefix><seconds>-<pid>.txt". The prefix length was checked at install,
    // and the extra 64 bytes hold the name.
    std::memcpy(path, g_state.pathPrefix, g_state.pathPrefixLength);
    std::memcpy(path + g_state.pathPrefixLength, name.c_str(), name.length + 1);

    // O_EXCL never overwrites an existing report. If the file can't be created, no report is
    // written.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    Text text;
    text.add(kAppTitle);
    text.add(" crash report\nProgram version: ");
    text.add(kProgramVersion);
    text.add("\nTime: ");
    addUtcTime(text, now.tv_sec);
    text.add("\nProcess: ");
    text.number((unsigned long long)getpid());
    text.add("\nSignal: ");
    text.add(signalName(signal));
    text.add(" (");
    text.number((unsigned long long)signal);
    text.add(")\nFlags: 0x");
    text.number(g_state.values.flags, 1, 16);
    text.add("\nDump type: ");
    text.number(g_state.values.dumpType);
    text.add(g_state.values.dumpType == kFullDumpType ? " (core dump allowed)" : "");
    text.add("\nBacktrace:\n");
    // The header must be flushed first, because backtrace_symbols_fd writes straight to fd and
    // would otherwise come before it.
    text.writeTo(fd);

    void *frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    backtrace_symbols_fd(frames, count, fd);
    text.add("End of report\n");
    text.writeTo(fd);
    ::close(fd);
}

void onFatalSignal(int signal)
{
    // A second thread that faults while the first writes waits for the end.
    if (g_crashing.test_and_set()) {
        for (;;)
            pause();
    }
    // Keeps the interrupted code's errno, since the file calls in writeReport may change it.
    const int savedErrno = errno;
    writeReport(signal);
    errno = savedErrno;

    // Puts back the default action and raises the signal again, so the process ends the way it
    // would have without this handler, including a core dump when the limit allows one.
    struct sigaction standard{};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signal, &standard, nullptr);
    raise(signal);
    // The handler was installed without SA_NODEFER, so the raised signal stays blocked and pending
    // until this unblock delivers it.
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, signal);
    sigprocmask(SIG_UNBLOCK, &mask, nullptr);
}

}  // namespace

CrashInstallValues crashInstallValues(bool fullDump)
{
    CrashInstallValues values;
    values.dumpType = fullDump ? kFullDumpType : kSmallDumpType;
    return values;
}

QString crashReportFolder(const QString &dataFolder)
{
    // An empty folder means the same default data folder the bookmark store uses.
    const QString base = dataFolder.isEmpty() ? model::BookmarkStore::defaultDataFolder() : dataFolder;
    return QDir(base).filePath(QStringLiteral("Veltrac/TARVO Deployment Server Manager/crashes"));
}

CrashReporting::CrashReporting(const CrashInstallValues &values, const QString &reportFolder)
{
    // A second reporter while one is installed does nothing, and its destructor then restores
    // nothing.
    if (g_installed.load())
        return;
    // If the folder can't be made or the prefix doesn't fit, installed_ stays false and crashes go
    // unreported.
    if (!QDir().mkpath(reportFolder))
        return;
    const QByteArray prefix = QFile::encodeName(QDir(reportFolder).absoluteFilePath(QStringLiteral("crash-")));
    if (std::size_t(prefix.size()) >= sizeof g_state.pathPrefix)
        return;

    std::memcpy(g_state.pathPrefix, prefix.constData(), std::size_t(prefix.size()) + 1);
    g_state.pathPrefixLength = std::size_t(prefix.size());
    g_state.values = values;

    // The first call may load the unwinder, which must not happen in the
    // handler.
    void *frame[1];
    backtrace(frame, 1);

    // A stack of its own, so that a stack overflow can still be reported.
    g_state.altStack = std::malloc(kAltStackSize);
    // If the stack can't be allocated or set, handlers run on the normal stack without SA_ONSTACK.
    if (g_state.altStack) {
        stack_t stack{};
        stack.ss_sp = g_state.altStack;
        stack.ss_size = kAltStackSize;
        if (sigaltstack(&stack, &g_state.previousStack) != 0) {
            std::free(g_state.altStack);
            g_state.altStack = nullptr;
        }
    }

    g_state.coreChanged = false;
    // The soft core limit is raised to the hard limit only for a full dump. coreChanged records
    // whether the destructor has a limit to put back.
    if (values.dumpType == kFullDumpType && getrlimit(RLIMIT_CORE, &g_state.previousCore) == 0) {
        rlimit core = g_state.previousCore;
        core.rlim_cur = core.rlim_max;
        g_state.coreChanged = setrlimit(RLIMIT_CORE, &core) == 0;
    }

    // Clears the flag that a previous handler run may have left set, so this install starts
    // unlocked.
    g_crashing.clear();
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        struct sigaction action{};
        action.sa_handler = onFatalSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = g_state.altStack ? SA_ONSTACK : 0;
        sigaction(kSignals[i], &action, &g_state.previous[i]);
    }
    g_installed.store(true);
    installed_ = true;
}

CrashReporting::~CrashReporting()
{
    if (!installed_)
        return;
    for (std::size_t i = 0; i < kSignalCount; ++i)
        sigaction(kSignals[i], &g_state.previous[i], nullptr);
    if (g_state.altStack) {
        sigaltstack(&g_state.previousStack, nullptr);
        std::free(g_state.altStack);
        g_state.altStack = nullptr;
    }
    if (g_state.coreChanged)
        setrlimit(RLIMIT_CORE, &g_state.previousCore);
    g_installed.store(false);
}

}  // namespace upl::shell
