#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vesper {

/// The domains of a source list for the adult site list, each in the form the lookup hashes, without repeats, in
/// the order first seen. Lines are plain ("example.com") or hosts-file lines ("0.0.0.0 example.com",
/// "127.0.0.1 a.example.com # comment"); blank lines and text after "#" are ignored. Local names, addresses and
/// names of a single label are skipped: the lookup never asks for them.
QStringList adultListDomainsFromText(const QString& text);

/// The adult site list file holding the hashes of the domains (given in lookup form): the header, then the
/// distinct hashes in ascending order. The format needs at least one entry; empty for no domains.
QByteArray adultListFileData(const QStringList& domains);

} // namespace vesper
