#pragma once
// The desk's keyring: where a password can be kept outside the database, so
// that whoever can read the database file does not have it. On a desktop
// with a Secret Service (GNOME Keyring, KWallet) that is the desktop's
// keyring, reached through QtKeychain; without one there is none and the
// callers keep what they kept before.
//
// Every call waits for the keyring's answer (the event loop runs meanwhile,
// as under a modal window); Remove does not wait. Tests install a vault of
// their own in place of the desktop's.

#include <QString>

namespace pm {

enum class TVaultResult { Done, NotFound, Failed };

struct TVaultAnswer {
    TVaultResult result = TVaultResult::Failed;
    QString secret;   // Read: what is kept under the key
    QString error;    // Failed: why, in the keyring's words
};

class TPasswordVault {
public:
    virtual ~TPasswordVault() = default;
    // True when a keyring answers on this desk now.
    virtual bool Available() = 0;
    virtual TVaultAnswer Read(const QString& key) = 0;
    virtual TVaultAnswer Write(const QString& key, const QString& secret) = 0;
    // Started and not waited for: a key that stays behind is harmless to
    // the callers, who check what they read.
    virtual void Remove(const QString& key) = 0;
};

// The desktop's keyring through QtKeychain: a Secret Service
// ("org.freedesktop.secrets") on the session's D-Bus, or KWallet on a KDE
// desktop. Every key lives under one service name.
class TKeychainVault : public TPasswordVault {
public:
    explicit TKeychainVault(QString service, int timeoutMs = 120000);
    bool Available() override;
    TVaultAnswer Read(const QString& key) override;
    TVaultAnswer Write(const QString& key, const QString& secret) override;
    void Remove(const QString& key) override;

private:
    QString service_;
    int timeoutMs_;
};

// The vault of this desk: the one installed, else the desktop's keyring
// under the program's service name.
TPasswordVault& DeskPasswordVault();
// Installs a vault (tests); nullptr puts the desktop's keyring back.
void SetDeskPasswordVault(TPasswordVault* vault);

} // namespace pm
