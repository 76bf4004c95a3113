/*
 * Keeps an organization's password either in the desktop keyring, with a versioned mark in the
 * RASPassword column, or scrambled in the column itself. Reading and storing both go through the
 * mark's version: a keyring entry counts only when its first line matches the version in the row.
 * Every write to the column goes through SetStored, which posts the row and cancels it on a
 * database error.
 */
#include "session/storedpassword.h"

#include "base/passwordvault.h"
#include "data/dataset.h"
#include "session/serversession.h"

#include <QRandomGenerator>

namespace pm {

namespace {

const QString kMark = QStringLiteral("(keyring)");
// kMark's nine characters plus six digits make fifteen.
constexpr int kVersionDigits = 6;   // the mark fills RASPassword's 15 characters

QString FileNumberOf(TDataSet& org)
{
    return org.FieldByName("FileNumber").AsString();
}

QString VersionOf(const QString& mark)
{
    return mark.mid(kMark.size());
}

QString NewVersion()
{
    // A random number below 2^24 is written as six zero-padded hexadecimal digits; for example,
    // 255 becomes "0000ff".
    return QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(1u << 24), kVersionDigits, 16, QChar('0'));
}

void SetStored(TDataSet& org, const QString& value)
{
    // An unchanged value on a browsing row needs no edit; a row already being edited is still
    // posted.
    if (org.FieldByName("RASPassword").AsString() == value && org.State() == TDataSetState::Browse)
        return;
    try {
        org.Edit();
        org.FieldByName("RASPassword").SetAsString(value);
        org.Post();
    } catch (const EDatabaseError&) {
        // The pending edit is cancelled so the row is not left half-changed, and then the error
        // goes on to the caller.
        if (org.Active() && org.State() != TDataSetState::Browse)
            org.Cancel();
        throw;
    }
}

} // namespace

bool IsKeyringMark(const QString& stored)
{
    return stored.startsWith(kMark);
}

TStoredPassword ReadStoredPassword(TDataSet& org, TPasswordVault& vault)
{
    TStoredPassword stored;
    const QString value = org.FieldByName("RASPassword").AsString();
    if (value.isEmpty())
        return stored;
    if (!IsKeyringMark(value)) {
        stored.place = TPasswordPlace::Database;
        stored.password = ScrambleText(value);
        return stored;
    }
    stored.place = TPasswordPlace::Keyring;
    // With a mark but no keyring, the place is Keyring and the password is empty, so the desk has
    // none stored.
    if (!vault.Available())
        return stored;
    const TVaultAnswer answer = vault.Read(FileNumberOf(org));
    if (answer.result == TVaultResult::Failed) {
        stored.problem = answer.error;
        return stored;
    }
    if (answer.result != TVaultResult::Done)
        return stored;
    const qsizetype newline = answer.secret.indexOf(QLatin1Char('\n'));
    // The entry counts only when a non-empty version before the newline equals the mark's version;
    // an entry of another version leaves the password empty.
    if (newline > 0 && answer.secret.left(newline) == VersionOf(value))
        stored.password = answer.secret.mid(newline + 1);
    return stored;
}

TPasswordPlace StorePassword(TDataSet& org, const QString& password, TPasswordChange change, TPasswordVault& vault,
                             QString* problem)
{
    if (password.isEmpty())
        return TPasswordPlace::None;
    const QString current = org.FieldByName("RASPassword").AsString();
    // Reusing the mark's version keeps the other desks' keyring entries valid, while a new
    // password gets a fresh version so their older entries stop matching.
    const bool keepMark = change == TPasswordChange::ThisDesk && IsKeyringMark(current);
    if (vault.Available()) {
        const QString version = keepMark ? VersionOf(current) : NewVersion();
        const TVaultAnswer answer = vault.Write(FileNumberOf(org), version + QLatin1Char('\n') + password);
        if (answer.result == TVaultResult::Done) {
            SetStored(org, kMark + version);
            return TPasswordPlace::Keyring;
        }
        if (problem)
            *problem = answer.error;
    }
    // Another desk's mark is never replaced by a scrambled password typed here.
    if (keepMark)
        return TPasswordPlace::None;
    // With no keyring that took it and no mark to keep, the password is scrambled into the row.
    SetStored(org, ScrambleText(password));
    return TPasswordPlace::Database;
}

void MovePasswordToKeyring(TDataSet& org, TPasswordVault& vault)
{
    const QString current = org.FieldByName("RASPassword").AsString();
    if (current.isEmpty() || IsKeyringMark(current) || !vault.Available())
        return;
    try {
        // ScrambleText of the stored value is passed as the password, the same step
        // ReadStoredPassword uses to read it. If the keyring refuses it, StorePassword writes the
        // same scrambled value back, and SetStored skips that on a browsing row.
        StorePassword(org, ScrambleText(current), TPasswordChange::NewPassword, vault);
    } catch (const EDatabaseError&) {
        // The row keeps the scrambled password; its next use tries again.
    }
}

void ClearStoredPassword(TDataSet& org, TPasswordVault& vault)
{
    const QString current = org.FieldByName("RASPassword").AsString();
    // The row is cleared first, so if that throws, the keyring entry stays too.
    SetStored(org, QString());
    if (IsKeyringMark(current))
        ForgetStoredPassword(FileNumberOf(org), vault);
}

void ForgetStoredPassword(const QString& fileNumber, TPasswordVault& vault)
{
    // With an empty file number or no keyring, nothing is removed.
    if (!fileNumber.isEmpty() && vault.Available())
        vault.Remove(fileNumber);
}

QString PasswordsKeptText(TPasswordVault& vault)
{
    if (vault.Available())
        return QStringLiteral("Organization passwords are kept in this desktop's keyring; the database holds only a "
                              "mark, so another computer sharing it asks for the password once.");
    return QStringLiteral("Organization passwords are kept in the database, scrambled but not encrypted: this "
                          "desktop offers no keyring (Secret Service).");
}

} // namespace pm
