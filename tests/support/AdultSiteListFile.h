/*
 * Turns domain names into a binary list file: a 16-byte header, then one 8-byte hash per domain in
 * ascending order, all numbers little-endian.
 */
#pragma once

#include "blocking/websites/AdultSiteBlocklist.h"

#include <QFile>
#include <QList>
#include <QStringList>
#include <QtEndian>

#include <algorithm>

namespace vesper::test {

/// Writes an adult-site list file that holds exactly these domains; false when it cannot be written.
inline bool writeAdultSiteList(const QString& path, const QStringList& domains)
{
    QList<quint64> hashes;
    for (const QString& domain : domains)
        hashes.append(AdultSiteBlocklist::fnv1a64(domain.toUtf8()));
    std::ranges::sort(hashes);
    QByteArray bytes(AdultSiteBlocklist::kMagic, 4);
    // The magic fills bytes 0 to 3, the number 1 bytes 4 to 7 and the count bytes 8 to 15; two
    // domains make 32 bytes.
    bytes.resize(16 + 8 * hashes.size());
    qToLittleEndian<quint32>(1, bytes.data() + 4);
    qToLittleEndian<quint64>(hashes.size(), bytes.data() + 8);
    for (qsizetype i = 0; i < hashes.size(); ++i)
        qToLittleEndian<quint64>(hashes.at(i), bytes.data() + 16 + 8 * i);
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace vesper::test
