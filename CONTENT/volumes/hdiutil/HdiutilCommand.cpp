/*
 * Carries out one hdiutil command line on top of DiskImages. run() picks the verb, parse() checks
 * the arguments against the table of verb forms and fills an Options, and the verb's handler
 * checks what the table cannot express, reads passwords from the input descriptor, calls
 * DiskImages and prints the result. Results go to the output stream, problems to the error stream
 * through usage() or report(). The DiskImageStatus code of the handler travels back unchanged as
 * the result of run().
 */
#include "HdiutilCommand.h"

#include "platform/DiskImagePassword.h"
#include "platform/DiskImages.h"
#include "platform/PropertyList.h"
#include "platform/SystemTools.h"
#include "platform/UserAccount.h"

#include <QFile>
#include <QMap>
#include <QSet>


using platform::AttachedImage;
using platform::DiskImagePassword;
using platform::DiskImages;
using platform::DiskImageStatus;

namespace {

// What a verb accepts: flags stand alone, valued options take the next argument as their value,
// and positional is the exact number of paths, not a maximum. Names are written without their
// dash.
struct VerbForm {
    QString verb;
    QStringList flags;
    QStringList valued;
    int positional;
};

// The table is built on first use and kept. Being listed here just lets parse() accept an option;
// its effect is decided in the verb's handler. A new verb needs an entry here and a branch in
// run().
const QList<VerbForm>& verbForms()
{
    static const QStringList common = {QStringLiteral("quiet"), QStringLiteral("verbose"), QStringLiteral("debug")};
    static const QList<VerbForm> forms = {
        {QStringLiteral("create"),
         common + QStringList{QStringLiteral("stdinpass"), QStringLiteral("plist"), QStringLiteral("encryption")},
         {QStringLiteral("size"), QStringLiteral("sectors"), QStringLiteral("type"), QStringLiteral("fs"),
          QStringLiteral("volname"), QStringLiteral("uid"), QStringLiteral("gid")},
         1},
        {QStringLiteral("attach"),
         common + QStringList{QStringLiteral("verify"), QStringLiteral("noverify"), QStringLiteral("encryption"),
                              QStringLiteral("stdinpass"), QStringLiteral("readonly"), QStringLiteral("readwrite"),
                              QStringLiteral("nobrowse"), QStringLiteral("fuse"), QStringLiteral("plist"),
                              QStringLiteral("autoopen"), QStringLiteral("noautoopen")},
         {QStringLiteral("mountpoint"), QStringLiteral("mountroot")},
         1},
        {QStringLiteral("detach"), common + QStringList{QStringLiteral("force")}, {}, 1},
        {QStringLiteral("info"), common + QStringList{QStringLiteral("plist")}, {}, 0},
        {QStringLiteral("resize"),
         common + QStringList{QStringLiteral("limits"), QStringLiteral("stdinpass"), QStringLiteral("plist")},
         {QStringLiteral("size"), QStringLiteral("sectors")},
         1},
        {QStringLiteral("chpass"), common + QStringList{QStringLiteral("oldstdinpass"), QStringLiteral("newstdinpass")},
         {},
         1},
        {QStringLiteral("imageinfo"), common + QStringList{QStringLiteral("plist"), QStringLiteral("stdinpass")}, {}, 1},
        {QStringLiteral("isencrypted"), common + QStringList{QStringLiteral("plist")}, {}, 1},
    };
    return forms;
}

const char* usageText()
{
    return "Usage: hdiutil VERB [options]\n"
           "  create [-size SIZE|-sectors N] [-type SPARSEBUNDLE] [-fs KIND] [-volname NAME]\n"
           "         [-encryption [AES-128|AES-256]] [-stdinpass] [-uid N] [-gid N] [-plist] PATH\n"
           "  attach [-verify|-noverify] [-encryption] [-stdinpass] [-mountpoint DIR|-mountroot DIR]\n"
           "         [-readonly] [-nobrowse] [-fuse] [-plist] IMAGE\n"
           "  detach [-force] MOUNTPOINT|DEVICE|IMAGE   (also: eject)\n"
           "  info [-plist]\n"
           "  resize -limits [-stdinpass] IMAGE\n"
           "  resize -size SIZE [-stdinpass] IMAGE\n"
           "  chpass -oldstdinpass -newstdinpass IMAGE\n"
           "  imageinfo [-plist] [-stdinpass] IMAGE\n"
           "  isencrypted [-plist] IMAGE\n"
           "Every verb takes -quiet, -verbose and -debug. Passwords are read from standard input only:\n"
           "with -stdinpass the password ends at a zero byte, at a line break that ends the input (so\n"
           "'echo PASSWORD | hdiutil attach -stdinpass IMAGE' works) or at the end of the input; it cannot\n"
           "hold a line break. chpass reads the old password and the new one, each ended by a zero byte.\n"
           "SIZE: a number with b (512-byte sectors), k, m, g, t, p or e (powers of 1024); no unit: bytes.\n";
}

// 512-byte blocks, as the size limits are given.
qint64 blocksDown(qint64 bytes)
{
    return bytes / 512;
}

// Rounds up to whole blocks: 512 bytes give 1 and 513 give 2, where blocksDown gives 1 for both.
qint64 blocksUp(qint64 bytes)
{
    return (bytes + 511) / 512;
}

} // namespace

