// The update tests run offscreen; the proxies of the machine are not used
// for the loopback servers.
#include "signing.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ftp_proxy", "FTP_PROXY", "ALL_PROXY", "all_proxy"})
        qunsetenv(name);
    QApplication app(argc, argv);
    // Manifests are signed with the tests' key.
    pm::test::TrustTestUpdateKey();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
