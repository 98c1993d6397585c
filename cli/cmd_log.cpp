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

// Prints the log lines from `next` on as the log view shows them; a log that
// was cleared (it holds fewer lines than were printed) is printed from its
// start.
void printLogFrom(CUPLManagerDoc &doc, std::size_t &next, Sink &sink)
{
    const std::size_t count = doc.logCount();
    if (count < next)
        next = 0;
    if (count == next)
        return;
    QStringEncoder utf8(QStringEncoder::Utf8);
    const QStringList texts = doc.logTexts(qint64(next), qint64(count) - 1);
    for (const QString &text : texts) {
        appendUtf8(sink.buffer(), text, utf8);
        sink.buffer().append('\n');
        sink.spill();
    }
    next += std::size_t(texts.size());
    sink.flush();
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
    Sink sink(run.env.out);
    std::size_t next = 0;
    if (follow) {
        // Every line as it comes, until interrupted.
        const bool ok = connection.tickUntil([&](const auto &) {
            printLogFrom(doc, next, sink);
            return gStopFollowing.load() || sink.failed();
        });
        printLogFrom(doc, next, sink);
        if (!ok && !gStopFollowing.load())
            return exit_code::NotConnected;
        return finish(run.env, sink);
    }
    // The log the server pushed at logon, once it stopped growing.
    PushedLoadEnd end(*settle);
    end.start(doc.logCount());
    if (!connection.tickUntil([&](const auto &) { return end.ended(doc.logCount()); }))
        return exit_code::NotConnected;
    uplRegisterLogNotification(nullptr, nullptr, nullptr);
    printLogFrom(doc, next, sink);
    return finish(run.env, sink);
}

}  // namespace upl::cli
