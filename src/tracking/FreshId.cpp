/*
 * Builds a UUID from two 64-bit draws of a per-thread generator, then overwrites the six version
 * and variant bits, which leaves 122 random ones.
 */
#include "tracking/FreshId.h"

#include <QRandomGenerator>
#include <QtEndian>

#include <array>
#include <random>

namespace vesper {

QUuid freshId()
{
    // Each thread seeds its own generator on its first call, so later calls need no lock.
    thread_local std::mt19937_64 generator = [] {
        std::array<quint32, 8> seed{};
        QRandomGenerator::system()->fillRange(seed.data(), seed.size());
        std::seed_seq sequence(seed.begin(), seed.end());
        return std::mt19937_64(sequence);
    }();
    std::array<uchar, 16> bytes{};
    qToBigEndian(generator(), bytes.data());
    qToBigEndian(generator(), bytes.data() + 8);
    bytes[6] = static_cast<uchar>((bytes[6] & 0x0f) | 0x40); // version 4: random
    bytes[8] = static_cast<uchar>((bytes[8] & 0x3f) | 0x80); // the standard variant
    return QUuid::fromRfc4122(QByteArrayView(bytes.data(), bytes.size()));
}

} // namespace vesper
