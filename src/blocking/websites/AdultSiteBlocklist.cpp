#include "blocking/websites/AdultSiteBlocklist.h"

#include "platform/Resources.h"
#include "tracking/HostText.h"

#include <QStringList>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace vesper {

namespace {
constexpr qint64 kHeaderSize = 16;

/// Reads exactly the bytes at the offset, without moving the file's position, so lookups on several threads do not
/// disturb each other.
bool readAt(int descriptor, void* into, qint64 bytes, qint64 offset)
{
    auto* next = static_cast<char*>(into);
    while (bytes > 0) {
        const ssize_t read = ::pread(descriptor, next, static_cast<size_t>(bytes), static_cast<off_t>(offset));
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0)
            return false;
        next += read;
        bytes -= read;
        offset += read;
    }
    return true;
}
} // namespace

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
        m_blockFirsts.clear();
        m_hashCount = 0;
        m_loadFailureMessage = std::move(message);
    };
    if (!m_filePath) {
        fail(QStringLiteral("Adult site list is missing from this build."));
        return;
    }
    m_file = std::make_unique<QFile>(*m_filePath);
    if (!m_file->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        fail(QStringLiteral("Adult site list could not be read: ") + m_file->errorString());
        return;
    }
    const qint64 size = m_file->size();
    if (size == 0) {
        fail(QStringLiteral("Adult site list is empty."));
        return;
    }
    uchar header[kHeaderSize];
    const qint64 headerSize = std::min(size, kHeaderSize);
    if (m_file->read(reinterpret_cast<char*>(header), headerSize) != headerSize) {
        fail(QStringLiteral("Adult site list could not be read: ") + m_file->errorString());
        return;
    }
    // Another kind of file is told as such even when it is short; a list cut off before its table as truncated.
    if (std::memcmp(header, kMagic, std::min<size_t>(headerSize, sizeof kMagic)) != 0) {
        fail(QStringLiteral("Adult site list has an unexpected format."));
        return;
    }
    if (size < kHeaderSize) {
        fail(QStringLiteral("Adult site list is truncated."));
        return;
    }
    const quint32 version = qFromLittleEndian<quint32>(header + 4);
    if (version != 1) {
        fail(QStringLiteral("Adult site list version %1 is not supported.").arg(version));
        return;
    }
    const quint64 count = qFromLittleEndian<quint64>(header + 8);
    if (count == 0 || count > kMaximumEntryCount) {
        fail(QStringLiteral("Adult site list has an invalid entry count."));
        return;
    }
    if (static_cast<quint64>(size) < kHeaderSize + 8 * count) {
        fail(QStringLiteral("Adult site list is truncated."));
        return;
    }
    // The table is read once, in large pieces, for the first hash of each block.
    constexpr qint64 kPieceEntries = 64 * kBlockEntries;
    std::vector<char> piece(8 * kPieceEntries);
    std::vector<quint64> blockFirsts;
    blockFirsts.reserve((count + kBlockEntries - 1) / kBlockEntries);
    for (qint64 entry = 0; entry < static_cast<qint64>(count); entry += kPieceEntries) {
        const qint64 bytes = 8 * std::min(kPieceEntries, static_cast<qint64>(count) - entry);
        if (m_file->read(piece.data(), bytes) != bytes) {
            fail(QStringLiteral("Adult site list could not be read: ") + m_file->errorString());
            return;
        }
        for (qint64 offset = 0; offset < bytes; offset += 8 * kBlockEntries)
            blockFirsts.push_back(qFromLittleEndian<quint64>(piece.data() + offset));
    }
    m_blockFirsts = std::move(blockFirsts);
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
    if (m_hashCount < 1)
        return false;
    // The block whose first hash is the last one not above the hash; hashes compare as unsigned numbers.
    const auto after = std::ranges::upper_bound(m_blockFirsts, hash);
    if (after == m_blockFirsts.begin())
        return false;
    const qint64 block = after - m_blockFirsts.begin() - 1;
    const qint64 first = block * kBlockEntries;
    const qint64 entries = std::min(kBlockEntries, m_hashCount - first);
    std::array<quint64, kBlockEntries> stored;
    if (!readAt(m_file->handle(), stored.data(), 8 * entries, kHeaderSize + 8 * first))
        return false;
    return std::ranges::binary_search(stored.begin(), stored.begin() + entries, hash, {},
                                      [](quint64 entry) { return qFromLittleEndian(entry); });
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