// The arguments of one command after parsing. Flags and values are kept apart, so has() does not
// see a valued option and hasValue() does not see a plain flag. The -encryption of create can be
// in both: as a flag, and as a value when a method was named.
struct HdiutilCommand::Options {
    QString verb;
    QSet<QString> flags;
    QMap<QString, QString> values;
    QStringList positional;

    bool has(const char* flag) const { return flags.contains(QLatin1String(flag)); }
    QString value(const char* name) const { return values.value(QLatin1String(name)); }
    bool hasValue(const char* name) const { return values.contains(QLatin1String(name)); }
};

HdiutilCommand::HdiutilCommand(int inputFd, FILE* out, FILE* err)
    : m_inputFd(inputFd)
    , m_out(out)
    , m_err(err)
{
}

// Returns the status code of the command. No arguments at all is a usage error with the text on
// the error stream, while a request for help succeeds and prints to the output stream.
int HdiutilCommand::run(const QStringList& arguments)
{
    if (arguments.isEmpty()) {
        std::fputs(usageText(), m_err);
        return DiskImageStatus::Usage;
    }
    QString verb = arguments.first();
    if (verb == QLatin1String("help") || verb == QLatin1String("-help") || verb == QLatin1String("--help")) {
        std::fputs(usageText(), m_out);
        return DiskImageStatus::Ok;
    }
    // Renamed before parsing, so eject uses the table entry of detach and its messages say detach.
    if (verb == QLatin1String("eject"))
        verb = QStringLiteral("detach");
    Options options;
    if (!parse(verb, arguments.mid(1), &options))
        return DiskImageStatus::Usage;
    // The logger belongs to SystemTools, not to this object, so it captures the stream and not
    // this. Each line is flushed at once to show up before the tool it announces has finished.
    if (options.has("verbose") || options.has("debug")) {
        FILE* out = m_out;
        // Command lines only: passwords never travel in arguments.
        platform::SystemTools::setLogger([out](const QString& line) {
            std::fprintf(out, "hdiutil: running %s\n", line.toLocal8Bit().constData());
            std::fflush(out);
        });
    }
    int code = DiskImageStatus::Usage;
    if (verb == QLatin1String("create"))
        code = create(options);
    else if (verb == QLatin1String("attach"))
        code = attach(options);
    else if (verb == QLatin1String("detach"))
        code = detach(options);
    else if (verb == QLatin1String("info"))
        code = info(options);
    else if (verb == QLatin1String("resize"))
        code = resize(options);
    else if (verb == QLatin1String("chpass"))
        code = chpass(options);
    else if (verb == QLatin1String("imageinfo"))
        code = imageinfo(options);
    else if (verb == QLatin1String("isencrypted"))
        code = isencrypted(options);
    // Cleared whether or not it was set, so that no logger holding the output stream outlives the
    // command.
    platform::SystemTools::setLogger({});
    std::fflush(m_out);
    std::fflush(m_err);
    return code;
}

