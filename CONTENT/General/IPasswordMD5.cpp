/*
 * Hashes a password and compares the result with a stored digest. The text is encoded as UTF-8,
 * passed through md5() and wiped again; a stored digest comes in as raw bytes, and both meet in
 * isEqualToMD5(). Failure to hash is passed on as "no digest" or "no match", so it cannot pass for
 * a correct password.
 */
#include "IPasswordMD5.h"

#include <mbedtls/md5.h>
#include <mbedtls/version.h>

#include <cstring>

namespace {

// Overwrites a buffer that held a password, in a way the compiler does not drop.
void wipe(QByteArray& bytes)
{
    // Writes through a volatile pointer have to be carried out; plain writes just before clear()
    // could be optimised away.
    volatile char* p = bytes.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        p[i] = 0;
    bytes.clear();
}

} // namespace

bool IPasswordMD5::md5(const QByteArray& bytes, unsigned char* digest)
{
    const auto* input = reinterpret_cast<const unsigned char*>(bytes.constData());
    const size_t length = static_cast<size_t>(bytes.size());
#if MBEDTLS_VERSION_NUMBER >= 0x03000000
    // Both calls return 0 on success; library versions before 3 carry the checked form under the
    // _ret name.
    return mbedtls_md5(input, length, digest) == 0;
#else
    return mbedtls_md5_ret(input, length, digest) == 0;
#endif
}

IPasswordMD5 IPasswordMD5::create() { return IPasswordMD5(); }

std::optional<IPasswordMD5> IPasswordMD5::createWithPassword(const QString& password)
{
    if (password.isEmpty())
        return std::nullopt;
    QByteArray utf8 = password.toUtf8();
    IPasswordMD5 digest;
    const bool ok = md5(utf8, digest.m_pmd5.data());
    // Wiped before the result is looked at, so the failure path leaves no copy either.
    wipe(utf8);
    if (!ok)
        return std::nullopt;
    return digest;
}

IPasswordMD5 IPasswordMD5::createWithData(const QByteArray& data)
{
    IPasswordMD5 digest;
    digest.setFromData(data);
    return digest;
}

std::optional<IPasswordMD5> IPasswordMD5::createWithArray(const unsigned char* bytes)
{
    if (!bytes)
        return std::nullopt;
    IPasswordMD5 digest;
    digest.setFromArray(bytes);
    return digest;
}

void IPasswordMD5::setEmpty() { m_pmd5.fill(0); }

bool IPasswordMD5::isEmpty() const
{
    for (unsigned char b : m_pmd5)
        if (b != 0)
            return false;
    return true;
}

bool IPasswordMD5::setFromData(const QByteArray& data)
{
    if (data.size() != kLength)
        return false;
    std::memcpy(m_pmd5.data(), data.constData(), kLength);
    return true;
}

void IPasswordMD5::setFromArray(const unsigned char* bytes)
{
    if (bytes)
        std::memcpy(m_pmd5.data(), bytes, kLength);
}

QByteArray IPasswordMD5::data() const
{
    return QByteArray(reinterpret_cast<const char*>(m_pmd5.data()), kLength);
}

void IPasswordMD5::pmd5Array(unsigned char* buffer) const
{
    if (buffer)
        std::memcpy(buffer, m_pmd5.data(), kLength);
}

bool IPasswordMD5::correspondsToPassword(const QString& password) const
{
    // Null alone is refused here, while createWithPassword() also refuses empty text.
    if (password.isNull())
        return false;
    QByteArray utf8 = password.toUtf8();
    IPasswordMD5 typed;
    const bool ok = md5(utf8, typed.m_pmd5.data());
    wipe(utf8);
    return ok && isEqualToMD5(&typed);
}

bool IPasswordMD5::isEqualToMD5(const IPasswordMD5* other) const
{
    if (!other)
        return false;
    // Every byte is looked at, so the time taken tells nothing about where they differ.
    unsigned char difference = 0;
    // For example 0x41 ^ 0x43 gives 0x02, and the OR keeps that bit whatever the later bytes are.
    for (int i = 0; i < kLength; ++i)
        difference |= static_cast<unsigned char>(m_pmd5[i] ^ other->m_pmd5[i]);
    return difference == 0;
}
