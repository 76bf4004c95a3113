/*
 * Reaches the desk's keyring through QtKeychain. Each Read or Write builds a job for the one
 * service name, and Wait runs a local event loop until the job's finished signal or a timer ends
 * it, then turns QtKeychain's error code into a TVaultAnswer. Remove starts its job and returns
 * without waiting. DeskPasswordVault hands out the vault installed through SetDeskPasswordVault
 * when there is one, else a static TKeychainVault built on first use.
 */
#include "base/passwordvault.h"

#include <qt6keychain/keychain.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace pm {

namespace {

// Not owned: whoever installs a vault keeps it alive until it is replaced or reset to nullptr.
TPasswordVault* installedVault = nullptr;

bool Registered(QDBusConnectionInterface& bus, const QString& name)
{
    // A D-Bus failure gives an invalid reply, which counts as not registered.
    const QDBusReply<bool> reply = bus.isServiceRegistered(name);
    return reply.isValid() && reply.value();
}

// Runs a started job until it finishes or the time is up. The job deletes
// itself once it has finished, whichever comes first.
TVaultAnswer Wait(QKeychain::Job* job, int timeoutMs)
{
    struct TState {
        bool finished = false;
        TVaultAnswer answer;
    };
    // Shared ownership keeps the state alive for the lambda when the job finishes after Wait has
    // returned on a timeout. The QPointer becomes null once the local loop is destroyed, so a late
    // finish does not quit a loop that no longer exists.
    auto state = std::make_shared<TState>();
    QEventLoop loop;
    QPointer<QEventLoop> guard(&loop);
    QObject::connect(job, &QKeychain::Job::finished, job, [state, guard](QKeychain::Job* done) {
        state->finished = true;
        switch (done->error()) {
        case QKeychain::NoError:
            state->answer.result = TVaultResult::Done;
            // Only a read job carries a secret; after a write the secret stays empty.
            if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done))
                state->answer.secret = read->textData();
            break;
        case QKeychain::EntryNotFound:
            state->answer.result = TVaultResult::NotFound;
            break;
        default:
            state->answer.result = TVaultResult::Failed;
            state->answer.error = done->errorString();
            break;
        }
        if (guard)
            guard->quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    job->start();
    // If the finished signal already fired during start, the loop is skipped.
    if (!state->finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!state->finished) {
        TVaultAnswer late;
        // The late answer keeps the default result Failed. The seconds come from integer division:
        // 120000 ms gives "120 seconds", and 1500 ms gives "1 seconds".
        late.error = QStringLiteral("the keyring did not answer in %1 seconds").arg(timeoutMs / 1000);
        return late;
    }
    return state->answer;
}

} // namespace

TKeychainVault::TKeychainVault(QString service, int timeoutMs) : service_(std::move(service)), timeoutMs_(timeoutMs) {}

bool TKeychainVault::Available()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    QDBusConnectionInterface& names = *bus.interface();
    if (Registered(names, QStringLiteral("org.freedesktop.secrets")))
        return true;
    // QtKeychain takes KWallet itself only on a KDE desktop.
    return qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(QLatin1String("KDE"), Qt::CaseInsensitive)
           && Registered(names, QStringLiteral("org.kde.kwalletd5"));
}

TVaultAnswer TKeychainVault::Read(const QString& key)
{
    auto* job = new QKeychain::ReadPasswordJob(service_);
    job->setKey(key);
    return Wait(job, timeoutMs_);
}

TVaultAnswer TKeychainVault::Write(const QString& key, const QString& secret)
{
    auto* job = new QKeychain::WritePasswordJob(service_);
    job->setKey(key);
    job->setTextData(secret);
    return Wait(job, timeoutMs_);
}

void TKeychainVault::Remove(const QString& key)
{
    auto* job = new QKeychain::DeletePasswordJob(service_);
    job->setKey(key);
    job->start();
}

TPasswordVault& DeskPasswordVault()
{
    if (installedVault)
        return *installedVault;
    // Built with the default timeout of 120000 ms.
    static TKeychainVault desktop(QStringLiteral("Pellmark organization passwords"));
    return desktop;
}

void SetDeskPasswordVault(TPasswordVault* vault)
{
    installedVault = vault;
}

} // namespace pm