// Sorts the arguments into flags, values and positional ones. On failure the problem and the usage
// text are already printed, so the caller has just to return the usage code.
bool HdiutilCommand::parse(const QString& verb, const QStringList& arguments, Options* options)
{
    const VerbForm* procRequest = nullptr;
    for (const VerbForm& candidate : verbForms()) {
        if (candidate.verb == verb)
            procRequest = &candidate;
    }
    if (!procRequest) {
        usage(verb, QStringLiteral("unknown verb"));
        return false;
    }
    options->verb = verb;
    bool optionsEnded = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        // A lone "-" counts as a path. After "--" everything does, so "detach -- -disk" can name a
        // path that begins with a dash.
        if (optionsEnded || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
            options->positional << argument;
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        // One dash or two are accepted: -size and --size both give "size".
        const QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
        // The next argument is taken whatever it looks like, so "-volname -x" sets the name "-x".
        // When an option is repeated, the last value replaces the earlier one.
        if (procRequest->valued.contains(name)) {
            if (i + 1 >= arguments.size()) {
                usage(verb, QStringLiteral("-%1 needs a value").arg(name));
                return false;
            }
            options->values.insert(name, arguments.at(++i));
        } else if (procRequest->flags.contains(name)) {
            // In "create -encryption AES-128 -size 1g disk" the look-ahead consumes AES-128 as the
            // method; otherwise it would count as a second path and fail the check at the end. For
            // attach, -encryption stays a plain flag.
            options->flags.insert(name);
            // create: -encryption may name its method.
            if (name == QLatin1String("encryption") && verb == QLatin1String("create") && i + 1 < arguments.size()
                && arguments.at(i + 1).startsWith(QLatin1String("AES"), Qt::CaseInsensitive))
                options->values.insert(name, arguments.at(++i));
        } else {
            usage(verb, QStringLiteral("unknown option %1").arg(argument));
            return false;
        }
    }
    // Checked after the loop, since paths may stand before, between or after the options.
    if (options->positional.size() != procRequest->positional) {
        usage(verb, procRequest->positional == 0 ? QStringLiteral("no path is taken") : QStringLiteral("one path is needed"));
        return false;
    }
    return true;
}

// Prints the problem with the whole usage text and returns the usage code, so a handler can write
// "return usage(...)" in one step.
int HdiutilCommand::usage(const QString& verb, const QString& problem)
{
    std::fprintf(m_err, "hdiutil: %s: %s\n", verb.toLocal8Bit().constData(), problem.toLocal8Bit().constData());
    std::fputs(usageText(), m_err);
    return DiskImageStatus::Usage;
}

// Turns a status into an error line and hands the code back. Ok passes through silently, which
// lets resize and chpass end with this call whether they succeeded or not.
int HdiutilCommand::report(const QString& verb, int code, const QString& message)
{
    if (code == DiskImageStatus::Ok)
        return code;
    // Whatever went to standard output comes first: a reader of the joined output finds the error
    // as its last line.
    std::fflush(m_out);
    // Line breaks and runs of spaces become single spaces, so a message of several lines stays on
    // one. An empty message is replaced by the code, as in "error 5".
    QString text = message.simplified();
    if (text.isEmpty())
        text = QStringLiteral("error %1").arg(code);
    std::fprintf(m_err, "hdiutil: %s failed - %s\n", verb.toLocal8Bit().constData(), text.toLocal8Bit().constData());
    std::fflush(m_err);
    return code;
}

