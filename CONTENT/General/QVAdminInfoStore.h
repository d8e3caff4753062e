#pragma once
// Where the authoriser finds what outlives it: the administrator pair in the keychain and the main
// preference "AdminInfoSaveToKeychain" that says whether that pair is in use. The default store goes
// to RZKeychain and the main preferences file; tests put a store of their own in its place.
#include <QString>

class QVAdminInfoStore {
public:
    virtual ~QVAdminInfoStore() = default;

    virtual bool isAdminInfoSaveToKeychain() = 0;
    virtual void setAdminInfoSaveToKeychain(bool on) = 0;

    // Keychain items by account (the name and kind only describe a new item).
    virtual bool hasItem(const QString& account) = 0;
    // The item's secret; empty when there is none.
    virtual QString readItem(const QString& account) = 0;
    // Changes the item's secret when it exists, else adds it; false when neither worked.
    virtual bool writeItem(const QString& name, const QString& kind, const QString& account, const QString& secret) = 0;
    // Deletes the item when it exists.
    virtual void deleteItem(const QString& name, const QString& kind, const QString& account) = 0;
};

// The keychain through RZKeychain, the preference in the main preferences file.
class QVDefaultAdminInfoStore : public QVAdminInfoStore {
public:
    bool isAdminInfoSaveToKeychain() override;
    void setAdminInfoSaveToKeychain(bool on) override;
    bool hasItem(const QString& account) override;
    QString readItem(const QString& account) override;
    bool writeItem(const QString& name, const QString& kind, const QString& account, const QString& secret) override;
    void deleteItem(const QString& name, const QString& kind, const QString& account) override;
};
