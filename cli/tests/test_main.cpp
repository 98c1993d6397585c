#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>
#include <ctime>

int main(int argc, char **argv)
{
    // Status texts with times are compared in a fixed zone.
    setenv("TZ", "Europe/Vienna", 1);
    tzset();
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
