// vesper-adult-list-builder INPUT OUTPUT: turns a list of adult domains (plain lines or hosts-file lines) into the
// adult site list file the application reads, "adult-domains.bin".

#include "blocking/websites/AdultSiteListSource.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringList>
#include <QTextStream>

namespace {

// Prints the message to stderr and hands back exit code 1, so that main can report and leave in
// one return statement. Wrong usage exits with 2 instead.
int fail(const QString& message)
{
    QTextStream(stderr) << "vesper-adult-list-builder: " << message << Qt::endl;
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    // The program's own name counts as the first argument, so INPUT and OUTPUT make three.
    if (arguments.size() != 3) {
        QTextStream(stderr) << "Usage: vesper-adult-list-builder INPUT OUTPUT" << Qt::endl
                            << "Reads domains, one a line or as hosts-file lines, and writes the adult site list."
                            << Qt::endl;
        return 2;
    }
    const QString inputPath = arguments.at(1);
    const QString outputPath = arguments.at(2);

    QFile input(inputPath);
    if (!input.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1: %2").arg(inputPath, input.errorString()));
    const QStringList domains =
        vesper::adultListDomainsFromText(QStringDecoder(QStringDecoder::Utf8).decode(input.readAll()));
    // readAll returns whatever it got before a read error, so the error is checked afterwards;
    // without this a cut-off input would pass for a complete list.
    if (input.error() != QFileDevice::NoError)
        return fail(QStringLiteral("cannot read %1: %2").arg(inputPath, input.errorString()));

    const QByteArray data = vesper::adultListFileData(domains);
    // Leaving here, before the output is opened, keeps an existing list at that path as it was.
    if (data.isEmpty())
        return fail(QStringLiteral("%1 holds no usable domain; the adult site list needs at least one entry, so "
                                   "nothing was written.")
                        .arg(inputPath));

    QSaveFile output(outputPath);
    // QSaveFile collects the data in a temporary file and replaces the target only in commit, so a
    // failed open, short write or failed commit leaves the old file in place.
    if (!output.open(QIODevice::WriteOnly) || output.write(data) != data.size() || !output.commit())
        return fail(QStringLiteral("cannot write %1: %2").arg(outputPath, output.errorString()));

    // The entry count is worked out from the data's size, 16 bytes plus 8 for each entry: 40 bytes
    // make 3 entries. It may differ from the number of domains read.
    QTextStream(stdout) << "Wrote " << (data.size() - 16) / 8 << " entries from " << domains.size() << " domains to "
                        << outputPath << Qt::endl;
    return 0;
}
