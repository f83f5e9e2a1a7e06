#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace vesper::platform {

/// Follows who owns a well-known name on a bus. Unless told not to, it asks the bus once who owns the name now,
/// without waiting, so that the bus never holds up the caller; each later change of owner is announced as it comes.
/// A change seen before that first answer is newer than the answer, which is then dropped.
class BusNameOwner final : public QObject
{
    Q_OBJECT

public:
    enum class FirstOwner { asked, notAsked };

    BusNameOwner(const QDBusConnection& bus, const QString& name, QObject* parent,
                 FirstOwner first = FirstOwner::asked);

    const QString& name() const { return m_name; }
    /// The unique name that owns the name; empty while nobody does, or before it is known.
    const QString& owner() const { return m_owner; }

Q_SIGNALS:
    /// The first answer (an empty owner when nobody owns the name), then each change of owner.
    void ownerChanged(const QString& owner);

private:
    void setOwner(const QString& owner);

    QString m_name;
    QString m_owner;
    bool m_known = false;
};

} // namespace vesper::platform
