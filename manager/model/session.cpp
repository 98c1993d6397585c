#include "model/session.h"

#include "model/document.h"

#include "uplapi.h"

#include <QByteArray>
#include <QLatin1Char>

#include <algorithm>

namespace upl::model {

namespace {

// The status bar's text of each connection status. Refused (15) names the
// server version that was refused and is filled in below.
struct StatusText {
    int status;
    const char *text;
};
constexpr StatusText kStatusTexts[] = {
    {UPL_STATUS_NOT_CONNECTED, "Not connected"},
    {UPL_STATUS_CONNECTING, "Connecting to Communication Hub..."},
    {UPL_STATUS_HUB_CONNECTED, "Connected to Communication Hub"},
    {UPL_STATUS_LOGGING_ON, "Connecting to UPL..."},
    {UPL_STATUS_LOGGED_ON, "Connected to UPL"},
    {UPL_STATUS_SERVER_NOT_FOUND, "UPL not found!"},
    {UPL_STATUS_SERVER_OCCUPIED, "Wait.. Another client is already connected to UPL."},
    {UPL_STATUS_WRONG_PASSWORD, "Incorrect UPL login password!"},
    {UPL_STATUS_REFUSED, nullptr},
};
// Server versions from this one on are "UPL" servers, older ones "VKS".
constexpr int kFirstUplServerVersion = 300;

}  // namespace

QString connectionStatusText(int status, int serverVersion)
{
    for (const StatusText &row : kStatusTexts) {
        if (row.status != status)
            continue;
        if (row.text)
            return QString::fromLatin1(row.text);
        const QString pattern = serverVersion >= kFirstUplServerVersion
                                    ? QStringLiteral("UPL server %1.%2 is not supported!")
                                    : QStringLiteral("VKS server %1.%2 is not supported!");
        // Integer division and remainder, the remainder shown with two digits.
        return pattern.arg(serverVersion / 100).arg(serverVersion % 100, 2, 10, QLatin1Char('0'));
    }
    return QStringLiteral("Unknown");
}

bool logonFailed(int status)
{
    return status == UPL_STATUS_SERVER_NOT_FOUND || status == UPL_STATUS_SERVER_OCCUPIED ||
           status == UPL_STATUS_WRONG_PASSWORD || status == UPL_STATUS_REFUSED;
}

bool serverAnswers()
{
    const std::shared_ptr<const HubQuery> query = HubQueries::instance().ask();
    return query->state() != HubQuery::State::Failed;
}

int connectWith(const ConnectionSettings &values)
{
    const QByteArray address = utf8Limited(values.address);
    const QByteArray key = utf8Limited(values.key);
    QByteArray password = utf8Limited(values.password);
    uplDisconnect();
    const int result = uplConnect(address.constData(), quint16(values.port), key.constData(), password.constData());
    password.fill('\0');  // the library keeps its own copy
    return result;
}

// --- LogonSession ------------------------------------------------------------

LogonSession::LogonSession(CUPLManagerDoc &doc) : doc_(doc) {}

LogonSession::~LogonSession()
{
    HubQueries::instance().giveUp(hubQuery_);
}

bool LogonSession::loggedOn() const
{
    return lastStatus_ == UPL_STATUS_LOGGED_ON;
}

QString LogonSession::statusText() const
{
    return connectionStatusText(lastStatus_, lastStatus_ == UPL_STATUS_REFUSED ? serverVersion_ : 0);
}

LogonSession::Step LogonSession::tick()
{
    Step step;
    const int status = uplGetStatus();
    pollHubNames();
    if (status == lastStatus_) {
        if (profilesLoading_ && !hubQuery_ && doc_.profileCount() >= std::size_t(std::max(0, expectedProfiles_))) {
            profilesLoading_ = false;
            if (devicesWanted_) {
                uplUnitLoad();
                devicesRequested_ = true;
                step.devicesRequested = true;
            }
        }
        return step;
    }
    step.statusChanged = true;
    serverVersion_ = uplGetServerVersion();
    const int previous = lastStatus_;
    lastStatus_ = status;
    if (status == UPL_STATUS_LOGGED_ON) {
        step.loggedOn = true;
        startLoading();
    }
    if (previous == UPL_STATUS_LOGGED_ON) {
        // The logon ended: whatever was loaded is stale now, and no hub item
        // of it can come any more.
        step.loggedOff = true;
        profilesLoading_ = false;
        devicesRequested_ = false;
        HubQueries::instance().logonEnded();
        hubQuery_.reset();
        doc_.clearAll();
    }
    return step;
}

void LogonSession::startLoading()
{
    expectedProfiles_ = uplProfileGetCount();
    profilesLoading_ = true;
    devicesRequested_ = false;
    uplProfileLoad();
    uplLogLoad();
    // The hub names arrive on the library's receiver thread; the ticks
    // collect them, so the owner never waits for them. The request is the
    // program's one hub-status request, shared with the hub status window.
    hubQuery_ = HubQueries::instance().ask();
    pollHubNames();
}

void LogonSession::pollHubNames()
{
    if (!hubQuery_)
        return;
    switch (hubQuery_->state()) {
    case HubQuery::State::Running: return;  // still coming (given up after a while)
    case HubQuery::State::Complete: {
        QStringList names;
        for (const HubQuery::Item &item : hubQuery_->items())
            names.push_back(item.name);
        doc_.addHubNames(names);
        break;
    }
    case HubQuery::State::Failed:
    case HubQuery::State::GivenUp: break;  // the hub names stay empty for this logon
    }
    hubQuery_.reset();
}

// --- DeviceLoadEnd -----------------------------------------------------------

DeviceLoadEnd::DeviceLoadEnd(std::chrono::milliseconds floor, int factor) : floor_(floor), factor_(std::max(1, factor))
{
}

void DeviceLoadEnd::start(std::size_t count, Clock::time_point now)
{
    highest_ = count;
    lastGrowth_ = now;
    longestPause_ = {};
    grown_ = false;
}

std::chrono::nanoseconds DeviceLoadEnd::quietNeeded() const
{
    return std::max<std::chrono::nanoseconds>(floor_, longestPause_ * factor_);
}

bool DeviceLoadEnd::ended(std::size_t count, Clock::time_point now)
{
    if (count > highest_) {
        // Only pauses between devices tell how fast this load goes; the
        // first wait also holds the server's start.
        if (grown_)
            longestPause_ = std::max(longestPause_, now - lastGrowth_);
        grown_ = true;
        highest_ = count;
        lastGrowth_ = now;
        return false;
    }
    return now - lastGrowth_ >= quietNeeded();
}

}  // namespace upl::model
