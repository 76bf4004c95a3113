// Where an organization's password is kept: the desk's keyring with a mark in
// the database, or the database alone when the desk has no keyring.

#include "base/utils.h"
#include "data/datamodule.h"
#include "data/dataset.h"
#include "session/serversession.h"
#include "session/storedpassword.h"
#include "support/fakevault.h"
#include "support/testdatabase.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

namespace pm {
namespace {

// This is the file number of the only organization the fixture inserts, and the key of its keyring
// entry.
const QString kFile = QStringLiteral("0012345");
// The nine characters "(keyring)" are followed by a six-character version; an entry belongs to
// this mark when its first line equals that version (mid(9) below).
const QString kMarkV1 = QStringLiteral("(keyring)00abc1");

// Each test gets its own temporary folder, a database holding one organization, and OrgQuery
// opened on it. The fake vault decides whether a keyring exists and whether reads or writes fail.
class StoredPasswords : public ::testing::Test {
public:
    QTemporaryDir dir;
    std::unique_ptr<TData> data;
    test::TFakePasswordVault vault;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The program's own path is pointed into the temporary folder for the test.
        SetExePathForTesting(dir.filePath("Pellmark"));
        QString error;
        ASSERT_TRUE(test::CreateDatabase(dir.filePath("Pellmark.db"), error)) << error.toStdString();
        data = std::make_unique<TData>();
        // The row is inserted through raw SQL before OrgQuery opens, so the dataset finds it on
        // opening.
        data->ADOConnection.ExecRaw("INSERT INTO Organizations (FileNumber, FullName) VALUES ('0012345', 'Alpha')");
        data->OrgQuery.Open();
    }
    // Writes RASPassword through the dataset's edit and post, as the program does.
    void SetStored(const QString& value)
    {
        TDataSet& org = data->OrgQuery;
        org.Edit();
        org.FieldByName("RASPassword").SetAsString(value);
        org.Post();
    }
    // What the file holds, read afresh (not the dataset's buffer).
    QString StoredInFile()
    {
        // A separate probe dataset reads the file, so a value that was changed in the buffer but
        // not posted cannot pass.
        TDataSet q(data->ADOConnection, "probe");
        q.SetSQL("SELECT RASPassword FROM Organizations WHERE FileNumber = '0012345'");
        q.Open();
        return q.Field(0).AsString();
    }
};

// A scrambled value is unscrambled whether or not a keyring exists. A mark yields a password only
// from a keyring entry whose first line is the mark's version, and everything after that first
// line break is the password. Any mismatch, missing entry, missing keyring or failed read yields
// an empty password. Place is still Keyring, since the database holds a mark. `problem` is set
// only when the keyring read fails.
TEST_F(StoredPasswords, ADeskReadsThePasswordItKeepsAndNoOther)
{
    struct Case {
        const char* name;
        QString stored;          // RASPassword
        bool keyring;            // the desk has a keyring
        const char* entry;       // the keyring's entry for the file number (nullptr: none)
        bool readFails;
        QString expected;
        TPasswordPlace place;
    };
    const Case cases[] = {
        {"nothing stored", "", true, nullptr, false, "", TPasswordPlace::None},
        {"scrambled, no keyring", ScrambleText("secret"), false, nullptr, false, "secret", TPasswordPlace::Database},
        {"scrambled, with a keyring", ScrambleText("secret"), true, nullptr, false, "secret", TPasswordPlace::Database},
        {"mark of the keyring's version", kMarkV1, true, "00abc1\nsecret", false, "secret", TPasswordPlace::Keyring},
        {"a password with a line break", kMarkV1, true, "00abc1\nse\ncret", false, "se\ncret", TPasswordPlace::Keyring},
        {"mark of a newer version", kMarkV1, true, "ffff00\nold", false, "", TPasswordPlace::Keyring},
        {"mark, this desk's keyring has none", kMarkV1, true, nullptr, false, "", TPasswordPlace::Keyring},
        {"mark, this desk has no keyring", kMarkV1, false, "00abc1\nsecret", false, "", TPasswordPlace::Keyring},
        {"mark, an entry without a version", kMarkV1, true, "secret", false, "", TPasswordPlace::Keyring},
        {"mark, the keyring fails", kMarkV1, true, "00abc1\nsecret", true, "", TPasswordPlace::Keyring},
    };
    // Entries are cleared on each pass, so one case's keyring state never leaks into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetStored(c.stored);
        vault.available = c.keyring;
        vault.failReads = c.readFails;
        vault.entries.clear();
        if (c.entry)
            vault.entries[kFile] = QString::fromUtf8(c.entry);
        const TStoredPassword read = ReadStoredPassword(data->OrgQuery, vault);
        EXPECT_EQ(read.password, c.expected);
        EXPECT_EQ(read.place, c.place);
        EXPECT_EQ(read.problem.isEmpty(), !c.readFails);
    }
}

