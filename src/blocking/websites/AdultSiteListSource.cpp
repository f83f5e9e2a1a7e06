/*
 * Builds the adult site list file from a text list. The text is first reduced to distinct domains,
 * which are then hashed, sorted and written behind a 16-byte header. Normalisation and hash both
 * come from AdultSiteBlocklist, because a lookup finds an entry only if both sides treat the name
 * identically.
 */
#include "blocking/websites/AdultSiteListSource.h"

#include "blocking/websites/AdultSiteBlocklist.h"

#include <QList>
#include <QSet>
#include <QtEndian>

#include <algorithm>

namespace vesper {

namespace {

// Must equal the version that AdultSiteBlocklist::loadIfNeeded accepts, or the file is refused
// there.
constexpr quint32 kFormatVersion = 1;

/// An IPv4 or IPv6 address as hosts files write them ("0.0.0.0", "127.0.0.1", "::1", "fe80::1%lo0").
bool isAddress(const QString& token)
{
    if (token.contains(u':'))
        return true;
    return !token.isEmpty() &&
           std::all_of(token.begin(), token.end(), [](QChar c) { return c.isDigit() || c == u'.'; });
}

bool isLocalName(const QString& domain)
{
    static const QSet<QString> kLocalNames = {
        QStringLiteral("localhost"),      QStringLiteral("localhost.localdomain"), QStringLiteral("local"),
        QStringLiteral("broadcasthost"),  QStringLiteral("ip6-localhost"),         QStringLiteral("ip6-loopback"),
        QStringLiteral("ip6-localnet"),   QStringLiteral("ip6-mcastprefix"),       QStringLiteral("ip6-allnodes"),
        QStringLiteral("ip6-allrouters"),
    };
    return kLocalNames.contains(domain);
}

} // namespace

QStringList adultListDomainsFromText(const QString& text)
{
    QStringList domains;
    QSet<QString> seen;
    const QStringList lines = text.split(u'\n');
    for (const QString& rawLine : lines) {
        const QString line = rawLine.left(rawLine.indexOf(u'#')); // the whole line when it has no "#"
        // simplified() also removes the carriage return that a CRLF line end leaves behind.
        QStringList tokens = line.simplified().split(u' ', Qt::SkipEmptyParts);
        if (tokens.size() > 1 && isAddress(tokens.first()))
            tokens.removeFirst();
        for (const QString& token : tokens) {
            if (isAddress(token))
                continue;
            // Normalising comes before the checks, so "A.com." and "a.com" count as the same
            // domain.
            const QString domain = AdultSiteBlocklist::normalizedLookupHost(token);
            if (!domain.contains(u'.') || isLocalName(domain) || seen.contains(domain))
                continue;
            seen.insert(domain);
            domains.append(domain);
        }
    }
    return domains;
}

QByteArray adultListFileData(const QStringList& domains)
{
    QList<quint64> hashes;
    hashes.reserve(domains.size());
    for (const QString& domain : domains)
        hashes.append(AdultSiteBlocklist::fnv1a64(domain.toUtf8()));
    // Sorting serves two purposes: std::unique drops only neighbouring repeats, and the lookup
    // searches the table by bisection in ascending unsigned order.
    std::sort(hashes.begin(), hashes.end());
    hashes.erase(std::unique(hashes.begin(), hashes.end()), hashes.end());
    if (hashes.isEmpty())
        return {};

    // The buffer may start uninitialised because every byte is written below: 4 of magic, 4 of
    // version, 8 of count, then 8 per hash. Three hashes make 40 bytes.
    QByteArray data(16 + 8 * hashes.size(), Qt::Uninitialized);
    auto* bytes = reinterpret_cast<uchar*>(data.data());
    std::copy(std::begin(AdultSiteBlocklist::kMagic), std::end(AdultSiteBlocklist::kMagic), bytes);
    qToLittleEndian<quint32>(kFormatVersion, bytes + 4);
    qToLittleEndian<quint64>(static_cast<quint64>(hashes.size()), bytes + 8);
    for (qsizetype i = 0; i < hashes.size(); ++i)
        qToLittleEndian<quint64>(hashes.at(i), bytes + 16 + 8 * i);
    return data;
}

} // namespace vesper
