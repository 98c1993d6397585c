// The manager under a long run of faults: the application objects uplManager
// builds (application, document, main window with its hidden devices and
// profiles windows) run offscreen against a separate upl-sim, while faults
// are injected through the simulator's control port at random times from a
// seed. At the end everything is restored and the harness checks that the
// manager logged on again and holds exactly the simulator's devices and
// profiles, and that its memory stayed where it was after the first full load
// (the heap in use in a sanitizer build, else the resident memory).
//
//   soak_manager --port P --control-port C [--minutes M] [--seed S] [--sample N]
//
// Started by scripts/soak, which also starts the simulator and looks for
// sanitizer reports. Exit code 0 only when every check passed.
#include "model/document.h"
#include "shell/app.h"
#include "shell/dlg_status.h"
#include "model/hub_query.h"
#include "shell/main_frame.h"
#include "shell/prompts.h"
#include "shell/settings.h"

#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Set during static initialisation, so every say() time counts from program start.
const Clock::time_point g_start = Clock::now();

// Prefixes minutes and seconds since start, e.g. 125 s gives "[  2:05]". The flush keeps lines in
// order when output goes to a pipe.
void say(const std::string &text)
{
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - g_start).count();
    std::printf("[%3lld:%02lld] %s\n", static_cast<long long>(s / 60), static_cast<long long>(s % 60), text.c_str());
    std::fflush(stdout);
}

