// Window tests need an application object; they run offscreen.
#include "app/application.h"
#include "app/startup.h"
#include "update/signing.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The program's own application object, with its guard of the event loop.
    pm::TApplication app(argc, argv);
    pm::SetUpApplication(app);
    // Update manifests are signed with the tests' key.
    pm::test::TrustTestUpdateKey();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
