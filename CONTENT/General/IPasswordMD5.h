#pragma once
// The digest that stands for a project's password: MD5 (RFC 1321) of the password's UTF-8 bytes, no
// salt. Projects store these 16 bytes instead of the password and check typed or remembered passwords
// against them. All 16 bytes 0 mean "no password".
#include <QByteArray>
#include <QString>

#include <array>
#include <optional>

class IPasswordMD5 {
public:
    static constexpr int kLength = 16;

    // An empty digest (16 zero bytes).
    IPasswordMD5() = default;
    static IPasswordMD5 create();
    // The digest of the password; nothing for a null or empty password.
    static std::optional<IPasswordMD5> createWithPassword(const QString& password);
    // An empty digest, filled from the data only when it is exactly 16 bytes long.
    static IPasswordMD5 createWithData(const QByteArray& data);
    // A digest of the 16 bytes at the pointer; nothing for a null pointer.
    static std::optional<IPasswordMD5> createWithArray(const unsigned char* bytes);

    void setEmpty();
    bool isEmpty() const;
    // False, leaving the digest as it was, unless the data is exactly 16 bytes long.
    bool setFromData(const QByteArray& data);
    // Copies 16 bytes; nothing for a null pointer.
    void setFromArray(const unsigned char* bytes);

    QByteArray data() const;
    const unsigned char* pmd5Array() const { return m_pmd5.data(); }
    // Copies the 16 bytes to the caller's buffer (which must hold 16).
    void pmd5Array(unsigned char* buffer) const;

    // False for a null text; otherwise whether the digest of its UTF-8 bytes is this one. The empty
    // text is digested like any other, so it never matches an empty digest.
    bool correspondsToPassword(const QString& password) const;
    // False for no digest; true when all 16 bytes are equal.
    bool isEqualToMD5(const IPasswordMD5* other) const;
    bool operator==(const IPasswordMD5& other) const { return isEqualToMD5(&other); }

    // MD5 of the bytes into `digest`; false only when the digest could not be computed.
    static bool md5(const QByteArray& bytes, unsigned char* digest);

private:
    std::array<unsigned char, kLength> m_pmd5{};
};
