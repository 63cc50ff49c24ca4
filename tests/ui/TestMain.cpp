// The window tests' main: one application object on the offscreen platform for every test.

#include "ui/TpzApplication.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    ::testing::InitGoogleTest(&argc, argv);
    TpzApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
