#pragma once
// The argument arrays of the archive tools and the way a step's stages become the processes that
// really run: compression by its own stage (pigz, or gzip where pigz is missing) instead of tar's
// -z, and openssl's password over a private descriptor with a key derivation that fits the archive.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Key derivations of openssl's enc command.
enum class CBKeyDerivation {
    Pbkdf2,    // what new archives are written with
    Sha256,    // single iteration, OpenSSL 1.1 and later by default
    Md5,       // single iteration, older OpenSSL by default
};

// The descriptor openssl reads its password from (the first one handed to it).
inline constexpr int kPasswordFd = 3;

namespace CBArchiveTools {

// "-pbkdf2 -iter 600000 -md sha256", "-md sha256" or "-md md5".
QStringList keyDerivationArguments(CBKeyDerivation kdf);
// The cipher option of an encryption method ("-aes-256-cbc"), with the legacy provider for
// Blowfish; empty for none or an unknown method.
QStringList cipherArguments(quint32 method);
// An encrypting stage: openssl enc -e with the cipher, the slow key derivation and a salt. Its
// password option is added when the step starts.
QStringList opensslEncryptArguments(quint32 method);
// A decrypting stage whose archive path goes in at index 3 (after "-in"); the key derivation and
// the password option are added when the step starts.
QStringList opensslDecryptArguments(quint32 method);
inline constexpr int kOpensslArchiveIndex = 3;

// pigz when it is installed (compression on every core, same format), else gzip.
QString gzipTool();
// Overrides the search (tests); empty goes back to it.
void setGzipToolForTests(const QString& path);

// Whether the bytes begin like gzip or tar data.
bool looksLikeArchiveData(const QByteArray& head);

// Which derivation decrypts the archive file at path: the first whose first block decrypts to gzip
// or tar data, tried in the order Pbkdf2, Sha256, Md5. Nothing when none does (a wrong password).
// The stage is a decrypting openssl stage (cipher and providers are taken from it).
std::optional<CBKeyDerivation> probeKeyDerivation(const QStringList& opensslStage, const QString& path,
                                                  const QByteArray& password);

// Whether a stage runs openssl, and whether it decrypts.
bool isOpensslStage(const QStringList& stage);
bool isDecryptingStage(const QStringList& stage);
// Whether a stage runs tar (by the container's tool table, or by its name).
bool isTarStage(const QStringList& stage);

// One process of a pipeline.
struct Stage {
    QStringList arguments; // element 0: the program
    QString outputFile;    // when set, standard output goes to this new file
    bool password = false; // openssl: reads the password on descriptor kPasswordFd
    bool isTar = false;
    bool isCompression = false;
};

// The processes for a step's stages, in order. A tar stage with gzip compression (-z, --gzip, or
// z in its first option group) loses it and gets a compression stage next to it: after it when it
// creates an archive, before it when it reads one. The archive named by tar's -f then moves to that
// stage. An openssl stage reads its password over kPasswordFd when the step has one.
QList<Stage> expandStages(const QList<QStringList>& stages, bool withPassword);

// A tar stage that creates the archive file it names: that file becomes the stage's output (opened
// by the runner, never through a link) and tar writes the archive to its standard output. False
// when the stage names no such file.
bool archiveToStageOutput(Stage& stage);

} // namespace CBArchiveTools
