#include "blocking/websites/AdultSiteBlocklist.h"

#include "platform/Resources.h"
#include "tracking/HostText.h"

#include <QStringList>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace vesper {

namespace {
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
    if (size == 0) {
        fail(QStringLiteral("Adult site list is empty."));
        return;
    }
    const uchar* data = m_file->map(0, size);
    if (!data) {
        fail(QStringLiteral("Adult site list could not be read: ") + m_file->errorString());
        return;
    }
    // Another kind of file is told as such even when it is short; a list cut off before its table as truncated.
    if (std::memcmp(data, kMagic, std::min<size_t>(size, sizeof kMagic)) != 0) {
        fail(QStringLiteral("Adult site list has an unexpected format."));
        return;
    }
    if (size < kHeaderSize) {
        fail(QStringLiteral("Adult site list is truncated."));
        return;
    }
    const quint32 version = qFromLittleEndian<quint32>(data + 4);
    if (version != 1) {
        fail(QStringLiteral("Adult site list version %1 is not supported.").arg(version));
        return;
    }
    const quint64 count = qFromLittleEndian<quint64>(data + 8);
    if (count == 0 || count > kMaximumEntryCount) {
        fail(QStringLiteral("Adult site list has an invalid entry count."));
        return;
    }
    if (static_cast<quint64>(size) < kHeaderSize + 8 * count) {
        fail(QStringLiteral("Adult site list is truncated."));
        return;
    }
    m_table = data + kHeaderSize;
    m_hashCount = static_cast<qint64>(count);
}

QString AdultSiteBlocklist::normalizedLookupHost(const QString& host)
{
    // Lookups run for every page check, so a host already in this form is returned without a copy.
    QString normalized = trimmedOfSpaceThenDots(host).toLower();
    if (normalized.contains(QStringLiteral("..")))
        normalized = normalized.split(u'.', Qt::SkipEmptyParts).join(u'.');
    return normalized;
}

bool AdultSiteBlocklist::contains(const QString& host)
{
    const QString normalized = normalizedLookupHost(host);
    if (normalized.isEmpty())
        return false;

    loadIfNeeded();
    if (m_hashCount < 1)
        return false;
    // Every suffix that starts a label and still has two labels, longest first. The normalised form has no
    // empty labels, so each suffix is exactly the labels from one position on, joined by single dots.
    const QByteArray utf8 = normalized.toUtf8();
    const qsizetype lastDot = utf8.lastIndexOf('.');
    if (lastDot < 0)
        return false;
    qsizetype start = 0;
    while (start < lastDot) {
        if (containsHash(fnv1a64(QByteArray::fromRawData(utf8.constData() + start, utf8.size() - start))))
            return true;
        start = utf8.indexOf('.', start) + 1;
    }
    return false;
}

bool AdultSiteBlocklist::containsHash(quint64 hash) const
{
    if (!m_table || m_hashCount < 1)
        return false;
    // Binary search for the last entry not above the hash, comparing as unsigned numbers. Without a branch on
    // the comparison, and with both places the next step may read fetched ahead, a lookup in a large table
    // waits for memory far less than a search that stops at the first equal entry.
    const auto entryAt = [this](qint64 index) { return qFromLittleEndian<quint64>(m_table + 8 * index); };
    qint64 base = 0;
    qint64 length = m_hashCount;
    while (length > 1) {
        const qint64 half = length / 2;
        const qint64 nextHalf = (length - half) / 2;
        __builtin_prefetch(m_table + 8 * (base + nextHalf));
        __builtin_prefetch(m_table + 8 * (base + half + nextHalf));
        base = entryAt(base + half) <= hash ? base + half : base;
        length -= half;
    }
    return entryAt(base) == hash;
}

quint64 AdultSiteBlocklist::fnv1a64(const QByteArray& utf8)
{
    quint64 hash = 0xcbf29ce484222325ull;
    for (const char byte : utf8) {
        hash ^= static_cast<uchar>(byte);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

} // namespace vesper