void HdiutilCommand::print(const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_out);
}

// Converts the whole value before writing, so a value that cannot be converted leaves no partial
// output.
bool HdiutilCommand::printPlist(const QVariant& value)
{
    QByteArray data;
    if (!platform::PropertyList::toData(value, &data))
        return false;
    std::fwrite(data.constData(), 1, size_t(data.size()), m_out);
    return true;
}

// Prints a nested value as indented text, two spaces a level. A map {a: 1, b: {c: 2}} gives "a:
// 1", then "b:", then "  c: 2". List items are each introduced by a line with a dash and printed
// one level deeper.
void HdiutilCommand::printValue(const QVariant& value, int indent)
{
    const QString pad(indent * 2, QLatin1Char(' '));
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            const int type = it.value().typeId();
            if (type == QMetaType::QVariantMap || type == QMetaType::QVariantList) {
                print(pad + it.key() + QStringLiteral(":\n"));
                printValue(it.value(), indent + 1);
            } else {
                print(pad + it.key() + QStringLiteral(": "));
                // The key has already been printed with its padding, so the value follows on the
                // same line with indent 0.
                printValue(it.value(), 0);
            }
        }
    } else if (value.typeId() == QMetaType::QVariantList) {
        for (const QVariant& item : value.toList()) {
            print(pad + QStringLiteral("-\n"));
            printValue(item, indent + 1);
        }
    } else if (value.typeId() == QMetaType::Bool) {
        print(pad + (value.toBool() ? QStringLiteral("true\n") : QStringLiteral("false\n")));
    } else {
        print(pad + value.toString() + QLatin1Char('\n'));
    }
}

namespace {

// The password given with -stdinpass (see DiskImagePassword::fromInput).
bool readPassword(int fd, DiskImagePassword* password, QString* error)
{
    // Reads the input to its end before interpreting it, so a command given -stdinpass waits until
    // the writer closes its side.
    QByteArray input;
    if (!DiskImagePassword::readAll(fd, &input, error))
        return false;
    *password = DiskImagePassword::fromInput(input);
    // The raw bytes are wiped as soon as the password has been made from them. This has to come
    // after fromInput, which still needs them.
    DiskImagePassword::wipe(input);
    return true;
}

// Works out the size in bytes from -sectors or -size. When both are given -sectors wins and -size
// is not looked at. On failure the text for the usage message is in *problem.
bool sizeOption(const QMap<QString, QString>& values, qint64* bytes, QString* problem)
{
    if (values.contains(QStringLiteral("sectors"))) {
        bool ok = false;
        const qint64 sectors = values.value(QStringLiteral("sectors")).toLongLong(&ok);
        // The upper bound keeps the multiplication in range: 2^53 sectors of 512 bytes are 2^62
        // bytes, which still fits a signed 64-bit number. An ordinary value such as 2048 gives
        // 1,048,576 bytes.
        if (!ok || sectors <= 0 || sectors > (qint64(1) << 53)) {
            *problem = QStringLiteral("-sectors needs a whole number");
            return false;
        }
        *bytes = sectors * 512;
        return true;
    }
    if (!DiskImages::parseSize(values.value(QStringLiteral("size")), bytes)) {
        *problem = QStringLiteral("-size %1 is not a size").arg(values.value(QStringLiteral("size")));
        return false;
    }
    return true;
}

} // namespace

