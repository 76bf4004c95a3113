#pragma once
// An organization's password with the department, as this desk keeps it.
//
// Where the desktop has a keyring, the password is kept there under the
// organization's file number, and RASPassword holds only a mark: "(keyring)"
// followed by six hexadecimal digits that name the password's version. The
// keyring holds "<version>\n<password>"; a desk whose keyring holds no
// password of the version the mark names (another desk sharing the
// database, or a password changed since) has none stored, as when
// RASPassword is empty. Without a keyring RASPassword holds the password
// scrambled (ScrambleText), as it always did.

#include <QString>

namespace pm {

class TDataSet;
class TPasswordVault;

// What RASPassword holds: nothing, the scrambled password, or the mark.
enum class TPasswordPlace { None, Database, Keyring };

struct TStoredPassword {
    QString password;   // empty: none stored for this desk
    TPasswordPlace place = TPasswordPlace::None;
    QString problem;    // the keyring failed: why (the password counts as not stored)
};

// Whether a RASPassword value is a keyring mark (a scrambled password never
// is: its first character would unscramble to an undefined Windows-1252 byte).
bool IsKeyringMark(const QString& stored);

// The password stored for the organization row `org` is on.
TStoredPassword ReadStoredPassword(TDataSet& org, TPasswordVault& vault);

// How a password comes to be stored.
enum class TPasswordChange {
    // Typed as the password of the organization (a new organization, the
    // password change): the other desks' keyrings hold an older one.
    NewPassword,
    // Typed because this desk had none stored: a mark that is there stays,
    // so the desks that have the password keep it.
    ThisDesk,
};

// Stores `password` for the row `org` is on (editing and posting it when
// RASPassword changes): in the keyring with a mark in the row when the desk
// has a keyring that takes it, else scrambled in the row. A password typed
// for this desk only over another desk's mark (no keyring, or one that
// refused it) is not stored: the mark stays. Returns where it went
// (None: not stored); `problem` says why a keyring refused it. An empty
// password changes nothing. A database error is thrown, the row cancelled.
TPasswordPlace StorePassword(TDataSet& org, const QString& password, TPasswordChange change, TPasswordVault& vault,
                             QString* problem = nullptr);

// A scrambled password moves into the keyring, when there is one that takes
// it; otherwise nothing changes. Database errors are not thrown (the row
// stays as it was).
void MovePasswordToKeyring(TDataSet& org, TPasswordVault& vault);

// Clears the stored password of the row `org` is on (RASPassword empty, so
// that every desk asks again) and this desk's keyring entry.
void ClearStoredPassword(TDataSet& org, TPasswordVault& vault);

// This desk's keyring entry of an organization that is gone.
void ForgetStoredPassword(const QString& fileNumber, TPasswordVault& vault);

// The line of the preferences that says where the passwords are kept.
QString PasswordsKeptText(TPasswordVault& vault);

} // namespace pm
