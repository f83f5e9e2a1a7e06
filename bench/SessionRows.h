#pragma once

#include "tracking/Sqlite.h"

#include <QString>

#include <optional>

/// One stored session of a synthetic history.
struct SessionRow
{
    QString appName;
    QString bundleIdentifier;
    std::optional<QString> focusedUrl;
    double start = 0;
    double end = 0;
};

/// Writes `count` sessions, made in order by `rowAt(i)`, straight into a usage file whose store has set it up: one
/// transaction and one prepared insert, far faster than recording them one by one.
template <typename RowAt> void insertSessionRows(const QString& path, qint64 count, RowAt rowAt)
{
    using namespace vesper;
    const sqlite::Connection connection(path);
    sqlite::Transaction transaction(connection);
    {
        sqlite::Statement insert(connection, "INSERT INTO usage_sessions (app_name, bundle_identifier, focused_url, "
                                             "start_time, end_time) VALUES (?, ?, ?, ?, ?);");
        for (qint64 i = 0; i < count; ++i) {
            const SessionRow row = rowAt(i);
            insert.reset();
            insert.clearBindings();
            insert.bindText(1, row.appName);
            insert.bindText(2, row.bundleIdentifier);
            if (row.focusedUrl)
                insert.bindText(3, *row.focusedUrl);
            else
                insert.bindNull(3);
            insert.bindDouble(4, row.start);
            insert.bindDouble(5, row.end);
            insert.stepToDone();
        }
    }
    transaction.commit();
}
