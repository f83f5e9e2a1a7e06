#pragma once

#include <QFile>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace vesper {

/// The built-in list of adult domains: a sorted table of 64-bit FNV-1a hashes of domain names in a file. A domain
/// covers its subdomains. Loaded once, on first use; a failure is kept as a user-facing text and every lookup then
/// answers false. Only the first hash of each block of the table is held in memory; a lookup reads its one block from
/// the file, so the table takes no resident memory between lookups (the file stays open).
class AdultSiteBlocklist
{
public:
    static constexpr char kMagic[4] = {'V', 'P', 'A', 'D'};
    static constexpr quint64 kMaximumEntryCount = 0x0FFFFFFFFFFFFFFDull;

    /// A list read from the file at the path; nothing means the build has no list.
    explicit AdultSiteBlocklist(std::optional<QString> filePath);
    AdultSiteBlocklist(const AdultSiteBlocklist&) = delete;
    AdultSiteBlocklist& operator=(const AdultSiteBlocklist&) = delete;

    /// The application's list, "adult-domains.bin" among its resources.
    static AdultSiteBlocklist& shared();

    /// Loads and checks the file the first time; never again, also not after a failure.
    void loadIfNeeded();
    /// The host or one of its parent domains of at least two labels is listed.
    bool contains(const QString& host);
    /// Whether the hash is an entry of the loaded table. Does not load.
    bool containsHash(quint64 hash) const;
    static quint64 fnv1a64(const QByteArray& utf8);
    /// The host in the form its entries are hashed in: trimmed of white space and of dots at both ends, lower
    /// case, empty labels dropped, labels joined by single dots. Empty when nothing is left; may be one label.
    static QString normalizedLookupHost(const QString& host);

    qint64 hashCount() const { return m_hashCount; }
    /// Why the list is not in use, for the user: missing, unreadable, empty, truncated, of another format or
    /// version, or with an impossible entry count. Nothing before the load and after one that worked.
    const std::optional<QString>& loadFailureMessage() const { return m_loadFailureMessage; }

private:
    std::optional<QString> m_filePath;
    /// Entries of the table in a block: one read of a lookup.
    static constexpr qint64 kBlockEntries = 128;

    std::unique_ptr<QFile> m_file;
    /// The first hash of each block, in table order.
    std::vector<quint64> m_blockFirsts;
    qint64 m_hashCount = 0;
    bool m_didAttemptLoad = false;
    std::optional<QString> m_loadFailureMessage;
};

} // namespace vesper
