/*
 * Stores session times as packed integer counts for as long as each one fits exactly, and as plain
 * doubles from the first that does not. append tries the packed form and, on refusal, has unpack
 * rebuild all earlier sessions before adding the new one. The change is one-way, and m_plain tells
 * which form is in use.
 */
#include "trends/PackedSessionTimes.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace vesper::trends {

namespace {

/// The time as a whole number of counts that reads back as the same double, or nothing.
std::optional<qint64> countOf(double seconds, double countsPerSecond)
{
    const double scaled = seconds * countsPerSecond;
    // Written as a negated "less than" so that NaN is refused too; the bound keeps the cast to
    // qint64 in range.
    if (!(std::abs(scaled) < 0x1p62) || std::trunc(scaled) != scaled)
        return std::nullopt;
    const auto count = qint64(scaled);
    // Compares bits, not values, because -0.0 equals 0.0 yet would read back as 0.0.
    if (std::bit_cast<quint64>(double(count) / countsPerSecond) != std::bit_cast<quint64>(seconds))
        return std::nullopt;
    return count;
}

} // namespace

void PackedSessionTimes::reserve(std::size_t count)
{
    if (m_plain) {
        m_plain->starts.reserve(count);
        m_plain->ends.reserve(count);
        return;
    }
    // One entry per 1024 sessions: 2500 sessions need (2500 >> 10) + 1 = 3.
    m_blockStarts.reserve((count >> kBlockBits) + 1);
    m_startLow.reserve(count);
    m_startHigh.reserve(count);
    m_lengthLow.reserve(count);
    m_lengthHigh.reserve(count);
}

void PackedSessionTimes::append(double start, double end)
{
    if (!m_plain && appendPacked(start, end))
        return;
    if (!m_plain)
        unpack();
    m_plain->starts.push_back(start);
    m_plain->ends.push_back(end);
}

bool PackedSessionTimes::appendPacked(double start, double end)
{
    const std::optional<qint64> startCount = countOf(start, kCountsPerSecond);
    const std::optional<qint64> endCount = countOf(end, kCountsPerSecond);
    if (!startCount || !endCount)
        return false;
    const std::size_t index = m_startLow.size();
    const bool opensBlock = (index & ((std::size_t(1) << kBlockBits) - 1)) == 0;
    const qint64 offset = opensBlock ? 0 : *startCount - m_blockStarts.back();
    const qint64 length = *endCount - *startCount;
    // All checks come before the first push, so a refused session leaves the lists equally long,
    // as unpack needs. The length limit of 2^40 counts is 2^18 = 262144 seconds.
    if (offset < 0 || offset >= qint64(1) << 48 || length < 0 || length >= qint64(1) << 40)
        return false;
    if (opensBlock)
        m_blockStarts.push_back(*startCount);
    // The cast keeps the low 32 bits, the shift the rest: an offset of 1024 seconds is 2^32
    // counts, stored as low 0 and high 1.
    m_startLow.push_back(quint32(offset));
    m_startHigh.push_back(quint16(offset >> 32));
    m_lengthLow.push_back(quint32(length));
    m_lengthHigh.push_back(quint8(length >> 32));
    m_lengthSum += length;
    return true;
}

double PackedSessionTimes::totalLength() const
{
    if (!m_plain && m_lengthSum < qint64(1) << 53)
        return seconds(m_lengthSum);
    double total = 0;
    // From 2^53 counts on, doubles may round, so the additions are really carried out. Plain
    // sessions may have negative lengths, which count as 0.
    for (std::size_t i = 0; i < size(); ++i)
        total += std::max(0.0, length(i));
    return total;
}

void PackedSessionTimes::unpack()
{
    Plain plain;
    const std::size_t count = size();
    // The capacity carries over room asked for by an earlier reserve.
    plain.starts.reserve(std::max(count, m_startLow.capacity()));
    plain.ends.reserve(std::max(count, m_startLow.capacity()));
    for (std::size_t index = 0; index < count; ++index) {
        // start() and end() still read the packed lists here, since m_plain is not set until the
        // assignment below.
        plain.starts.push_back(start(index));
        plain.ends.push_back(end(index));
    }
    // A new value in place of this one lets the packed lists' memory go.
    *this = PackedSessionTimes(std::move(plain));
}

} // namespace vesper::trends
