#pragma once

#include <QString>

#include <semaphore.h>

namespace upl::shell {

// The name all running managers share: "TARVO Deployment Server Manager 3.00".
inline constexpr char kInstanceSemaphoreText[] = "TARVO Deployment Server Manager 3.00";

// The system name for a text: a leading '/', spaces as '_'.
QByteArray instanceSemaphoreName(const char *text);

// Counts running instances in a named semaphore: one up for the life of the
// object. The first instance creates it with the count 1; each later one
// adds one; leaving takes one back, waiting at most 10 ms. The program
// itself never reads the count; it is there for anyone who wants to know
// whether managers are running. Failures leave the program running without
// counting.
class InstanceSemaphore {
public:
    explicit InstanceSemaphore(const char *text = kInstanceSemaphoreText);
    ~InstanceSemaphore();
    InstanceSemaphore(const InstanceSemaphore &) = delete;
    InstanceSemaphore &operator=(const InstanceSemaphore &) = delete;

    bool open() const { return semaphore_ != SEM_FAILED; }
    // The current count, or -1 when not open.
    int count() const;

private:
    sem_t *semaphore_ = SEM_FAILED;
};

}  // namespace upl::shell
