/*
 * Keeps a count of running managers in a POSIX named semaphore. The constructor either creates it
 * or posts to one that already exists. The destructor takes one back with a short timed wait and
 * then closes it.
 */
#include "shell/instance_semaphore.h"

#include <QByteArray>

#include <cerrno>
#include <ctime>
#include <fcntl.h>

namespace upl::shell {

namespace {
constexpr unsigned kFirstCount = 1;
}  // namespace

QByteArray instanceSemaphoreName(const char *text)
{
    QByteArray name = QByteArray("/") + text;
    name.replace(' ', '_');
    return name;
}

InstanceSemaphore::InstanceSemaphore(const char *text)
{
    const QByteArray name = instanceSemaphoreName(text);
    // O_EXCL makes creation fail with EEXIST when another manager made it first. Any other error
    // leaves semaphore_ at SEM_FAILED.
    semaphore_ = sem_open(name.constData(), O_CREAT | O_EXCL, 0600, kFirstCount);
    if (semaphore_ != SEM_FAILED || errno != EEXIST)
        return;
    // Another manager made it: count this one in.
    semaphore_ = sem_open(name.constData(), 0);
    if (semaphore_ != SEM_FAILED)
        sem_post(semaphore_);
}

InstanceSemaphore::~InstanceSemaphore()
{
    if (semaphore_ == SEM_FAILED)
        return;
    timespec limit{};
    clock_gettime(CLOCK_REALTIME, &limit);
    limit.tv_nsec += 10'000'000;
    // The deadline is absolute and 10 ms ahead. For example, 995000000 ns plus 10000000 carries
    // over to one more second and 5000000 ns.
    if (limit.tv_nsec >= 1'000'000'000) {
        limit.tv_sec += 1;
        limit.tv_nsec -= 1'000'000'000;
    }
    // Retries only when a signal interrupts the wait. On a timeout the count is left as it was.
    while (sem_timedwait(semaphore_, &limit) != 0 && errno == EINTR) {
    }
    sem_close(semaphore_);
}

int InstanceSemaphore::count() const
{
    int value = -1;
    if (semaphore_ == SEM_FAILED || sem_getvalue(semaphore_, &value) != 0)
        return -1;
    return value;
}

}  // namespace upl::shell
