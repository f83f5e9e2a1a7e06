#pragma once

#include <QtGlobal>

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace vesper::trends {

/// The starts and ends of sessions, held in 11 bytes a session where they allow it rather than in two doubles: each
/// time as a whole number of 2^-22 seconds (every time since early 2004 is one, as a double holds it), the start as
/// an offset from the first start of its block of sessions (6 bytes), the end as the length after the start (5 bytes,
/// up to three days). Read back bit for bit. The first session that does not fit (an earlier or finer time, a
/// longer or negative length, a start before its block's first) turns the whole into plain doubles.
class PackedSessionTimes
{
public:
    PackedSessionTimes() = default;

    void reserve(std::size_t count);
    void append(double start, double end);

    std::size_t size() const { return m_plain ? m_plain->starts.size() : m_startLow.size(); }
    bool empty() const { return size() == 0; }
    /// Whether the times are held packed (none of them kept them from it).
    bool isPacked() const { return !m_plain; }

    double start(std::size_t index) const { return m_plain ? m_plain->starts[index] : seconds(startCount(index)); }
    double end(std::size_t index) const
    {
        return m_plain ? m_plain->ends[index] : seconds(startCount(index) + lengthCount(index));
    }
    /// end(index) - start(index), the same to the bit: packed, both are whole counts, and so is their difference.
    double length(std::size_t index) const
    {
        return m_plain ? m_plain->ends[index] - m_plain->starts[index] : seconds(lengthCount(index));
    }

    /// The positive lengths added up in order, to the bit as a sum of doubles gives it. Packed, that sum is kept as
    /// the sessions come: every partial sum of whole counts below 2^53 is exact, so the doubles' sum is the counts'.
    double totalLength() const;

private:
    static constexpr double kCountsPerSecond = 0x1p22;
    static constexpr int kBlockBits = 10;

    static double seconds(qint64 count) { return double(count) / kCountsPerSecond; }
    qint64 startCount(std::size_t index) const
    {
        return m_blockStarts[index >> kBlockBits] + (qint64(m_startHigh[index]) << 32 | m_startLow[index]);
    }
    qint64 lengthCount(std::size_t index) const { return qint64(m_lengthHigh[index]) << 32 | m_lengthLow[index]; }
    bool appendPacked(double start, double end);
    void unpack();

    struct Plain
    {
        std::vector<double> starts;
        std::vector<double> ends;
    };
    explicit PackedSessionTimes(Plain plain) : m_plain(std::move(plain)) {}

    std::vector<qint64> m_blockStarts;
    std::vector<quint32> m_startLow;
    std::vector<quint16> m_startHigh;
    std::vector<quint32> m_lengthLow;
    std::vector<quint8> m_lengthHigh;
    qint64 m_lengthSum = 0;
    std::optional<Plain> m_plain;
};

} // namespace vesper::trends
