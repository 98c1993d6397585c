#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>
#include <ctime>

int main(int argc, char **argv)
{
    // Local-time texts are checked against a fixed zone with summer time.
    setenv("TZ", "Europe/Vienna", 1);
    tzset();
    // Window messages are posted events: they need an application object.
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
