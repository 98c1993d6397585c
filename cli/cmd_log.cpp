#include "cli/commands.h"

#include "uplapi.h"

#include <QStringEncoder>

#include <atomic>
#include <csignal>

namespace upl::cli {

namespace {

using model::CUPLManagerDoc;

const QCommandLineOption kFollow({QStringLiteral("follow")},
                                 QStringLiteral("Keep printing new lines until interrupted (SIGINT or SIGTERM)."));

// --- the log -----------------------------------------------------------------

// Set by SIGINT and SIGTERM while `log --follow` runs. The handler may run
// on any of the process's threads, so the flag is a lock-free atomic (which
// a handler may write) rather than a plain sig_atomic_t.
std::atomic<bool> gStopFollowing{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void stopFollowing(int)
{
    gStopFollowing.store(true);
}

}  // namespace

void stopFollowingLog()
{
    gStopFollowing.store(true);
}

namespace {

// SIGINT and SIGTERM end the follow instead of the process while it lives.
class FollowSignals {
public:
    FollowSignals()
    {
        gStopFollowing.store(false);
        struct sigaction action {};
        action.sa_handler = stopFollowing;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &oldInt_);
        sigaction(SIGTERM, &action, &oldTerm_);
    }
    ~FollowSignals()
    {
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
    }
    FollowSignals(const FollowSignals &) = delete;
    FollowSignals &operator=(const FollowSignals &) = delete;

private:
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
};

// Prints the log lines numbered `next` on (see CUPLManagerDoc::logAdded)
// as the log view shows them; remembers the last one printed.
void printLogFrom(CUPLManagerDoc &doc, quint64 &next, QString &lastPrinted, Sink &sink)
{
    const QStringList texts = doc.logTextsFrom(next, next);
    if (texts.isEmpty())
        return;
    QStringEncoder utf8(QStringEncoder::Utf8);
    for (const QString &text : texts) {
        appendUtf8(sink.buffer(), text, utf8);
        sink.buffer().append('\n');
        sink.spill();
    }
    lastPrinted = texts.last();
    sink.flush();
}

// After a new logon the server sends its whole log again: the number of
// the line after the last one printed before, found from the end by its
// text (time and text), or the reloaded log's first line when it is not in
// it (the server's log was cleared or trimmed meanwhile).
quint64 resumeAfter(CUPLManagerDoc &doc, const QString &lastPrinted, bool &found)
{
    quint64 end = 0;
    const QStringList texts = doc.logTextsFrom(0, end);
    const quint64 first = end - quint64(texts.size());
    found = false;
    if (lastPrinted.isEmpty()) {
        found = true;
        return first;
    }
    for (qsizetype i = texts.size() - 1; i >= 0; --i) {
        if (texts[i] == lastPrinted) {
            found = true;
            return first + quint64(i) + 1;
        }
    }
    return first;
}

// `log --follow`: every line as it comes until SIGINT or SIGTERM. When the
// link drops the library logs on again by itself, and following goes on
// once the reloaded log has settled, without repeating what was printed.
// Only a refusal of the logon (a final status) ends it with exit 2.
int followLog(const Run &run, Connection &connection, std::chrono::milliseconds settle)
{
    CUPLManagerDoc &doc = connection.doc();
    model::LogonSession &session = connection.session();
    Sink sink(run.env.out);
    quint64 next = 0;
    QString lastPrinted;
    bool lost = false;
    std::optional<PushedLoadEnd> reload;
    printLogFrom(doc, next, lastPrinted, sink);
    while (!gStopFollowing.load() && !sink.failed()) {
        session.tick();
        if (!session.loggedOn()) {
            if (!lost) {
                lost = true;
                reload.reset();
                printLine(run.env.err, QStringLiteral("uplctl: connection lost: %1; logging on again")
                                           .arg(session.statusText()));
            }
            const int status = session.status();
            if (status == UPL_STATUS_WRONG_PASSWORD || status == UPL_STATUS_REFUSED) {
                printLine(run.env.err, QStringLiteral("uplctl: ") + session.statusText());
                return exit_code::NotConnected;
            }
        } else if (lost) {
            lost = false;
            printLine(run.env.err, QStringLiteral("uplctl: logged on again"));
            reload.emplace(settle);
            reload->start(doc.logCount());
        } else if (reload) {
            if (reload->ended(doc.logCount())) {
                reload.reset();
                bool found = false;
                next = resumeAfter(doc, lastPrinted, found);
                if (!found)
                    printLine(run.env.err, QStringLiteral("uplctl: the last line printed is no longer in the "
                                                          "server's log; following from its oldest line"));
                printLogFrom(doc, next, lastPrinted, sink);
            }
        } else {
            printLogFrom(doc, next, lastPrinted, sink);
        }
        std::this_thread::sleep_for(kTick);
    }
    if (session.loggedOn() && !reload)
        printLogFrom(doc, next, lastPrinted, sink);
    return finish(run.env, sink);
}

}  // namespace

void addLogOptions(QCommandLineParser &parser)
{
    parser.addOptions({kSettle, kFollow});
}

int runLog(const Run &run)
{
    if (const auto code = refuseArguments(run))
        return *code;
    if (run.parser.isSet(kFormat))
        return refuse(run.env, QStringLiteral("the log prints its lines as text; it has no --format"));
    int code = exit_code::Done;
    const auto settle = settleTime(run, code);
    if (!settle)
        return code;
    const bool follow = run.parser.isSet(kFollow);
    std::optional<FollowSignals> stopSignals;
    if (follow)
        stopSignals.emplace();
    const auto opened = logOn(run, false, code);
    if (!opened)
        return code;
    Connection &connection = *opened;
    CUPLManagerDoc &doc = connection.doc();
    if (follow)
        return followLog(run, connection, *settle);
    // The log the server pushed at logon, once it stopped growing.
    PushedLoadEnd end(*settle);
    end.start(doc.logCount());
    if (!connection.tickUntil([&](const auto &) { return end.ended(doc.logCount()); }))
        return exit_code::NotConnected;
    uplRegisterLogNotification(nullptr, nullptr, nullptr);
    Sink sink(run.env.out);
    quint64 next = 0;
    QString lastPrinted;
    printLogFrom(doc, next, lastPrinted, sink);
    return finish(run.env, sink);
}

}  // namespace upl::cli
