#pragma once
// One message between the main application and the launcher: a string-keyed JSON object with its
// "Type", the "SenderData" of the program that made it, and the keys of its type. It is made, filled,
// sent and dropped within one operation; a receiver rebuilds it from the text it heard.
//
// The content is kept as the JSON library's own object, so numbers, texts and arrays travel exactly
// as they were stored; the text is always written by the library.
#include "LauncherConnect.h"
#include "QVAgentState.h"

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <memory>

struct cJSON;

class QVConnectMessage {
public:
    // No content.
    QVConnectMessage();
    // From a text heard on the bus: content only when the text begins with "{" and is one JSON
    // object (nothing after it).
    explicit QVConnectMessage(const QString& text);
    QVConnectMessage(const QVConnectMessage& other);
    QVConnectMessage& operator=(const QVConnectMessage& other);
    QVConnectMessage(QVConnectMessage&&) noexcept;
    QVConnectMessage& operator=(QVConnectMessage&&) noexcept;
    ~QVConnectMessage();

    // {"SenderData": {...}} of this program, without "Type".
    static QVConnectMessage messageWithSender();
    static QVConnectMessage messageWithSenderAndType(qint64 type);
    static QVConnectMessage messageWithString(const QString& text) { return QVConnectMessage(text); }
    // The text's object with "Type" set and "SenderData" replaced by this program's; no content when
    // the text is no JSON object.
    static QVConnectMessage messageWithSenderAndTypeString(qint64 type, const QString& text);

    // "SenderData"."ProgramType" written by the sender constructors: 1 in the main application (the
    // default), 2 in the launcher. Set once at start.
    static void setSenderProgramType(qint64 programType);
    static qint64 senderProgramTypeSetting();

    bool hasContent() const { return m_content != nullptr; }

    void setType(qint64 type);
    qint64 type() const;
    qint64 senderProgramType() const;
    qint64 senderPromotionType() const;

    // Acceptance of a received message by its content: it carries the counterpart's "SenderData"
    // (program type and promotion type 4) and a type that travels in that direction. The main
    // application takes 2, 3, 4 and 7 from the launcher; the launcher takes 1, 3, 4, 5 and 6 from
    // the main application. A message without content (not JSON) is never accepted. Who really sent
    // it is the bus's to say (LauncherConnect::isSentByOwnerOf), not the text's.
    bool isAcceptedByMainApplication() const;
    bool isAcceptedByLauncher() const;
    static bool isTypeFromLauncher(qint64 type);
    static bool isTypeFromMainApplication(qint64 type);

    // Setters do nothing for an empty key, a null value, or no content.
    void setIntForKey(qint64 value, const QString& key);
    void setFloatForKey(double value, const QString& key);
    void setStringForKey(const QString& value, const QString& key);
    // An array of texts, numbers, booleans (and nested arrays).
    void setArrayForKey(const QVariantList& value, const QString& key);
    // textFromDate of the date; nothing for an invalid date or 1970-01-01 00:00 UTC.
    void setDateForKey(const QDateTime& date, const QString& key);

    // The stored number; the default for an empty key, no content or an absent (or non-number) key.
    qint64 intForKeyDefault(const QString& key, qint64 defaultValue) const;
    double floatForKeyDefault(const QString& key, double defaultValue) const;
    // The stored text; the default only for an empty key or no content; an absent key gives a null text.
    QString stringForKeyDefault(const QString& key, const QString& defaultValue) const;
    // The stored array; invalid when absent (or no content).
    QVariant arrayForKey(const QString& key) const;
    // dateFromText of the stored text; the default only for an empty key or no content; an absent key
    // gives an invalid date.
    QDateTime dateForKeyDefault(const QString& key, const QDateTime& defaultValue) const;

    // "AgentState" = the state's object; nothing without content.
    void setAgentState(const QVAgentState& state);
    // Loads "AgentState" into the state; false, with nothing changed, without content or "State".
    bool getAgentStateTo(QVAgentState* state) const;

    // The compact JSON text; null without content.
    QString string() const;

    // Posts the text on the session bus. Refused (false) without content or with type 0, and when
    // there is no session bus.
    bool send() const;

private:
    cJSON* item(const QString& key) const;
    void replaceItem(const QString& key, cJSON* value);

    cJSON* m_content = nullptr;
};
