#pragma once
// A keyring of the tests: entries in memory, a desk that has none
// (available = false), or one that refuses what is written to it.

#include "base/passwordvault.h"

#include <map>

namespace pm::test {

class TFakePasswordVault : public TPasswordVault {
public:
    bool available = true;
    bool refuseWrites = false;
    bool failReads = false;
    std::map<QString, QString> entries;

    bool Available() override { return available; }
    TVaultAnswer Read(const QString& key) override
    {
        TVaultAnswer answer;
        if (failReads) {
            answer.error = QStringLiteral("the keyring is locked");
            return answer;
        }
        const auto it = entries.find(key);
        answer.result = it == entries.end() ? TVaultResult::NotFound : TVaultResult::Done;
        if (it != entries.end())
            answer.secret = it->second;
        return answer;
    }
    TVaultAnswer Write(const QString& key, const QString& secret) override
    {
        TVaultAnswer answer;
        if (refuseWrites) {
            answer.error = QStringLiteral("access denied by the user");
            return answer;
        }
        entries[key] = secret;
        answer.result = TVaultResult::Done;
        return answer;
    }
    void Remove(const QString& key) override { entries.erase(key); }
};

// The vault is the desk's while this lives.
class TDeskVault {
public:
    explicit TDeskVault(TPasswordVault& vault) { SetDeskPasswordVault(&vault); }
    ~TDeskVault() { SetDeskPasswordVault(nullptr); }
    TDeskVault(const TDeskVault&) = delete;
    TDeskVault& operator=(const TDeskVault&) = delete;
};

} // namespace pm::test
