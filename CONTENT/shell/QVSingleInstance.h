#pragma once
// One main application per user session. The first start owns the bus name
// com.mellorin.MellorinVessora and answers "Activate" on /com/mellorin/QV/Application; a later start
// hands its arguments over to the first one and ends before it loads or writes any list. The first
// one brings its window forward, unless the launcher started the second one for a run ("minimize"):
// the running application sees that mount or date itself.
#include <QObject>
#include <QString>
#include <QStringList>

class QVSingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.mellorin.QV.Application")
public:
    enum Claim {
        ciOwner,      // this is the one instance
        ciHandedOver, // another instance runs and took the arguments: end now
        ciNoBus,      // no session bus: nothing can tell, run anyway
    };
    explicit QVSingleInstance(QObject* parent = nullptr);
    ~QVSingleInstance() override;

    // Takes the bus name, or hands the arguments (without the program) to the instance that has it.
    Claim claim(const QStringList& arguments);

public slots:
    Q_SCRIPTABLE void Activate(const QStringList& arguments);

signals:
    // A later start asked for the window.
    void showRequested();

private:
    bool m_owner = false;
};
