// The named semaphore that counts running managers.
#include "shell/instance_semaphore.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <semaphore.h>
#include <unistd.h>

namespace upl::shell {
namespace {

TEST(InstanceSemaphore, NameFromTheText)
{
    EXPECT_EQ(instanceSemaphoreName(kInstanceSemaphoreText), "/TARVO_Deployment_Server_Manager_3.00");
}

TEST(InstanceSemaphore, CountsInstancesUpAndDown)
{
    // A name of this test run, so that running managers do not interfere.
    const std::string text = "upl shell test " + std::to_string(getpid());
    sem_unlink(instanceSemaphoreName(text.c_str()).constData());
    {
        std::optional<InstanceSemaphore> first(std::in_place, text.c_str());
        ASSERT_TRUE(first->open());
        EXPECT_EQ(first->count(), 1);
        {
            InstanceSemaphore second(text.c_str());
            EXPECT_EQ(second.count(), 2);
        }
        EXPECT_EQ(first->count(), 1);
        InstanceSemaphore third(text.c_str());
        first.reset();
        EXPECT_EQ(third.count(), 1);
    }
    // The last one left: the count is back to none.
    InstanceSemaphore probe(text.c_str());
    EXPECT_EQ(probe.count(), 1);
    sem_unlink(instanceSemaphoreName(text.c_str()).constData());
}

}  // namespace
}  // namespace upl::shell