// Runs the event loop for a while, or until the condition holds.
bool pumpUntil(const std::function<bool()> &condition, std::chrono::milliseconds limit)
{
    // The condition is tested before the clock, so false comes only after the limit has passed
    // with the condition still false. Each round handles events for up to 20 ms, then sleeps 5 ms.
    const auto end = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// Resident memory of this process in KiB.
long residentKiB()
{
    // Reads the VmRSS line, whose figure is in kB. strtol skips the spaces after the label and
    // stops at the unit; -1 when no such line is found.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

// Bytes the program holds on the heap, from the sanitizer's allocator (not
// counting freed memory it keeps back); -1 in a build without it.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

// The weak declaration leaves the function address null when no sanitizer runtime is linked,
// giving -1.
long heapKiB()
{
    return __sanitizer_get_current_allocated_bytes ? long(__sanitizer_get_current_allocated_bytes() / 1024) : -1;
}

// MiB by integer division of the KiB figures; the heap part only appears in a sanitizer build.
std::string memoryText()
{
    std::string text = "resident " + std::to_string(residentKiB() / 1024) + " MiB";
    if (heapKiB() >= 0)
        text += ", heap in use " + std::to_string(heapKiB() / 1024) + " MiB";
    return text;
}

// Message boxes are answered (Yes) and written to the output instead of
// waiting for a user.
class LoggedPrompts final : public upl::shell::Prompts {
public:
    // Installs itself as the shell's prompts for its lifetime and removes itself on destruction.
    LoggedPrompts() { upl::shell::setPrompts(this); }
    ~LoggedPrompts() override { upl::shell::setPrompts(nullptr); }
    bool askYesNo(QWidget *, const QString &title, const QString &text) override
    {
        say("question: " + title.toStdString() + ": " + text.toStdString());
        // Every question is answered Yes, so any confirmation the manager asks for goes ahead.
        return true;
    }
    void tell(QWidget *, const QString &title, const QString &text, QMessageBox::Icon) override
    {
        say("message: " + title.toStdString() + ": " + text.toStdString());
    }
    // An empty name, so any save dialog ends as if cancelled.
    QString saveFileName(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
};

// The simulator's control port: one line out, one answer line back. The
// event loop keeps running while an answer is awaited.
class Control {
public:
    ~Control()
    {
        // Also reached after a failed open(), since fd_ keeps a socket created before connect
        // failed.
        if (fd_ >= 0)
            ::close(fd_);
    }

    // Connects in blocking mode to the loopback address, then switches to non-blocking so
    // command() can poll while the event loop runs.
    bool open(quint16 port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0)
            return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            return false;
        return ::fcntl(fd_, F_SETFL, O_NONBLOCK) == 0;
    }

    // The answer line without its end; empty when none came in time.
    std::string command(const std::string &line, std::chrono::milliseconds limit = 120s)
    {
        // Partial sends continue from where they stopped. EAGAIN or EINTR waits up to 10 ms for
        // the socket to become writable. Any other error gives an empty answer at once.
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
        const std::string out = line + "\n";
        std::size_t sent = 0;
        while (sent < out.size()) {
            const ssize_t n = ::send(fd_, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += std::size_t(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd p{fd_, POLLOUT, 0};
                ::poll(&p, 1, 10);
            } else {
                return {};
            }
        }
        std::string answer;
        pumpUntil(
            [&] {
                // Drains everything available: recv gives -1 with EAGAIN when nothing is waiting
                // and 0 when the peer closed; both end the drain.
                char chunk[4096];
                for (;;) {
                    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
                    if (n <= 0)
                        break;
                    buffer_.append(chunk, std::size_t(n));
                }
                // Only the first complete line is taken; anything after it stays in buffer_ and
                // answers the next command.
                const auto end = buffer_.find('\n');
                if (end == std::string::npos)
                    return false;
                answer = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return true;
            },
            limit);
        return answer;
    }

private:
    int fd_ = -1;
    std::string buffer_;
};

// "name=value" of an answer line, as an integer.
std::optional<long long> field(const std::string &answer, const std::string &name)
{
    // A space is put before the answer so a field at its very start matches too. For "ok
    // flags=0x10", the key " flags=" is found at 3 in the padded text, and start = 3 + 7 - 1 = 9
    // points at "0x10".
    const std::string key = " " + name + "=";
    const auto at = (" " + answer).find(key);
    if (at == std::string::npos)
        return std::nullopt;
    const char *start = answer.c_str() + at + key.size() - 1;
    char *end = nullptr;
    // Base 0 reads both decimal and 0x-prefixed hex. No digits at all gives nullopt.
    const long long value = std::strtoll(start, &end, 0);
    return end == start ? std::nullopt : std::optional<long long>(value);
}

// Defaults when an option is not given: a 10 minute run, seed 1 and up to 1000 sampled devices;
// both ports must be given.
struct Options {
    quint16 port = 0;
    quint16 controlPort = 0;
    double minutes = 10;
    unsigned seed = 1;
    int sample = 1000;
};

// Arguments are read in name/value pairs from index 1, and an unknown name leaves ok false, so it
// fails. An even total means a name without a value, e.g. the program and two pairs make 5 and
// pass.
std::optional<Options> parseArguments(const QStringList &args)
{
    Options o;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString &name = args[i];
        const QString &value = args[i + 1];
        bool ok = false;
        if (name == "--port")
            o.port = quint16(value.toUInt(&ok));
        else if (name == "--control-port")
            o.controlPort = quint16(value.toUInt(&ok));
        else if (name == "--minutes")
            o.minutes = value.toDouble(&ok);
        else if (name == "--seed")
            o.seed = value.toUInt(&ok);
        else if (name == "--sample")
            o.sample = value.toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    if (o.port == 0 || o.controlPort == 0 || o.minutes < 0 || o.sample < 1 || args.size() % 2 == 0)
        return std::nullopt;
    return o;
}

// Runs the soak against the manager's document and main window. It measures a baseline after the
// first full load, injects faults, then restores everything and compares the manager with the
// simulator.
class Soak {
public:
    Soak(const Options &options, Control &control, upl::shell::CUPLManagerApp &app)
        : options_(options), control_(control), doc_(*app.document()), frame_(*app.mainFrame()),
          rng_(options.seed)
    {
    }

    int run();

private:
    // Both bounds are included.
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
    std::string command(const std::string &line);
    void watchLogons();
    void waitAndWatch(std::chrono::milliseconds time);
    bool fullyLoaded();
    bool waitForFullLoad(const char *what);
    void injectOne();
    std::vector<std::string> compareDevices(const std::vector<quint32> &serials);
    std::vector<std::string> compareProfiles();

    const Options options_;
    Control &control_;
    upl::model::CUPLManagerDoc &doc_;
    upl::shell::CMainFrame &frame_;
    std::mt19937 rng_;
    // The simulator's device and profile counts, which the manager's counts must match for a load
    // to count as complete.
    std::size_t simDevices_ = 0;
    std::size_t simProfiles_ = 0;
    // wasConnected_ detects each new logon, logons_ counts them, and faults_ counts injections by
    // kind for the summary.
    bool wasConnected_ = false;
    int logons_ = 0;
    bool loadPending_ = false;  // logged on, the load not yet complete
    bool windowStuck_ = false;  // the hub status window refused to close for long
    std::map<std::string, int> faults_;
};

// Answers not starting with "ok" are logged but still returned, so callers can read fields or
// ignore the failure.
std::string Soak::command(const std::string &line)
{
    const std::string answer = control_.command(line);
    if (answer.rfind("ok", 0) != 0)
        say("control '" + line + "': " + (answer.empty() ? std::string("no answer") : answer));
    return answer;
}

// Each rising edge of the connection counts a logon and marks a load as pending. The memory line
// is printed once per logon, when both counts first equal the simulator's.
void Soak::watchLogons()
{
    const bool connected = frame_.connected();
    if (connected && !wasConnected_) {
        ++logons_;
        loadPending_ = true;
    }
    wasConnected_ = connected;
    if (connected && loadPending_ && doc_.profileCount() == simProfiles_ && doc_.deviceCount() == simDevices_) {
        loadPending_ = false;
        say("logon " + std::to_string(logons_) + " loaded: " + memoryText());
    }
}

void Soak::waitAndWatch(std::chrono::milliseconds time)
{
    // The condition never holds, so this runs the event loop for the whole time while tracking
    // logons.
    pumpUntil(
        [&] {
            watchLogons();
            return false;
        },
        time);
}

bool Soak::fullyLoaded()
{
    watchLogons();
    return frame_.connected() && doc_.profileCount() == simProfiles_ && doc_.deviceCount() == simDevices_;
}

bool Soak::waitForFullLoad(const char *what)
{
    const auto started = Clock::now();
    // A full load may take up to 15 minutes; the report gives both counts and the status text
    // either way.
    const bool loaded = pumpUntil([&] { return fullyLoaded(); }, 15min);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started).count();
    say(std::string(what) + (loaded ? ": loaded in " : ": NOT loaded after ") + std::to_string(seconds) +
        " s (devices " + std::to_string(doc_.deviceCount()) + "/" + std::to_string(simDevices_) + ", profiles " +
        std::to_string(doc_.profileCount()) + "/" + std::to_string(simProfiles_) + ", status '" +
        frame_.statusText().toStdString() + "')");
    return loaded;
}

// One fault, undone after a short while where it lasts.
void Soak::injectOne()
{
    static const char *const kinds[] = {"drop", "detach", "logoff", "delay", "swallow", "hub-window", "hub-query",
                                        "profile"};
    // One of eight kinds, each equally likely.
    const std::string kind = kinds[between(0, int(std::size(kinds)) - 1)];
    ++faults_[kind];
    // One-shot faults that are not undone; the manager has to log on again by itself.
    if (kind == "drop" || kind == "logoff") {
        say(kind);
        command(kind);
    } else if (kind == "detach") {
        // Detached for 1 to 8 s, then attached again, with logons watched in between.
        const int ms = between(1000, 8000);
        say("detach for " + std::to_string(ms) + " ms");
        command("detach");
        waitAndWatch(std::chrono::milliseconds(ms));
        command("attach");
    } else if (kind == "delay") {
        // Answers are delayed by 0.2 to 6 s for a period of 2 to 10 s, then the delay is reset to
        // 0.
        const int delay = between(200, 6000);
        const int ms = between(2000, 10000);
        say("answers " + std::to_string(delay) + " ms late for " + std::to_string(ms) + " ms");
        command("delay " + std::to_string(delay));
        waitAndWatch(std::chrono::milliseconds(ms));
        command("delay 0");
    } else if (kind == "swallow") {
        const int ms = between(1000, 6000);
        say("answers swallowed for " + std::to_string(ms) + " ms");
        command("swallow on");
        waitAndWatch(std::chrono::milliseconds(ms));
        command("swallow off");
    } else if (kind == "hub-window") {
        const int ms = between(1000, 6000);
        say("hub status window open for " + std::to_string(ms) + " ms");
        // The window runs its own event loop; a timer inside it closes it.
        // The window ignores closing while a refresh waits for its items, so
        // the timer tries again until it is gone, as a user would.
        auto *closer = new QTimer(&frame_);
        // Shared so every run of the lambda sees the time of the first closing attempt.
        const auto firstTry = std::make_shared<std::optional<Clock::time_point>>();
        QObject::connect(closer, &QTimer::timeout, closer, [this, closer, firstTry] {
            if (!*firstTry)
                *firstTry = Clock::now();
            const auto open = frame_.findChildren<upl::shell::CDlgStatus *>();
            // After 30 s the qualified call goes to QDialog::done directly, skipping any override
            // of done or reject in the window, so the run can go on.
            const bool force = Clock::now() - **firstTry > 30s;  // a stuck window must not stop the run
            for (auto *dialog : open) {
                if (force)
                    dialog->QDialog::done(QDialog::Rejected);
                else
                    dialog->reject();
            }
            // While a window is still open, the timer fires again 200 ms later.
            if (!open.isEmpty())
                return;
            closer->stop();
            closer->deleteLater();
            const auto tried = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - **firstTry);
            // Closing that needed more than 15 s of tries is still recorded as a failure of the
            // run.
            if (tried > 15s) {
                windowStuck_ = true;
                say("hub status window closed only after " + std::to_string(tried.count()) + " ms of trying");
            }
        });
        // First try after the chosen time, then every 200 ms.
        QTimer::singleShot(ms, closer, [closer] { closer->start(200); });
        // Queued so the window opens from the event loop inside waitAndWatch; the timer fires
        // within the window's own loop.
        QMetaObject::invokeMethod(&frame_, &upl::shell::CMainFrame::onHubStatus, Qt::QueuedConnection);
        waitAndWatch(std::chrono::milliseconds(ms + 500));
        // Waits up to 60 s until no status window is left before the next fault.
        pumpUntil([&] { return frame_.findChildren<upl::shell::CDlgStatus *>().isEmpty(); }, 60s);
    } else if (kind == "hub-query") {
        auto query = upl::model::HubQueries::instance().ask();
        // Only logged: the query gets 15 s and its outcome is not judged.
        pumpUntil([&] { return query->ended(); }, 15s);
        say("hub status query: " + std::string(query->complete() ? "complete" : "not complete") + ", " +
            std::to_string(query->items().size()) + " item(s)");
    } else {
        // Picks an ID from 1 to the simulator's profile count and reads its current flags first.
        const int id = between(1, int(simProfiles_));
        const std::string before = control_.command("profile " + std::to_string(id));
        const auto flags = field(before, "flags");
        if (!flags) {
            say("profile " + std::to_string(id) + ": " + before);
            return;
        }
        std::string change;
        // Half the time bit 0x4 of the flags is flipped, e.g. 0x00000007 becomes
        // "flags=0x00000003".
        if (between(0, 1) == 0) {
            // Active or deactivated.
            char text[32];
            std::snprintf(text, sizeof text, "flags=0x%08llX", static_cast<unsigned long long>(*flags ^ 0x4));
            change = text;
        } else if (between(0, 3) == 0) {
            change = "window=none";
        } else {
            char text[32];
            // Start and end are drawn independently, so the end can come before the start.
            std::snprintf(text, sizeof text, "window=%02d:%02d-%02d:%02d", between(0, 23), between(0, 59),
                          between(0, 23), between(0, 59));
            change = text;
        }
        say("profile " + std::to_string(id) + " " + change);
        command("profile-set " + std::to_string(id) + " " + change);
    }
}

// For each serial the simulator's answer is compared with the manager's record. A missing record
// on either side, or an answer without "ok ", is one difference.
std::vector<std::string> Soak::compareDevices(const std::vector<quint32> &serials)
{
    std::vector<std::string> wrong;
    for (const quint32 serial : serials) {
        const std::string answer = control_.command("device " + std::to_string(serial));
        upl::model::tdefUnitInfo d;
        const int found = doc_.deviceBySerial(serial, d);
        if (answer.rfind("ok ", 0) != 0 || found != upl::model::lookup_result::Found) {
            wrong.push_back(std::to_string(serial) + ": simulator '" + answer + "', manager lookup " +
                            std::to_string(found));
            continue;
        }
        // The numeric fields come first, then app=, then comment= last, so the comment may hold
        // spaces; app is the text between them.
        const auto appAt = answer.find(" app=");
        const auto commentAt = answer.find(" comment=", appAt == std::string::npos ? 0 : appAt);
        if (appAt == std::string::npos || commentAt == std::string::npos) {
            wrong.push_back(std::to_string(serial) + ": unreadable answer '" + answer + "'");
            continue;
        }
        const std::string numbers = answer.substr(0, appAt);
        // 5 and 9 are the lengths of " app=" and " comment=".
        const QString app = QString::fromStdString(answer.substr(appAt + 5, commentAt - appAt - 5));
        const QString comment = QString::fromStdString(answer.substr(commentAt + 9));
        // The manager keeps some fields signed: compare their bits.
        const std::pair<const char *, long long> fields[] = {
            {"profile", d.profileId},
            {"flags", d.flags},
            {"appver", quint16(d.appVersion)},
            {"target", quint16(d.target)},
            {"system", qint32(d.systemVersion)},
            {"runtime", qint32(d.runtimeVersion)},
            {"monitor", qint32(d.monitorVersion)},
            {"status", quint16(d.status)},
            {"progress", quint8(d.progress)},
            {"hub", quint8(d.hubIndex)},
            {"time", d.statusTime},
        };
        std::string differences;
        for (const auto &[name, mine] : fields) {
            // A field missing from the answer shows as "?" and counts as a difference.
            const auto theirs = field(numbers, name);
            if (!theirs || *theirs != mine)
                differences += std::string(" ") + name + " " + std::to_string(mine) + "/" +
                               (theirs ? std::to_string(*theirs) : std::string("?"));
        }
        if (d.appName != app)
            differences += " app '" + d.appName.toStdString() + "'/'" + app.toStdString() + "'";
        if (d.comment != comment)
            differences += " comment '" + d.comment.toStdString() + "'/'" + comment.toStdString() + "'";
        if (!differences.empty())
            wrong.push_back(std::to_string(serial) + " (manager/simulator):" + differences);
    }
    return wrong;
}

std::vector<std::string> Soak::compareProfiles()
{
    std::vector<std::string> wrong;
    // Compares the counts, then the flags of every profile the manager holds, one control query
    // each.
    const auto profiles = doc_.allProfiles();
    if (profiles.size() != simProfiles_)
        wrong.push_back("profiles: manager " + std::to_string(profiles.size()) + ", simulator " +
                        std::to_string(simProfiles_));
    for (const auto &p : profiles) {
        const std::string answer = control_.command("profile " + std::to_string(p.id));
        const auto flags = field(answer, "flags");
        if (!flags || quint32(*flags) != p.flags)
            wrong.push_back("profile " + std::to_string(p.id) + ": manager flags " + std::to_string(p.flags) +
                            ", simulator '" + answer + "'");
    }
    return wrong;
}

int Soak::run()
{
    // Without both counts there is nothing to judge a load against, so the run fails at once.
    const auto devices = field(command("devices"), "devices");
    const auto profiles = field(command("profiles"), "profiles");
    if (!devices || !profiles) {
        say("FAIL: the simulator does not answer on its control port");
        return 1;
    }
    simDevices_ = std::size_t(*devices);
    simProfiles_ = std::size_t(*profiles);
    say("simulator: " + std::to_string(simDevices_) + " devices, " + std::to_string(simProfiles_) + " profiles");

    if (!waitForFullLoad("first logon")) {
        say("FAIL: the first load did not finish");
        return 1;
    }
    // The memory baseline is taken after the first full load, not at start.
    const long rssFirst = residentKiB();
    const long heapFirst = heapKiB();

    const auto end = Clock::now() + std::chrono::milliseconds(qint64(options_.minutes * 60000));
    while (Clock::now() < end) {
        // Gaps of 2 to 15 s, cut to the time left so the last wait ends at the deadline.
        const auto gap = std::chrono::milliseconds(between(2000, 15000));
        waitAndWatch(std::min(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()), gap));
        if (Clock::now() >= end)
            break;
        injectOne();
    }
    std::string counts;
    for (const auto &[kind, n] : faults_)
        counts += " " + kind + "=" + std::to_string(n);
    say("faults:" + counts);

    // Everything restored; the manager logs on again and reloads.
    for (const char *undo : {"attach", "delay 0", "swallow off"})
        command(undo);
    // A reload that never finishes fails the run, but the comparison still runs and reports.
    bool ok = true;
    const bool reloaded = waitForFullLoad("after the last fault");
    if (!reloaded)
        ok = false;

    // The fleet rests while the manager is compared with it.
    command("churn 0");
    // Every visible serial is shuffled with the seeded generator, so the sample repeats for the
    // same seed. It is cut to --sample entries and sorted for the report.
    std::vector<quint32> all = doc_.visibleSerials(0, qint64(doc_.deviceCount()));
    std::shuffle(all.begin(), all.end(), rng_);
    all.resize(std::min<std::size_t>(all.size(), std::size_t(options_.sample)));
    std::sort(all.begin(), all.end());

    std::vector<std::string> wrong;
    // Up to 20 rounds, waiting 5 s before the first and 3 s before each later one. Each round
    // reads the device count again and starts a fresh list of differences; the first clean round
    // ends the loop.
    for (int attempt = 1; attempt <= 20; ++attempt) {
        waitAndWatch(attempt == 1 ? 5s : 3s);  // the last pushes settle
        const auto count = field(command("devices"), "devices");
        simDevices_ = count ? std::size_t(*count) : 0;
        wrong.clear();
        if (!frame_.connected())
            wrong.push_back("not logged on: '" + frame_.statusText().toStdString() + "'");
        if (doc_.deviceCount() != simDevices_)
            wrong.push_back("devices: manager " + std::to_string(doc_.deviceCount()) + ", simulator " +
                            std::to_string(simDevices_));
        for (auto &w : compareDevices(all))
            wrong.push_back(std::move(w));
        for (auto &w : compareProfiles())
            wrong.push_back(std::move(w));
        if (wrong.empty())
            break;
        say("attempt " + std::to_string(attempt) + ": " + std::to_string(wrong.size()) + " difference(s), first: " +
            wrong.front());
    }
    say(std::string(wrong.empty() ? "PASS" : "FAIL") + " logged on again (" + std::to_string(logons_) +
        " logons in the run), devices " + std::to_string(doc_.deviceCount()) + "/" + std::to_string(simDevices_) +
        ", " + std::to_string(all.size()) + " sampled records field by field, profiles " +
        std::to_string(doc_.profileCount()) + "/" + std::to_string(simProfiles_) + " with their flags");
    // At most the first 20 differences are printed.
    for (std::size_t i = 0; i < wrong.size() && i < 20; ++i)
        say("  " + wrong[i]);
    ok = ok && wrong.empty();

    // In a sanitizer build the resident figure also holds what the sanitizer's
    // allocator keeps mapped for itself after frees (its size-class regions and
    // their shadow are not given back whole), so it creeps up with every reload
    // while the heap in use stays put: there the heap in use, what the manager
    // holds, is judged and the resident figure shown beside it. In a plain
    // build the resident memory is judged.
    const long rssEnd = residentKiB();
    const long heapEnd = heapKiB();
    // Percent change from the first figure; a first figure of 0 or less fails with 100. E.g.
    // 200000 to 215000 KiB is +7.5 % and passes, while 225000 KiB is +12.5 % and fails.
    const auto within = [](long first, long last, double &change) {
        change = first > 0 ? 100.0 * double(last - first) / double(first) : 100.0;
        return first > 0 && std::abs(change) <= 10.0;
    };
    double rssChange = 0, heapChange = 0;
    const bool rssOk = within(rssFirst, rssEnd, rssChange);
    const bool heapOk = heapFirst >= 0 && within(heapFirst, heapEnd, heapChange);
    // With a sanitizer heap figure only the heap is judged and the resident line is marked info;
    // otherwise the resident memory decides.
    const bool memoryOk = heapFirst >= 0 ? heapOk : rssOk;
    char memory[200];
    std::snprintf(memory, sizeof memory,
                  "%s resident memory: %ld MiB after the first full load, %ld MiB at the end (%+.1f %%, limit 10 %%)",
                  heapFirst >= 0 ? "info" : (rssOk ? "PASS" : "FAIL"), rssFirst / 1024, rssEnd / 1024, rssChange);
    say(memory);
    if (heapFirst >= 0) {
        std::snprintf(memory, sizeof memory,
                      "%s heap in use: %ld MiB after the first full load, %ld MiB at the end (%+.1f %%, limit 10 %%)",
                      heapOk ? "PASS" : "FAIL", heapFirst / 1024, heapEnd / 1024, heapChange);
        say(memory);
    }
    ok = ok && memoryOk;
    // A status window that took more than 15 s to close fails the run even when everything else
    // passed.
    if (windowStuck_) {
        say("FAIL the hub status window refused to close for more than 15 s");
        ok = false;
    }
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
    // An offscreen platform unless the caller chose one.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Settings and bookmarks of this run only, never the user's own.
    QStandardPaths::setTestModeEnabled(true);
    // Both settings formats point into a temporary directory that is removed when main returns.
    QTemporaryDir settingsDir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    QApplication application(argc, argv);

    // Exit code 2 marks a usage or setup problem, apart from the 1 of a failed soak.
    const auto options = parseArguments(QCoreApplication::arguments());
    if (!options) {
        std::fprintf(stderr,
                     "usage: soak_manager --port P --control-port C [--minutes M] [--seed S] [--sample N]\n");
        return 2;
    }
    Control control;
    // The control port is opened before the manager starts, so a missing simulator ends the run
    // before any logon.
    if (!control.open(options->controlPort)) {
        std::fprintf(stderr, "no simulator control port on 127.0.0.1:%u\n", unsigned(options->controlPort));
        return 2;
    }

    // The manager logs on with stored values at its first tick (the
    // simulator's defaults, on its port).
    QCoreApplication::setOrganizationName(QString::fromLatin1(upl::shell::kCompany));
    QCoreApplication::setApplicationName(QString::fromLatin1(upl::shell::kAppTitle));
    {
        // Written under the organisation and application names just set, so the manager reads this
        // address and port at its first tick.
        auto settings = upl::shell::openSettings();
        upl::shell::ConnectionSettings login;
        login.address = QStringLiteral("127.0.0.1");
        login.port = options->port;
        login.savePassword = true;
        upl::shell::writeConnectionSettings(*settings, login);
        settings->sync();
    }

    // Lives until after the application is shut down, so every prompt during the run is answered.
    LoggedPrompts prompts;
    QTemporaryDir data;
    int result = 1;
    {
        // Scoped so the application is shut down and destroyed before the final line.
        upl::shell::CUPLManagerApp app(data.path());
        if (!app.initInstance({QStringLiteral("uplManager")}))
            return 1;
        Soak soak(*options, control, app);
        result = soak.run();
        // Ends without a closing question, then shuts the manager down.
        app.setExitWithoutAsking(true);
        app.shutDown();
    }
    say(result == 0 ? "soak passed" : "soak FAILED");
    return result;
}
