#pragma once

#include <QByteArray>
#include <QList>

namespace vesper::ui {

/// How a fetch ended, as the fetching program hands it back: the fetch's place among the URLs it was given, the
/// HTTP status (0 when no reply came, or it was cut off), and the body when the status is a success.
struct FaviconFetchRecord
{
    int index = 0;
    int status = 0;
    QByteArray body;
    friend bool operator==(const FaviconFetchRecord&, const FaviconFetchRecord&) = default;
};

/// The record as the fetching program writes it: a line "INDEX STATUS LENGTH", then LENGTH bytes of body.
QByteArray encodeFaviconFetchRecord(const FaviconFetchRecord& record);

/// What reading records off the fetching program's output gave: the records complete so far, taken off the
/// front of the buffer; `malformed` when the output is not records, or announces a body over the limit.
struct FaviconFetchRecords
{
    QList<FaviconFetchRecord> records;
    bool malformed = false;
};
FaviconFetchRecords takeFaviconFetchRecords(QByteArray& buffer, qint64 maximumBodyBytes);

} // namespace vesper::ui