// Makes a new image. All options are checked before the password is read, and nothing is created
// until both have succeeded.
int HdiutilCommand::create(const Options& options)
{
    const QString verb = options.verb;
    platform::DiskImageCreateOptions create;
    if (!options.hasValue("size") && !options.hasValue("sectors"))
        return usage(verb, QStringLiteral("-size is needed"));
    QString problem;
    if (!sizeOption(options.values, &create.sizeBytes, &problem))
        return usage(verb, problem);
    // Compared without regard to case. Leaving -type out is accepted, since a sparse bundle is the
    // one kind made here.
    if (options.hasValue("type") && options.value("type").compare(QLatin1String("SPARSEBUNDLE"), Qt::CaseInsensitive) != 0)
        return report(verb, DiskImageStatus::Failed,
                      QStringLiteral("only SPARSEBUNDLE images can be made, not %1").arg(options.value("type")));
    if (options.has("encryption")) {
        // Empty when -encryption came without a method name, which is allowed.
        const QString method = options.value("encryption");
        if (!method.isEmpty() && method.compare(QLatin1String("AES-256"), Qt::CaseInsensitive) != 0
            && method.compare(QLatin1String("AES-128"), Qt::CaseInsensitive) != 0)
            return report(verb, DiskImageStatus::Failed, QStringLiteral("unknown encryption %1").arg(method));
        create.encrypted = true;
    }
    create.fileSystem = options.value("fs");
    create.volumeName = options.value("volname");
    // Giving one of the two is enough; the other is taken from the real user running the command.
    // With "-uid 1000" alone the group is that user's own. Both ok flags start as true, so an
    // option left out cannot fail the check for numbers.
    if (options.hasValue("uid") || options.hasValue("gid")) {
        bool uidOk = true;
        bool gidOk = true;
        create.ownerGiven = true;
        create.owner = options.hasValue("uid") ? options.value("uid").toUInt(&uidOk) : platform::UserAccount::realUserId();
        create.group = options.hasValue("gid") ? options.value("gid").toUInt(&gidOk) : platform::UserAccount::realGroupId();
        if (!uidOk || !gidOk)
            return usage(verb, QStringLiteral("-uid and -gid take numbers"));
    }
    DiskImagePassword password;
    QString error;
    // The input is read whenever -stdinpass is given, even for an image without encryption; in
    // that case the password is not passed on.
    if (options.has("stdinpass") && !readPassword(m_inputFd, &password, &error))
        return report(verb, DiskImageStatus::Failed, error);
    // Refused here, before DiskImages is called, with the authentication code and not the usage
    // code, so a caller can tell a missing password from a badly formed command.
    if (create.encrypted && !options.has("stdinpass"))
        return report(verb, DiskImageStatus::AuthenticationFailed,
                      QStringLiteral("an encrypted image needs its password on standard input (-stdinpass)"));
    DiskImages images;
    QString created;
    const DiskImageStatus status = images.create(options.positional.first(), create,
                                                 create.encrypted ? &password : nullptr, &created);
    if (!status.ok())
        return report(verb, status.code, status.message);
    // -plist takes precedence over -quiet, and the path comes as a list with one entry. The path
    // printed is the one DiskImages reports, not the argument as typed.
    if (options.has("plist"))
        printPlist(QVariantList{created});
    else if (!options.has("quiet"))
        print(QStringLiteral("created: %1\n").arg(created));
    return DiskImageStatus::Ok;
}

// Attaches an image and prints where it was mounted. A null password pointer stands for "none
// given", which is different from an empty password read from the input.
int HdiutilCommand::attach(const Options& options)
{
    const QString verb = options.verb;
    platform::DiskImageAttachOptions attach;
    attach.mountPoint = options.value("mountpoint");
    attach.mountRoot = options.value("mountroot");
    // One names the mount folder itself, the other a folder to mount under, so they exclude each
    // other. An empty value counts as not given.
    if (!attach.mountPoint.isEmpty() && !attach.mountRoot.isEmpty())
        return usage(verb, QStringLiteral("give -mountpoint or -mountroot, not both"));
    attach.readOnly = options.has("readonly");
    attach.hidden = options.has("nobrowse");
    // Verification is on unless -noverify is given; -verify just states the default.
    attach.verify = !options.has("noverify");
    attach.useFuse = options.has("fuse");
    DiskImagePassword password;
    QString error;
    if (options.has("stdinpass") && !readPassword(m_inputFd, &password, &error))
        return report(verb, DiskImageStatus::Failed, error);
    DiskImages images;
    AttachedImage attached;
    const DiskImageStatus status = images.attach(options.positional.first(), attach,
                                                 options.has("stdinpass") ? &password : nullptr, &attached);
    if (!status.ok())
        return report(verb, status.code, status.message);
    // As text the result is one line of three tab-separated columns: device, content hint and
    // mount point. Negative widths pad the first two on the right, to 20 and 32 characters.
    if (options.has("plist"))
        printPlist(DiskImages::attachDictionary(attached));
    else if (!options.has("quiet"))
        print(QStringLiteral("%1\t%2\t%3\n")
                  .arg(attached.mount.deviceEntry(), -20)
                  .arg(attached.contentHint, -32)
                  .arg(attached.mount.mountPoint));
    return DiskImageStatus::Ok;
}

