// The adult site list: the built-in one (about 61,000 hashes, built from the shipped hosts list) and one of
// 1,000,000 hashes, far above it. How long a host lookup takes (a mix of listed and unlisted hosts of three and four
// labels) and how long a load takes, and that the load keeps no copy of the table (resident memory before and
// after).

#include "blocking/websites/AdultSiteBlocklist.h"

#include "blocking/websites/AdultSiteListSource.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include <unistd.h>

using namespace vesper;

namespace {

constexpr qint64 kEntryCount = 1'000'000;
constexpr int kListedDomains = 1000;

QString listedDomain(int i)
{
    return QStringLiteral("adult%1.com").arg(i);
}

/// The list file: the hashes of the listed domains among random others, written once per run.
const QString& listPath()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        QStringList domains;
        for (int i = 0; i < kListedDomains; ++i)
            domains.append(listedDomain(i));
        QByteArray data = adultListFileData(domains);
        QList<quint64> hashes;
        for (qsizetype i = 16; i < data.size(); i += 8)
            hashes.append(qFromLittleEndian<quint64>(data.constData() + i));
        std::mt19937_64 random(20240611);
        while (hashes.size() < kEntryCount)
            hashes.append(random());
        std::ranges::sort(hashes);
        data.resize(16 + 8 * hashes.size());
        qToLittleEndian<quint64>(hashes.size(), data.data() + 8);
        for (qsizetype i = 0; i < hashes.size(); ++i)
            qToLittleEndian<quint64>(hashes.at(i), data.data() + 16 + 8 * i);
        const QString filePath = dir.filePath(QStringLiteral("adult-domains.bin"));
        QFile file(filePath);
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
            qFatal("cannot write the benchmark list");
        return filePath;
    }();
    return path;
}

/// Hosts of three and four labels: a quarter listed through their parent domain, the rest not listed.
std::vector<QString> lookupHosts()
{
    std::vector<QString> hosts;
    for (int i = 0; i < 1024; ++i) {
        switch (i % 4) {
        case 0:
            hosts.push_back(QStringLiteral("www.") + listedDomain(i % kListedDomains));
            break;
        case 1:
            hosts.push_back(QStringLiteral("mail.news%1.example.org").arg(i));
            break;
        case 2:
            hosts.push_back(QStringLiteral("www.shop%1.com").arg(i));
            break;
        default:
            hosts.push_back(QStringLiteral("static.cdn%1.bbc.co.uk").arg(i));
            break;
        }
    }
    return hosts;
}

struct Resident
{
    long totalKiB = 0;
    long privateKiB = 0; // not backed by a file: what a copy of the list would add to
};

Resident resident()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> pages = statm.readAll().split(' ');
    if (pages.size() < 3)
        return {};
    const long pageKiB = sysconf(_SC_PAGESIZE) / 1024;
    return {pages.at(1).toLong() * pageKiB, (pages.at(1).toLong() - pages.at(2).toLong()) * pageKiB};
}

/// Lookups of the hosts in turn in the list at the path, which must load with the expected count.
void runLookups(benchmark::State& state, const QString& path, qint64 expectedCount, const std::vector<QString>& hosts)
{
    AdultSiteBlocklist list(path);
    list.loadIfNeeded();
    if (list.hashCount() != expectedCount) {
        state.SkipWithError("list did not load");
        return;
    }
    size_t next = 0;
    int64_t hits = 0;
    for (auto _ : state) {
        // Not const: the compiler must take it that DoNotOptimize may change it, so the lookup cannot be folded away.
        bool found = list.contains(hosts[next]);
        benchmark::DoNotOptimize(found);
        hits += found;
        next = (next + 1) % hosts.size();
    }
    state.counters["hit_share"] = benchmark::Counter(double(hits) / double(state.iterations()));
}

/// Loads of the list at the path, with its size and what the first load added to resident memory.
void runLoads(benchmark::State& state, const QString& path)
{
    Resident growth;
    qint64 entries = 0;
    {
        // The first load of the run, before any lookup touches the table.
        const Resident before = resident();
        AdultSiteBlocklist list(path);
        list.loadIfNeeded();
        const Resident after = resident();
        growth = {after.totalKiB - before.totalKiB, after.privateKiB - before.privateKiB};
        entries = list.hashCount();
    }
    if (entries < 1) {
        state.SkipWithError("list did not load");
        return;
    }
    for (auto _ : state) {
        AdultSiteBlocklist list(path); // a list loads once, so each load needs its own
        list.loadIfNeeded();
        benchmark::DoNotOptimize(list.hashCount());
    }
    state.counters["entries"] = benchmark::Counter(double(entries));
    state.counters["file_KiB"] = benchmark::Counter(double(QFile(path).size()) / 1024.0);
    state.counters["resident_growth_KiB"] = benchmark::Counter(double(growth.totalKiB));
    state.counters["private_growth_KiB"] = benchmark::Counter(double(growth.privateKiB));
}

void BM_Contains(benchmark::State& state)
{
    runLookups(state, listPath(), kEntryCount, lookupHosts());
}
BENCHMARK(BM_Contains);

void BM_Load(benchmark::State& state)
{
    runLoads(state, listPath());
}
BENCHMARK(BM_Load)->Unit(benchmark::kMicrosecond);

/// Hosts for the built-in list, like lookupHosts(): a quarter are subdomains of domains of the shipped source.
std::vector<QString> builtInLookupHosts()
{
    QFile source(QStringLiteral(VESPER_ADULT_LIST_SOURCE));
    if (!source.open(QIODevice::ReadOnly))
        qFatal("cannot read the adult list source");
    const QStringList domains = adultListDomainsFromText(QString::fromUtf8(source.readAll()));
    std::vector<QString> hosts = lookupHosts();
    for (size_t i = 0; i < hosts.size(); i += 4)
        hosts[i] = QStringLiteral("www.") + domains.at(static_cast<qsizetype>(i * 59) % domains.size());
    return hosts;
}

qint64 builtInEntryCount()
{
    AdultSiteBlocklist list(QStringLiteral(VESPER_ADULT_LIST_FILE));
    list.loadIfNeeded();
    return list.hashCount();
}

void BM_BuiltInContains(benchmark::State& state)
{
    runLookups(state, QStringLiteral(VESPER_ADULT_LIST_FILE), builtInEntryCount(), builtInLookupHosts());
}
BENCHMARK(BM_BuiltInContains);

void BM_BuiltInLoad(benchmark::State& state)
{
    runLoads(state, QStringLiteral(VESPER_ADULT_LIST_FILE));
}
BENCHMARK(BM_BuiltInLoad)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
