#pragma once
// The disk-image tool's command line: hdiutil VERB [options] [path].
//
//   create [-size SIZE | -sectors N] [-type SPARSEBUNDLE] [-fs KIND] [-volname NAME]
//          [-encryption [AES-128|AES-256]] [-stdinpass] [-uid N] [-gid N] [-plist] PATH
//   attach [-verify | -noverify] [-encryption] [-stdinpass] [-mountpoint DIR | -mountroot DIR]
//          [-readonly] [-nobrowse] [-fuse] [-plist] IMAGE
//   detach | eject [-force] DIR | /dev/loopN | IMAGE
//   info [-plist]
//   resize -limits [-stdinpass] IMAGE          (smallest, current and largest size in 512-byte blocks)
//   resize -size SIZE [-stdinpass] IMAGE
//   chpass -oldstdinpass -newstdinpass IMAGE   (old password, a zero byte, new password, a zero byte)
//   imageinfo [-plist] [-stdinpass] IMAGE
//   isencrypted [-plist] IMAGE
// Every verb takes -quiet, -verbose and -debug. Passwords come on standard input only: the bytes up
// to a zero byte or the end. Exit status: 0 done, 1 failed, 2 wrong usage, 3 no or wrong password,
// 16 in use. Errors go to standard error as one last line "hdiutil: VERB failed - TEXT".
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdio>

class HdiutilCommand {
public:
    HdiutilCommand(int inputFd, FILE* out, FILE* err);

    int run(const QStringList& arguments);

private:
    struct Options;
    int create(const Options& options);
    int attach(const Options& options);
    int detach(const Options& options);
    int info(const Options& options);
    int resize(const Options& options);
    int chpass(const Options& options);
    int imageinfo(const Options& options);
    int isencrypted(const Options& options);

    bool parse(const QString& verb, const QStringList& arguments, Options* options);
    int usage(const QString& verb, const QString& problem);
    int report(const QString& verb, int code, const QString& message);
    bool printPlist(const QVariant& value);
    void print(const QString& text);
    void printValue(const QVariant& value, int indent);

    int m_inputFd;
    FILE* m_out;
    FILE* m_err;
};