int HdiutilCommand::detach(const Options& options)
{
    DiskImages images;
    AttachedImage detached;
    // DiskImages fills in what was detached, so the message names the device even when the user
    // gave a mount point or an image path.
    const DiskImageStatus status = images.detach(options.positional.first(), options.has("force"), &detached);
    if (!status.ok())
        return report(options.verb, status.code, status.message);
    if (!options.has("quiet"))
        print(QStringLiteral("\"%1\" ejected.\n").arg(detached.mount.deviceEntry()));
    return DiskImageStatus::Ok;
}

// Lists the attached images. With none attached the text form prints nothing and still succeeds.
int HdiutilCommand::info(const Options& options)
{
    DiskImages images;
    QList<AttachedImage> attached;
    const DiskImageStatus status = images.attachedImages(&attached);
    if (!status.ok())
        return report(options.verb, status.code, status.message);
    if (options.has("plist")) {
        printPlist(DiskImages::infoDictionary(attached));
        return DiskImageStatus::Ok;
    }
    // Placed after the plist branch, so -quiet silences the text form alone. A failure to list the
    // images has been reported by then in either case.
    if (options.has("quiet"))
        return DiskImageStatus::Ok;
    for (const AttachedImage& image : attached) {
        print(QStringLiteral("================================================\n"));
        print(QStringLiteral("image-path      : %1\n").arg(image.imagePath));
        print(QStringLiteral("image-type      : sparse bundle disk image\n"));
        print(QStringLiteral("image-encrypted : %1\n").arg(image.encrypted ? QStringLiteral("true") : QStringLiteral("false")));
        // The engine records read-only while the listing shows writeable, so the value is
        // inverted.
        print(QStringLiteral("writeable       : %1\n").arg(image.readOnly ? QStringLiteral("FALSE") : QStringLiteral("TRUE")));
        print(QStringLiteral("%1\t%2\t%3\n").arg(image.mount.deviceEntry(), image.contentHint, image.mount.mountPoint));
    }
    return DiskImageStatus::Ok;
}

