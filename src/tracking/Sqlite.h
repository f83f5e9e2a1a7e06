#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>

#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

// A small RAII layer over the SQLite C interface. Every failure is thrown as a UsageDatabaseError carrying the
// connection's error text; a statement is finalized on every path, whatever is thrown.
namespace vesper::sqlite {

/// The SQL NULL as a parameter value.
struct Null
{
    bool operator==(const Null&) const = default;
};

/// One positional parameter: text, 64-bit integer, real or NULL.
using BoundValue = std::variant<Null, QString, qint64, double>;

/// Text, or NULL when absent.
BoundValue textOrNull(const std::optional<QString>& text);
/// A real, or NULL when absent.
BoundValue realOrNull(const std::optional<double>& value);

class Statement;

/// The same UTF-8 bytes read as the same implicitly shared QString: a query whose rows repeat a few texts (names,
/// identifiers, hosts) decodes and stores each of them once.
class TextInterner
{
public:
    /// Where these bytes' text stands among texts(): the same bytes, the same place.
    qsizetype place(QByteArrayView utf8);
    /// Every text met so far, each once, in the order first met.
    const QList<QString>& texts() const { return m_texts; }

private:
    /// A text placed before, found again by a few of its bytes: most rows repeat texts just met, and this spares them
    /// the hash of all their bytes.
    struct Recent
    {
        const char* bytes = nullptr; // in m_bytes
        qsizetype size = -1;
        qsizetype place = -1;
    };
    static constexpr std::size_t kRecent = 64;

    std::deque<QByteArray> m_bytes; // the keys' storage, which never moves
    QHash<QByteArrayView, qsizetype> m_places;
    QList<QString> m_texts;
    std::array<Recent, kRecent> m_recent{};
};

/// An open database connection; closed when destroyed. Used from one thread at a time, so SQLite's own locking
/// of the connection is left out.
class Connection
{
public:
    enum class Access {
        readWrite, ///< creates the file when missing
        readOnly,
    };

    /// Opens the file. Throws cannotOpenDatabase.
    explicit Connection(const QString& path, Access access = Access::readWrite);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* handle() const { return m_handle; }
    /// The connection's current error text, or "Unknown SQLite error" when SQLite gives none.
    QString errorMessage() const;
    void setBusyTimeout(int milliseconds);
    /// Switches the file to the write-ahead log with normal syncing: a commit costs no fsync (the log is synced
    /// at its checkpoints), and every committed transaction still survives the process being killed. Stays in the
    /// rollback journal where the file system cannot hold a log.
    void useWriteAheadLog() const;

    /// Keeps at most this many KiB of the file's pages cached.
    void limitPageCache(int kibibytes) const;

    /// Gives the file's pages the connection keeps cached, and not in use, back to the heap: after a read of the whole
    /// file that nothing reads again soon.
    void releaseCachedPages() const;
    /// Steps through the rows of the query until the page cache is full (a page read then takes the memory of one read
    /// before) or the rows end. The cache's memory is first written by the kernel's read of a page into it, a cost of
    /// new memory too: a read after this one reads into memory already written.
    void fillPageCache(const char* sql) const;
    /// How many pages the connection has read into its cache (from the file or its log) since it was opened.
    qint64 pagesRead() const;
    /// The memory the connection's cached pages take, in bytes: it grows with each page read until the cache is full.
    qint64 cachedPagesSize() const;

    /// Prepares, steps once to "done" and finalizes.
    void execute(const char* sql) const;
    /// The same, with the values bound by position 1, 2, ...
    void execute(const char* sql, const QList<BoundValue>& bindings) const;
    /// Prepares and steps once; the step must give a row, whose column 0 is the result.
    qint64 queryInt(const char* sql) const;

    /// A statement prepared once per connection for this SQL and kept: it comes reset, without bindings. Only one
    /// user of the same SQL at a time (the CachedStatement that hands it out resets it when done). A change of the
    /// schema through execute() drops the kept statements, so that the next use prepares against the new schema
    /// and fails as a statement prepared then would.
    Statement& cachedStatement(const char* sql) const;

private:
    void dropKeptStatementsForSchemaChange(const char* sql) const;

    sqlite3* m_handle = nullptr;
    mutable std::unordered_map<std::string, std::unique_ptr<Statement>> m_statements;
};

/// A prepared statement, finalized when destroyed. Positions of parameters count from 1, columns from 0.
class Statement
{
public:
    /// Throws cannotPrepareStatement.
    Statement(const Connection& connection, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    /// Text is bound with a copy of its own (SQLite's transient destructor).
    void bindText(int position, const QString& text);
    void bindInt64(int position, qint64 value);
    void bindInt32(int position, int value);
    void bindDouble(int position, double value);
    void bindNull(int position);
    void bind(int position, const BoundValue& value);
    /// Binds the values at positions 1, 2, ...
    void bindAll(const QList<BoundValue>& values);

    /// True when a row is ready, false when done; any other answer throws cannotExecuteStatement.
    bool step();
    /// Steps once; the answer must be "done".
    void stepToDone();
    void reset();
    void clearBindings();

    int columnCount() const;
    bool isNull(int column) const;
    /// Absent for NULL.
    std::optional<QString> columnText(int column) const;
    /// The same, with repeated texts shared through the interner.
    std::optional<QString> columnText(int column, TextInterner& texts) const;
    /// The text's place in the interner, or -1 for NULL.
    qsizetype columnTextPlace(int column, TextInterner& texts) const;
    qint64 columnInt64(int column) const;
    double columnDouble(int column) const;

private:
    void check(int resultCode) const;

    const Connection& m_connection;
    sqlite3_stmt* m_statement = nullptr;
};

/// A connection's kept statement for the time of one use; reset and unbound after it, so that no read stays open.
class CachedStatement
{
public:
    CachedStatement(const Connection& connection, const char* sql);
    ~CachedStatement();
    CachedStatement(const CachedStatement&) = delete;
    CachedStatement& operator=(const CachedStatement&) = delete;

    Statement* operator->() const { return &m_statement; }
    Statement& operator*() const { return m_statement; }

private:
    Statement& m_statement;
};

/// "BEGIN IMMEDIATE TRANSACTION;" on construction (a failure is thrown at once, with nothing to undo).
/// Unless committed, destruction runs "ROLLBACK;"; a failing rollback is dropped so that it never hides
/// the error that caused it.
class Transaction
{
public:
    explicit Transaction(const Connection& connection);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    /// Runs "COMMIT;". When it fails the error is thrown and destruction rolls back.
    void commit();

private:
    const Connection& m_connection;
    bool m_finished = false;
};

} // namespace vesper::sqlite
