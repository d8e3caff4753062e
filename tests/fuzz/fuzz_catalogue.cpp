// Feeds random bytes to the catalogue reader. Built only on demand (-DMV_BUILD_FUZZ=ON), with the
// archive sources compiled in under AddressSanitizer and UndefinedBehaviorSanitizer.
//
// As a libFuzzer target: LLVMFuzzerTestOneInput. Standalone (the default build): mutates good
// catalogues for the given number of seconds and reports how many inputs were read, refused and
// accepted; any crash or sanitizer report ends the run with the input kept in the work folder.
//   fuzz_catalogue [seconds] [seed]
#include "CBackup.h"
#include "CBackupItem.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <random>

namespace {

struct Work {
    QTemporaryDir dir;
    QByteArray goodBif;
    QByteArray goodBih;
};

Work& work()
{
    static Work w;
    return w;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

// Seeds: a project with settings, archives, folders, history and odd names, saved for real.
void makeSeeds()
{
    CBackup project(QStringLiteral("Seed"));
    project.setName(QStringLiteral("Seed project"));
    project.setPasswordDigest(QByteArray(16, '\x42'));
    project.setNextProcessDate(QDateTime::currentDateTimeUtc());
    project.addArchName(QStringLiteral("full_Seed_2024-03-04_18-30-00_lp.tgz"));
    project.addArchName(QStringLiteral("incr_Seed_2024-03-05_18-30-00_lp.tgz.aes256.cnt3"));
    CBackupItem* root = project.insertNewItem(QStringLiteral("/data"), nullptr);
    root->setAttributes(cbiaFolder | cbiaIncludedByDefault);
    CBackupItem* sub = root->insertNewItem(QStringLiteral("sub"), root);
    sub->setAttributes(cbiaFolder | cbiaIncludedByDefault);
    sub->insertNewItem(QStringLiteral("._x"), sub)->setAttributes(cbiaFromArchiveListing);
    for (int i = 0; i < 5; ++i) {
        CBackupItem* file = root->insertNewItem(QStringLiteral("file %1").arg(i), root);
        file->addHistoryStateChanging(0, 3);
        file->addHistoryStateChanging(quint16(i), 2);
    }
    const QString bif = work().dir.path() + QStringLiteral("/seed.bif");
    project.saveTo(bif, true);
    QFile a(bif), b(work().dir.path() + QStringLiteral("/seed.bih"));
    a.open(QIODevice::ReadOnly);
    b.open(QIODevice::ReadOnly);
    work().goodBif = a.readAll();
    work().goodBih = b.readAll();
}

// Reads one pair of files with both loaders; true when the full load accepted them.
bool readPair(const QByteArray& bif, const QByteArray& bih)
{
    const QString path = work().dir.path() + QStringLiteral("/case.bif");
    writeFile(path, bif);
    writeFile(work().dir.path() + QStringLiteral("/case.bih"), bih);
    CBackup top(QString{});
    top.loadTopContentLevel(path, false);
    CBackup full(QString{});
    return full.load(path, false);
}

QByteArray mutate(const QByteArray& good, std::mt19937_64& random)
{
    QByteArray bytes = good;
    const int rounds = 1 + int(random() % 8);
    for (int r = 0; r < rounds && !bytes.isEmpty(); ++r) {
        const qsizetype at = qsizetype(random() % quint64(bytes.size()));
        switch (random() % 7) {
        case 0: bytes[at] = char(random()); break;                                   // a random byte
        case 1: bytes[at] = char(bytes.at(at) ^ (1 << (random() % 8))); break;       // a bit
        case 2: bytes.truncate(at); break;                                           // cut
        case 3: bytes.insert(at, QByteArray(int(random() % 16), char(random()))); break;
        case 4: bytes.remove(at, qsizetype(random() % 16)); break;
        case 5: { // a 32-bit field set to an edge value
            static const quint32 edges[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE, 4000001, 22, 23};
            const quint32 v = edges[random() % (sizeof edges / sizeof edges[0])];
            for (int i = 0; i < 4 && at + i < bytes.size(); ++i)
                bytes[at + i] = char(v >> (8 * (3 - i)));
            break;
        }
        default: // a copy of another part
            if (bytes.size() > 8) {
                const qsizetype from = qsizetype(random() % quint64(bytes.size()));
                bytes.insert(at, bytes.mid(from, qsizetype(random() % 32)));
            }
        }
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool seeded = false;
    if (!seeded) {
        makeSeeds();
        seeded = true;
    }
    if (size == 0)
        return 0;
    const QByteArray input(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    if (data[0] & 1)
        readPair(work().goodBif, input);
    else
        readPair(input, work().goodBih);
    return 0;
}

#ifndef MV_FUZZ_LIBFUZZER
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Every refused input leaves a warning line: millions of them say nothing.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const quint64 seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : quint64(QDateTime::currentMSecsSinceEpoch());
    makeSeeds();
    if (!readPair(work().goodBif, work().goodBih)) {
        std::fprintf(stderr, "the seed catalogue does not load\n");
        return 2;
    }
    std::mt19937_64 random(seed);
    const qint64 end = QDateTime::currentMSecsSinceEpoch() + qint64(seconds) * 1000;
    quint64 runs = 0, accepted = 0;
    while (QDateTime::currentMSecsSinceEpoch() < end) {
        const bool header = random() % 2;
        const QByteArray bif = header ? work().goodBif : mutate(work().goodBif, random);
        const QByteArray bih = header ? mutate(work().goodBih, random) : work().goodBih;
        if (readPair(bif, bih))
            ++accepted;
        ++runs;
    }
    std::printf("seed %llu: %llu inputs in %d s, %llu accepted, %llu refused, no crash\n",
                static_cast<unsigned long long>(seed), static_cast<unsigned long long>(runs), seconds,
                static_cast<unsigned long long>(accepted), static_cast<unsigned long long>(runs - accepted));
    return 0;
}
#endif
