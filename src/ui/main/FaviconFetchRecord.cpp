/*
 * Turns fetch results into bytes and back. The header line announces the body's length, so a body
 * may itself hold newlines. The reader removes whole records from the front of the buffer and
 * leaves an incomplete one, header included, for a later call.
 */
#include "ui/main/FaviconFetchRecord.h"

namespace vesper::ui {

QByteArray encodeFaviconFetchRecord(const FaviconFetchRecord& record)
{
    return QByteArray::number(record.index) + ' ' + QByteArray::number(record.status) + ' ' +
           QByteArray::number(record.body.size()) + '\n' + record.body;
}

FaviconFetchRecords takeFaviconFetchRecords(QByteArray& buffer, qint64 maximumBodyBytes)
{
    // A header is three short numbers; a longer line without its end is no header.
    constexpr qsizetype kLongestHeader = 64;
    FaviconFetchRecords result;
    qsizetype taken = 0;
    while (true) {
        const qsizetype end = buffer.indexOf('\n', taken);
        if (end < 0) {
            result.malformed = buffer.size() - taken > kLongestHeader;
            break;
        }
        const QList<QByteArray> fields = buffer.mid(taken, end - taken).split(' ');
        bool numbers = fields.size() == 3;
        FaviconFetchRecord record;
        qint64 length = 0;
        if (numbers) {
            bool indexRead = false;
            bool statusRead = false;
            bool lengthRead = false;
            record.index = fields[0].toInt(&indexRead);
            record.status = fields[1].toInt(&statusRead);
            length = fields[2].toLongLong(&lengthRead);
            // The limit is checked on the header alone, before waiting for the body.
            numbers = indexRead && statusRead && lengthRead && record.index >= 0 && record.status >= 0 && length >= 0 &&
                      length <= maximumBodyBytes;
        }
        if (!numbers) {
            result.malformed = true;
            break;
        }
        if (buffer.size() - (end + 1) < length)
            break;
        record.body = buffer.mid(end + 1, length);
        // For "0 200 3", a newline and "abc", the newline is at 7, so the next header starts at 7
        // + 1 + 3 = 11.
        taken = end + 1 + length;
        result.records.append(std::move(record));
    }
    // Records ahead of a malformed header are still returned and removed; the malformed one stays
    // in the buffer.
    buffer.remove(0, taken);
    return result;
}

} // namespace vesper::ui
