#include "shell/hub_query.h"

#include "uplapi.h"

#include <algorithm>
#include <list>

namespace upl::shell {
namespace {

std::mutex poolMutex;
std::list<std::shared_ptr<HubQuery>> &pool()
{
    static std::list<std::shared_ptr<HubQuery>> requests;
    return requests;
}

}  // namespace

std::shared_ptr<HubQuery> HubQuery::start()
{
    auto query = std::make_shared<HubQuery>();
    {
        std::lock_guard lock(poolMutex);
        pool().push_back(query);
        // Owners hold their running requests themselves; what is dropped
        // here is only kept for items that can no longer come.
        while (pool().size() > kKeptRequests)
            pool().pop_front();
    }
    query->expected_ = uplGetServerStatus(query.get(), &HubQuery::itemCallback);
    if (query->failed() || query->complete())
        finish(query);
    return query;
}

void HubQuery::finish(const std::shared_ptr<HubQuery> &query)
{
    if (!query || !(query->failed() || query->complete()))
        return;  // items may still come: it stays in the pool
    std::lock_guard lock(poolMutex);
    pool().remove(query);
}

std::size_t HubQuery::kept()
{
    std::lock_guard lock(poolMutex);
    return pool().size();
}

bool HubQuery::complete() const
{
    std::lock_guard lock(mutex_);
    return expected_ >= 0 && std::ssize(items_) >= expected_;
}

std::vector<HubQuery::Item> HubQuery::items() const
{
    std::lock_guard lock(mutex_);
    return items_;
}

void HubQuery::itemCallback(void *context, const char *name, unsigned int value)
{
    auto *query = static_cast<HubQuery *>(context);
    if (!query)
        return;
    std::lock_guard lock(query->mutex_);
    query->items_.push_back({QString::fromUtf8(name ? name : ""), value != 0});
}

}  // namespace upl::shell