// Keyring storage needs both a keyring and an accepted write; otherwise a new password falls back
// to its scrambled form in the database. ThisDesk over an existing mark keeps that mark and only
// adds this desk's entry. Without a working keyring it changes nothing and returns None, so no
// desk replaces another desk's mark with a scrambled copy.
TEST_F(StoredPasswords, StoringPutsThePasswordInTheKeyringAndOnlyAMarkInTheDatabase)
{
    enum class After { Unchanged, Scrambled, SameMark, NewMark };
    struct Case {
        const char* name;
        QString stored;
        bool keyring;
        bool refuses;
        TPasswordChange change;
        TPasswordPlace place;
        After after;
    };
    using C = TPasswordChange;
    using P = TPasswordPlace;
    const Case cases[] = {
        {"new password, keyring", "", true, false, C::NewPassword, P::Keyring, After::NewMark},
        {"new password, no keyring", "", false, false, C::NewPassword, P::Database, After::Scrambled},
        {"new password, the keyring refuses", "", true, true, C::NewPassword, P::Database, After::Scrambled},
        {"new password over a mark", kMarkV1, true, false, C::NewPassword, P::Keyring, After::NewMark},
        {"new password over a mark, no keyring", kMarkV1, false, false, C::NewPassword, P::Database, After::Scrambled},
        {"new password over a scrambled one", ScrambleText("old"), true, false, C::NewPassword, P::Keyring, After::NewMark},
        {"asked, nothing stored, keyring", "", true, false, C::ThisDesk, P::Keyring, After::NewMark},
        {"asked, nothing stored, no keyring", "", false, false, C::ThisDesk, P::Database, After::Scrambled},
        {"asked over another desk's mark", kMarkV1, true, false, C::ThisDesk, P::Keyring, After::SameMark},
        {"asked over a mark, no keyring", kMarkV1, false, false, C::ThisDesk, P::None, After::Unchanged},
        {"asked over a mark, the keyring refuses", kMarkV1, true, true, C::ThisDesk, P::None, After::Unchanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetStored(c.stored);
        vault.available = c.keyring;
        vault.refuseWrites = c.refuses;
        vault.entries.clear();
        QString problem;
        // `problem` is filled exactly when the keyring refused the write, even when the password
        // then went to the database.
        EXPECT_EQ(StorePassword(data->OrgQuery, "n3w pw", c.change, vault, &problem), c.place);
        EXPECT_EQ(problem.isEmpty(), !c.refuses);
        const QString now = StoredInFile();
        // The dataset's buffer must equal the file, so StorePassword has posted what it wrote.
        EXPECT_EQ(data->OrgQuery.FieldByName("RASPassword").AsString(), now);
        switch (c.after) {
        case After::Unchanged: EXPECT_EQ(now, c.stored); break;
        case After::Scrambled: EXPECT_EQ(now, ScrambleText("n3w pw")); break;
        case After::SameMark: EXPECT_EQ(now, kMarkV1); break;
        case After::NewMark:
            EXPECT_TRUE(IsKeyringMark(now)) << now.toStdString();
            EXPECT_NE(now, kMarkV1);
            // The mark fits the column and names the keyring's entry.
            EXPECT_EQ(now.size(), 15);
            break;
        }
        if (c.place == P::Keyring) {
            ASSERT_EQ(vault.entries.count(kFile), 1u);
            // The entry holds the mark's version, a line break, then the password, which is the
            // form ReadStoredPassword accepts.
            EXPECT_EQ(vault.entries[kFile], now.mid(9) + "\nn3w pw");
            // Whoever reads the database has neither the password nor its scrambled form.
            EXPECT_FALSE(now.contains("n3w")) << now.toStdString();
            EXPECT_NE(now, ScrambleText("n3w pw"));
            // The password stored this way must read back through the keyring.
            EXPECT_EQ(ReadStoredPassword(data->OrgQuery, vault).password, "n3w pw");
        } else {
            EXPECT_EQ(vault.entries.count(kFile), 0u);
        }
    }
    // A cancelled prompt (empty text) changes nothing.
    SetStored(kMarkV1);
    // An empty password returns None even as a NewPassword, and the existing mark stays.
    EXPECT_EQ(StorePassword(data->OrgQuery, "", C::NewPassword, vault), P::None);
    EXPECT_EQ(StoredInFile(), kMarkV1);
}

// Without a keyring, moving leaves the scrambled value in place; with one, it becomes a mark plus
// an entry. Clearing then empties both the column and the keyring entry.
TEST_F(StoredPasswords, AScrambledPasswordMovesToTheKeyringAndClearingTakesBoth)
{
    SetStored(ScrambleText("secret"));
    vault.available = false;
    MovePasswordToKeyring(data->OrgQuery, vault);
    EXPECT_EQ(StoredInFile(), ScrambleText("secret"));
    vault.available = true;
    MovePasswordToKeyring(data->OrgQuery, vault);
    EXPECT_TRUE(IsKeyringMark(StoredInFile()));
    EXPECT_EQ(ReadStoredPassword(data->OrgQuery, vault).password, "secret");

    ClearStoredPassword(data->OrgQuery, vault);
    EXPECT_EQ(StoredInFile(), "");
    EXPECT_TRUE(vault.entries.empty());
    // No scrambled password is ever taken for a mark.
    EXPECT_FALSE(IsKeyringMark(ScrambleText("(keyring)00abc1")));
    EXPECT_FALSE(IsKeyringMark(ScrambleText("")));
}

// The text depends only on whether the desk has a keyring.
TEST_F(StoredPasswords, ThePreferencesSayWhereThePasswordsAre)
{
    vault.available = true;
    EXPECT_EQ(PasswordsKeptText(vault), "Organization passwords are kept in this desktop's keyring; the database holds "
                                        "only a mark, so another computer sharing it asks for the password once.");
    vault.available = false;
    EXPECT_EQ(PasswordsKeptText(vault), "Organization passwords are kept in the database, scrambled but not "
                                        "encrypted: this desktop offers no keyring (Secret Service).");
}

} // namespace
} // namespace pm
