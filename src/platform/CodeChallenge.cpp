/*
 * Makes and checks the texts of a sign-in: random text, its hashed challenge and a comparison,
 * each working on bytes.
 */
#include "platform/CodeChallenge.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>

namespace vesper::platform {

namespace {

constexpr auto kUrlSafe = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

} // namespace

QString randomUrlSafeText(int bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    // The fill counts 32-bit words, hence the multiple of four: 32 bytes are 8 words and come out
    // as 43 characters.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(data.data()), bytes / 4);
    return QString::fromLatin1(data.toBase64(kUrlSafe));
}

QString codeChallengeS256(const QString& verifier)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256).toBase64(kUrlSafe));
}

bool sameSecretText(const QString& given, const QString& expected)
{
    const QByteArray a = given.toUtf8();
    const QByteArray b = expected.toUtf8();
    if (a.size() != b.size())
        return false;
    // Differing bits pile up here and are judged only after the loop, so texts of equal length are
    // walked to the end.
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

} // namespace vesper::platform
