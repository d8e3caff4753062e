#pragma once
// How a command gets administrator rights. The program already running as root needs nothing
// more; otherwise the authoriser supplies the credentials and wraps the command (sudo, the password
// through our askpass helper). Every privileged start asks anew and releases the rights afterwards.
#include "platform/ProcessRequest.h"

class QVAdminRights {
public:
    virtual ~QVAdminRights() = default;

    // Obtains the rights for one privileged start (may ask the user); false when refused or cancelled.
    virtual bool authorize() = 0;
    // Makes the command run with the rights that authorize() obtained; false when it cannot.
    virtual bool applyTo(platform::ProcessRequest& procRequest) = 0;
    // Forgets what this start needed; the next privileged start authorises again.
    virtual void release() = 0;
    // Whether a question for the rights shows now and waits for its answer (a start asked then gets
    // no answer of the user's).
    virtual bool isAsking() const { return false; }

    // The rights in force: root itself unless an authoriser (or a test) installed another.
    static QVAdminRights& shared();
    // Installs rights (not owned); nullptr goes back to the default.
    static void setShared(QVAdminRights* rights);
};

// Rights that only the root user has: granted when the program runs as root, refused otherwise.
class QVRootAdminRights : public QVAdminRights {
public:
    bool authorize() override;
    bool applyTo(platform::ProcessRequest& procRequest) override;
    void release() override {}
};
