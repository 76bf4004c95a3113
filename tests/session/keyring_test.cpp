// The organizations' passwords in a real GNOME keyring over the Secret
// Service. Run by with-keyring.sh, which starts a D-Bus session and an
// unlocked keyring of their own; without them every test here fails.

#include "base/passwordvault.h"
#include "base/utils.h"
#include "data/datamodule.h"
#include "data/dataset.h"
#include "session/serversession.h"
#include "session/storedpassword.h"
#include "support/testdatabase.h"
#include "support/waitfor.h"
#include "testserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace pm {
namespace {

QCoreApplication* App()
{
    static int argc = 1;
    static char name[] = "SessionKeyringTests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? QCoreApplication::instance()
                                                                 : new QCoreApplication(argc, argv);
    return app;
}

// The keyring of the test's session, once it answers; the reason otherwise.
TKeychainVault& Keyring()
{
    // The vault is static, so every test and every WaitFor poll share one vault object.
    static TKeychainVault vault(QStringLiteral("Pellmark organization passwords (tests)"), 20000);
    return vault;
}

class DesktopKeyring : public ::testing::Test {
public:
    void SetUp() override
    {
        App();
        // ASSERT in SetUp stops the test before its body runs.
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            << "no D-Bus session: run through ctest, which starts with-keyring.sh";
        // The daemon registers its name a moment after it has started.
        ASSERT_TRUE(WaitFor([] { return Keyring().Available(); }))
            << "the GNOME keyring did not appear on the test's session bus (org.freedesktop.secrets)";
        // The vault is installed for code under test that reads the desk password vault. TearDown
        // removes it so no test leaves it set.
        SetDeskPasswordVault(&Keyring());
    }
    void TearDown() override { SetDeskPasswordVault(nullptr); }

    static bool Gone(const QString& key)
    {
        // Removal may not be visible at once, so NotFound is polled with a limit of 5000.
        return WaitFor([&key] { return Keyring().Read(key).result == TVaultResult::NotFound; }, 5000);
    }
};

TEST_F(DesktopKeyring, KeepsGivesBackAndForgets)
{
    TKeychainVault& keyring = Keyring();
    const TVaultAnswer missing = keyring.Read("no such key");
    EXPECT_EQ(missing.result, TVaultResult::NotFound) << missing.error.toStdString();
    // Both secrets are written under the same key, so the second replaces the first. The second
    // includes a newline, non-ASCII text and a trailing space, all of which must be read back
    // unchanged.
    for (const QString& secret : {QStringLiteral("s3cret"), QStringLiteral("ab12c3\nmit Ümlaut & spaces ")}) {
        const TVaultAnswer written = keyring.Write("0012345", secret);
        ASSERT_EQ(written.result, TVaultResult::Done) << written.error.toStdString();
        const TVaultAnswer read = keyring.Read("0012345");
        ASSERT_EQ(read.result, TVaultResult::Done) << read.error.toStdString();
        EXPECT_EQ(read.secret, secret);
    }
    keyring.Remove("0012345");
    EXPECT_TRUE(Gone("0012345"));
}

TEST_F(DesktopKeyring, TheSessionTakesTheStoredPasswordFromItAndClearsItWhenRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SetExePathForTesting(dir.filePath("Pellmark"));
    QString error;
    ASSERT_TRUE(test::CreateDatabase(dir.filePath("Pellmark.db"), error)) << error.toStdString();
    TData data;
    // The organization's password is stored scrambled in the database, as the session would find
    // it before any keyring entry exists.
    data.ADOConnection.ExecRaw("INSERT INTO Organizations (FileNumber, FullName, RASPassword) VALUES "
                               "('0012345', 'Alpha Bingo Club', '" + ScrambleText("secret") + "')");
    data.OrgQuery.Open();

    TTestServerConfig config;
    config.outputFolder = dir.filePath("received");
    TTestOrganization org;
    org.fileNumber = "0012345";
    org.password = "secret";
    org.orgData = QJsonObject{{"FullName", "Alpha Bingo Club"}};
    config.organizations.push_back(org);
    TDorTestServer server(config);
    ASSERT_TRUE(server.Listen(0, error)) << error.toStdString();
    TServerSession session(data);
    const quint16 port = server.Port();
    // The session is pointed at the in-process test server, and asked counts how often it prompts
    // for a password.
    session.ServerHost = [] { return QStringLiteral("127.0.0.1"); };
    session.ServerPort = [port] { return int(port); };
    int asked = 0;
    session.AskPassword = [&asked] {
        ++asked;
        return std::optional<QString>("secret");
    };
    auto stored = [&data] {
        TDataSet q(data.ADOConnection, "stored");
        q.SetSQL("SELECT RASPassword FROM Organizations");
        q.Open();
        return q.Field(0).AsString();
    };
    auto run = [&session] {
        session.CheckVouchers();
        // CheckVouchers starts the session, and run reports whether it became inactive within
        // WaitFor's limit.
        return WaitFor([&session] { return !session.SessionActive(); });
    };

    // The scrambled password logs in and moves into the keyring.
    ASSERT_TRUE(run());
    EXPECT_EQ(session.LastEnd(), TSessionEnd::Normal) << session.Log().join('\n').toStdString();
    EXPECT_EQ(asked, 0);
    const QString mark = stored();
    ASSERT_TRUE(IsKeyringMark(mark)) << mark.toStdString();
    TVaultAnswer kept = Keyring().Read("0012345");
    ASSERT_EQ(kept.result, TVaultResult::Done) << kept.error.toStdString();
    // The keyring entry holds the mark's text after its first nine characters, a newline, then the
    // password. For a mark whose tail is "abc", the entry would be "abc\nsecret".
    EXPECT_EQ(kept.secret, mark.mid(9) + "\nsecret");
    // The next check takes it from there without asking.
    ASSERT_TRUE(run());
    EXPECT_EQ(session.LastEnd(), TSessionEnd::Normal);
    EXPECT_EQ(asked, 0);

    // The keyring's password, refused, is cleared there and in the database.
    ASSERT_EQ(Keyring().Write("0012345", mark.mid(9) + "\nstale").result, TVaultResult::Done);
    ASSERT_TRUE(run());
    EXPECT_EQ(session.LastEnd(), TSessionEnd::LoginRefused);
    EXPECT_EQ(stored(), "");
    // After the refusal, both the database field and the keyring entry are cleared.
    EXPECT_TRUE(Gone("0012345"));
    // And the next check asks, keeping what was typed in the keyring.
    ASSERT_TRUE(run());
    EXPECT_EQ(session.LastEnd(), TSessionEnd::Normal);
    // With nothing stored, the session prompts once. The typed password is kept in the keyring
    // under a new mark.
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(IsKeyringMark(stored()));
    kept = Keyring().Read("0012345");
    EXPECT_EQ(kept.secret, stored().mid(9) + "\nsecret");
    // The key is removed at the end so the next test starts from an empty keyring.
    Keyring().Remove("0012345");
    EXPECT_TRUE(Gone("0012345"));
}

} // namespace
} // namespace pm
