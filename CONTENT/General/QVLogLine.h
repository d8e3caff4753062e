#pragma once
// One line of the program's logs as the message router makes it from a text and its MessageOptions:
// the text cut to whole characters, one trailing "." dropped, then the banner form, or tab, time
// stamp, quoted project name and run number, and a line feed. Also who a sender is, for the name
// and run-number parts and for notification titles.
#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>

// What the router needs to know of a sender.
struct RouterSender {
    bool isProject = false;       // a project of any kind: its name and run number may go in the line
    bool isArchiveRunner = false; // an archive project's runner (the older entry point names only these)
    bool hasBackup = false;       // the runner has its archive project
    QString name;                 // notification titles and the older entry point
    QByteArray utf8Name;          // the quoted name of a routed line
    QByteArray utf8StringCode;    // the run number text, "( 3 ) "
};

class QVLogLine {
public:
    // Sizes of the parts, in bytes with their terminating NUL: a longer text is cut to 4999 bytes and
    // a longer line to 2047 (still ending with "\n"), always between whole characters.
    static constexpr int kTextBufferSize = 5000;
    static constexpr int kTimeBufferSize = 2048;
    static constexpr int kNameBufferSize = 2048;
    static constexpr int kLineBufferSize = 2048;

    // The line that options make of a text: the text cut to 4999 bytes, one trailing "." dropped (not
    // ".."), then the banner form, or tab, time stamp, quoted name, run number and text; ends with
    // "\n" and never exceeds 2047 bytes.
    static QByteArray routedLine(const QByteArray& text, qint64 options, const RouterSender& project,
                                 const QDateTime& now);
    // The text as a line or a user notification shows it: cut to 4999 bytes, one trailing "." dropped
    // (not "..").
    static QByteArray shownText(const QByteArray& text);
    // The longest start of the bytes that fits max bytes and ends between two UTF-8 characters.
    static QByteArray utf8Prefix(const QByteArray& bytes, qsizetype max);

    // The default takes a sender as a project when its class is or derives from "IProject" (an
    // archive runner: "IBackup"), and reads its invokable name(), utf8Name() and utf8StringCode().
    // Set at start; tests replace it.
    using SenderDescriber = std::function<RouterSender(QObject* sender)>;
    static void setSenderDescriber(SenderDescriber describer);
    static RouterSender describeSender(QObject* sender);
};
