#include "model/hub_query.h"

#include "uplapi.h"

namespace upl::model {

namespace {

// More items than a hub-status message can announce: whatever comes beyond
// is no answer to the request.
constexpr std::size_t kMaxItems = 255;

}  // namespace

// --- HubQuery ----------------------------------------------------------------

HubQuery::State HubQuery::state() const
{
    std::lock_guard lock(HubQueries::mutex());
    return HubQueries::stateLocked(*this);
}

std::vector<HubQuery::Item> HubQuery::items() const
{
    std::lock_guard lock(HubQueries::mutex());
    if (HubQueries::stateLocked(*this) != State::Complete)
        return {};
    return items_;
}

// --- HubQueries --------------------------------------------------------------

std::mutex &HubQueries::mutex()
{
    // Never destroyed: the library's receiver thread may deliver an item
    // while the program ends.
    static auto *lock = new std::mutex;
    return *lock;
}

HubQueries &HubQueries::instance()
{
    // Never destroyed, for the same reason: it is the library's context.
    static auto *queries = new HubQueries;
    return *queries;
}

HubQuery::State HubQueries::stateLocked(const HubQuery &query)
{
    // Once ended, a request stays as it ended: items that come afterwards
    // change nothing.
    const HubQuery &q = query;
    if (q.final_ != HubQuery::State::Running)
        return q.final_;
    if (q.answered_ && q.expected_ < 0)
        q.final_ = HubQuery::State::Failed;
    else if (q.answered_ && q.items_.size() == std::size_t(q.expected_) &&
             (q.items_.empty() || HubQuery::Clock::now() - q.lastItem_ >= kQuietAfterLastItem))
        q.final_ = HubQuery::State::Complete;  // exactly as many as announced, and no more came
    else if (HubQuery::Clock::now() - q.started_ >= kTimeLimit)
        q.final_ = HubQuery::State::GivenUp;
    return q.final_;
}

std::shared_ptr<const HubQuery> HubQueries::ask()
{
    std::shared_ptr<HubQuery> query;
    {
        std::lock_guard lock(mutex());
        if (current_ && stateLocked(*current_) == HubQuery::State::Running)
            return current_;
        query = std::make_shared<HubQuery>();
        query->started_ = HubQuery::Clock::now();
        // From now on the items go to the new request.
        current_ = query;
    }
    // Blocks until the server answered; the items may come meanwhile.
    const int expected = uplGetServerStatus(this, &HubQueries::itemCallback);
    std::lock_guard lock(mutex());
    query->expected_ = expected;
    query->answered_ = true;
    return query;
}

void HubQueries::giveUp(const std::shared_ptr<const HubQuery> &query)
{
    if (!query)
        return;
    std::lock_guard lock(mutex());
    if (stateLocked(*query) == HubQuery::State::Running)
        query->final_ = HubQuery::State::GivenUp;
}

void HubQueries::logonEnded()
{
    std::lock_guard lock(mutex());
    if (current_ && stateLocked(*current_) == HubQuery::State::Running)
        current_->final_ = HubQuery::State::GivenUp;
}

void HubQueries::itemCallback(void *context, const char *name, unsigned int value)
{
    auto *queries = static_cast<HubQueries *>(context);
    if (!queries)
        return;
    QString text = QString::fromUtf8(name ? name : "");
    std::lock_guard lock(mutex());
    HubQuery *query = queries->current_.get();
    // An item for a request that ended (or of no request) is dropped.
    if (!query || query->final_ != HubQuery::State::Running || query->items_.size() >= kMaxItems)
        return;
    query->items_.push_back({std::move(text), value != 0});
    query->lastItem_ = HubQuery::Clock::now();
}

}  // namespace upl::model