// Serves two requests under one verb: -limits reports the possible sizes, and -size or -sectors
// changes the size.
int HdiutilCommand::resize(const Options& options)
{
    const QString verb = options.verb;
    const bool limits = options.has("limits");
    const bool sized = options.hasValue("size") || options.hasValue("sectors");
    // Equal means either both or neither were asked for, and both cases are refused. Exactly one
    // must be true from here on.
    if (limits == sized)
        return usage(verb, QStringLiteral("give -limits or -size"));
    qint64 bytes = 0;
    QString problem;
    if (sized && !sizeOption(options.values, &bytes, &problem))
        return usage(verb, problem);
    DiskImagePassword password;
    QString error;
    if (options.has("stdinpass") && !readPassword(m_inputFd, &password, &error))
        return report(verb, DiskImageStatus::Failed, error);
    const DiskImagePassword* given = options.has("stdinpass") ? &password : nullptr;
    DiskImages images;
    if (limits) {
        platform::DiskImageSizeLimits answer;
        const DiskImageStatus status = images.sizeLimits(options.positional.first(), given, &answer);
        if (!status.ok())
            return report(verb, status.code, status.message);
        // Rounding goes inward so that the printed range stays within the real one. A minimum of
        // 1000 bytes becomes 2 blocks (1024 bytes), and a maximum of 2000 bytes becomes 3 blocks
        // (1536 bytes).
        const qint64 minimum = blocksUp(answer.minimum);
        const qint64 current = blocksDown(answer.current);
        const qint64 maximum = blocksDown(answer.maximum);
        if (options.has("plist"))
            printPlist(QVariantList{minimum, current, maximum});
        else
            print(QStringLiteral("%1\t%2\t%3\n").arg(minimum).arg(current).arg(maximum));
        return DiskImageStatus::Ok;
    }
    const DiskImageStatus status = images.resize(options.positional.first(), bytes, given);
    // A successful resize prints nothing.
    return report(verb, status.code, status.message);
}

// Changes the password of an image. Both flags are required although they carry no value: they
// state that both passwords come on standard input.
int HdiutilCommand::chpass(const Options& options)
{
    const QString verb = options.verb;
    if (!options.has("oldstdinpass") || !options.has("newstdinpass"))
        return usage(verb, QStringLiteral("passwords are read from standard input only: give -oldstdinpass and -newstdinpass"));
    QByteArray input;
    QString error;
    // The two passwords share one stream, so it is read once as a whole and then split; a second
    // read would find it already used up.
    if (!DiskImagePassword::readAll(m_inputFd, &input, &error))
        return report(verb, DiskImageStatus::Failed, error);
    DiskImagePassword oldPassword;
    DiskImagePassword newPassword;
    const bool pair = DiskImagePassword::pairFromInput(input, &oldPassword, &newPassword);
    // Wiped before the result is tested, so the raw bytes are gone on the failure path as well.
    DiskImagePassword::wipe(input);
    if (!pair)
        return report(verb, DiskImageStatus::Failed,
                      QStringLiteral("standard input must hold the old password and the new one, each ended by a zero byte"));
    DiskImages images;
    const DiskImageStatus status = images.changePassword(options.positional.first(), oldPassword, newPassword);
    return report(verb, status.code, status.message);
}

int HdiutilCommand::imageinfo(const Options& options)
{
    // A password given is read (its writer must not block) but not needed: the information lies
    // outside the encrypted part.
    DiskImagePassword password;
    QString error;
    if (options.has("stdinpass") && !readPassword(m_inputFd, &password, &error))
        return report(options.verb, DiskImageStatus::Failed, error);
    DiskImages images;
    QVariantMap info;
    const DiskImageStatus status = images.imageInfo(options.positional.first(), &info);
    if (!status.ok())
        return report(options.verb, status.code, status.message);
    // The same map serves both forms: as a property list, or as indented text through printValue.
    // As elsewhere, -plist wins over -quiet.
    if (options.has("plist"))
        printPlist(info);
    else if (!options.has("quiet"))
        printValue(info, 0);
    return DiskImageStatus::Ok;
}

// The answer is in the output, not in the code: an image without encryption also returns Ok. With
// -quiet and no -plist the caller therefore learns just whether the image could be examined.
int HdiutilCommand::isencrypted(const Options& options)
{
    DiskImages images;
    bool encrypted = false;
    const DiskImageStatus status = images.isEncrypted(options.positional.first(), &encrypted);
    if (!status.ok())
        return report(options.verb, status.code, status.message);
    if (options.has("plist"))
        printPlist(QVariantMap{{QStringLiteral("encrypted"), encrypted}});
    else if (!options.has("quiet"))
        print(QStringLiteral("encrypted: %1\n").arg(encrypted ? QStringLiteral("YES") : QStringLiteral("NO")));
    return DiskImageStatus::Ok;
}
