/*
 * Answers whether a host, or a domain above it, is in a list of 64-bit name hashes kept in a file.
 * The first lookup of a non-empty host maps the file and checks its header; later ones search the
 * mapped table in place. When loading fails, the table stays empty, a message is kept, and lookups
 * answer false.
 */
#include "blocking/AdultSiteBlocklist.h"

#include "platform/Resources.h"

#include <QStringList>
#include <QtEndian>

#include <cstring>

namespace vesper {

namespace {
// The version at byte 4 and the 8-byte count at byte 8 end at byte 16, where the hashes begin.
constexpr qint64 kHeaderSize = 16;
}

AdultSiteBlocklist::AdultSiteBlocklist(std::optional<QString> filePath) : m_filePath(std::move(filePath)) {}

AdultSiteBlocklist& AdultSiteBlocklist::shared()
{
    static AdultSiteBlocklist list(platform::resourcePath(QStringLiteral("adult-domains.bin")));
    return list;
}

void AdultSiteBlocklist::loadIfNeeded()
{
    if (m_didAttemptLoad)
        return;
    // Set before the attempt, so a failed load is not tried again by later lookups.
    m_didAttemptLoad = true;

    const auto fail = [this](QString message) {
        m_file.reset();
        m_table = nullptr;
        m_hashCount = 0;
        m_loadFailureMessage = std::move(message);
    };
    if (!m_filePath) {
        fail(QStringLiteral("Adult site list is missing from this build."));
        return;
    }
    m_file = std::make_unique<QFile>(*m_filePath);
    if (!m_file->open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("Adult site list could not be read: ") + m_file->errorString());
        return;
    }
    const qint64 size = m_file->size();
    // An empty file is not mapped, so it is reported as truncated rather than unreadable.
    const uchar* data = size > 0 ? m_file->map(0, size) : nullptr;
    if (size > 0 && !data) {
        fail(QStringLiteral("Adult site list could not be read: ") + m_file->errorString());
        return;
    }
    if (size < kHeaderSize) {
        fail(QStringLiteral("Adult site list is truncated."));
        return;
    }
    if (std::memcmp(data, kMagic, sizeof kMagic) != 0) {
        fail(QStringLiteral("Adult site list has an unexpected format."));
        return;
    }
    const quint32 version = qFromLittleEndian<quint32>(data + 4);
    if (version != 1) {
        fail(QStringLiteral("Adult site list version %1 is not supported.").arg(version));
        return;
    }
    const quint64 count = qFromLittleEndian<quint64>(data + 8);
    // Checked before the multiplication below, which would wrap to 0 for a count of 2^61.
    if (count == 0 || count > kMaximumEntryCount) {
        fail(QStringLiteral("Adult site list has an invalid entry count."));
        return;
    }
    // Three entries need 16 + 24 = 40 bytes; a longer file passes and its tail is ignored.
    if (static_cast<quint64>(size) < kHeaderSize + 8 * count) {
        fail(QStringLiteral("Adult site list is truncated."));
        return;
    }
    // Points into the mapping, so m_file must live as long as the table is used.
    m_table = data + kHeaderSize;
    m_hashCount = static_cast<qint64>(count);
}

bool AdultSiteBlocklist::contains(const QString& host)
{
    QString normalized = host.trimmed();
    qsizetype begin = 0;
    qsizetype end = normalized.size();
    while (begin < end && normalized.at(begin) == u'.')
        ++begin;
    while (end > begin && normalized.at(end - 1) == u'.')
        --end;
    normalized = normalized.mid(begin, end - begin).toLower();
    if (normalized.isEmpty())
        return false;

    loadIfNeeded();
    if (m_hashCount < 1)
        return false;
    const QStringList labels = normalized.split(u'.', Qt::SkipEmptyParts);
    // For "a.example.com" this tries "a.example.com", then "example.com"; a last label alone, such
    // as "com", is not looked up.
    for (qsizetype i = 0; i + 1 < labels.size(); ++i) {
        const QString suffix = labels.mid(i).join(u'.');
        if (containsHash(fnv1a64(suffix.toUtf8())))
            return true;
    }
    return false;
}

bool AdultSiteBlocklist::containsHash(quint64 hash) const
{
    if (!m_table || m_hashCount < 1)
        return false;
    // The bounds are signed because high reaches -1 when the hash is below the first entry. The
    // search needs the entries in ascending unsigned order.
    qint64 low = 0;
    qint64 high = m_hashCount - 1;
    while (low <= high) {
        const qint64 mid = low + (high - low) / 2;
        const quint64 entry = qFromLittleEndian<quint64>(m_table + 8 * mid);
        if (entry == hash)
            return true;
        if (entry > hash)
            high = mid - 1;
        else
            low = mid + 1;
    }
    return false;
}

quint64 AdultSiteBlocklist::fnv1a64(const QByteArray& utf8)
{
    quint64 hash = 0xcbf29ce484222325ull;
    for (const char byte : utf8) {
        // The cast keeps a byte above 127 from being sign-extended into the upper bits of the
        // hash. The multiplication wraps modulo 2^64, as FNV-1a requires.
        hash ^= static_cast<uchar>(byte);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

} // namespace vesper
