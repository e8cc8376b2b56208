#include <gtest/gtest.h>

#include <QCoreApplication>

// GoogleTest entry with a Qt application object, so tests can run an event loop.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
