/*
 * Decides whether a fetched feed is genuine and whether its release is newer than the running one.
 * readSignedUpdateFeed unpacks the outer JSON, verifies the signature over the decoded release
 * bytes and then parses those same bytes, giving either a release or a message for the user.
 * judgeRelease takes such a release and orders it against the running version through
 * compareVersions. The functions share no changing state, and versions are parsed by one helper,
 * so both steps accept the same form.
 */
#include "platform/linux/SignedUpdateFeed.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <sodium.h>

#include <algorithm>

namespace vesper::platform {

namespace {

std::optional<QByteArray> strictBase64(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    // Without the abort option Qt skips characters outside the alphabet. A character outside
    // Latin-1 becomes a question mark in toLatin1 and is refused as well.
    const auto decoded =
        QByteArray::fromBase64Encoding(value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}

bool verifySignature(const QByteArray& message, const QByteArray& signature, const QByteArray& publicKey)
{
    // sodium_init returns 1 when the library is already set up, so calling it each time is fine
    // and just a negative value is a failure.
    if (sodium_init() < 0)
        return false;
    // The verify call takes bare pointers for signature and key and reads 64 and 32 bytes from
    // them, so shorter arrays must be stopped here.
    if (signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()),
                                       reinterpret_cast<const unsigned char*>(message.constData()),
                                       static_cast<unsigned long long>(message.size()),
                                       reinterpret_cast<const unsigned char*>(publicKey.constData())) == 0;
}

bool isWholeNumber(const QString& text)
{
    // toULongLong by itself would also take a plus sign or surrounding spaces. The empty test is
    // needed because all_of holds for an empty text.
    return !text.isEmpty() && std::ranges::all_of(text, [](QChar c) { return c >= u'0' && c <= u'9'; });
}

std::optional<QList<quint64>> versionNumbers(const QString& version)
{
    if (version.isEmpty())
        return std::nullopt;
    QList<quint64> numbers;
    // Empty parts are kept so that "1..2" or "1.2." is refused instead of being read as 1.2.
    for (const QString& number : version.split(u'.', Qt::KeepEmptyParts)) {
        if (!isWholeNumber(number))
            return std::nullopt;
        bool ok = false;
        const quint64 value = number.toULongLong(&ok);
        // Digits alone may still overflow 64 bits; such a version is refused, not cut short.
        if (!ok)
            return std::nullopt;
        numbers.append(value);
    }
    return numbers;
}

const QString kUntrusted = QStringLiteral("The update feed is not signed with Vesperan's key.");
const QString kUnreadable = QStringLiteral("The update feed could not be read.");

} // namespace

std::variant<FeedRelease, QString> readSignedUpdateFeed(const QByteArray& feed, const QByteArray& publicKey)
{
    const QJsonDocument envelope = QJsonDocument::fromJson(feed);
    if (!envelope.isObject())
        return kUnreadable;
    const std::optional<QByteArray> releaseBytes = strictBase64(envelope.object().value(u"release"));
    const std::optional<QByteArray> signature = strictBase64(envelope.object().value(u"signature"));
    if (!releaseBytes || !signature)
        return kUnreadable;
    if (!verifySignature(*releaseBytes, *signature, publicKey))
        return kUntrusted;

    // Parsed from the very bytes that were verified, so nothing unsigned reaches the release.
    const QJsonDocument release = QJsonDocument::fromJson(*releaseBytes);
    if (!release.isObject())
        return kUnreadable;
    const QJsonObject object = release.object();
    const QJsonValue version = object.value(u"version");
    const QJsonValue build = object.value(u"build");
    const QJsonValue page = object.value(u"releasePage");
    if (!version.isString() || !build.isString() || !page.isString())
        return kUnreadable;
    const QUrl releasePage(page.toString(), QUrl::StrictMode);
    // The user is sent there, so only a plain https page will do.
    if (!releasePage.isValid() || releasePage.scheme() != QStringLiteral("https") || releasePage.host().isEmpty() ||
        !releasePage.userInfo().isEmpty())
        return kUnreadable;
    // Checked here so that a release handed to judgeRelease has a version that can be compared.
    if (!versionNumbers(version.toString()))
        return kUnreadable;
    return FeedRelease{version.toString(), build.toString(), releasePage};
}

std::optional<int> compareVersions(const QString& a, const QString& b)
{
    const std::optional<QList<quint64>> left = versionNumbers(a);
    const std::optional<QList<quint64>> right = versionNumbers(b);
    if (!left || !right)
        return std::nullopt;
    // The shorter list is padded with zeros: "1.4" against "1.4.0" runs three rounds and gives 0,
    // while "1.10" against "1.9" gives 1, as 10 is compared with 9 as a number.
    const qsizetype count = std::max(left->size(), right->size());
    for (qsizetype i = 0; i < count; ++i) {
        const quint64 l = i < left->size() ? left->at(i) : 0;
        const quint64 r = i < right->size() ? right->at(i) : 0;
        if (l != r)
            return l < r ? -1 : 1;
    }
    return 0;
}

UpdateCheckResult judgeRelease(const FeedRelease& release, const QString& currentVersion, const QString& currentBuild)
{
    UpdateCheckResult result;
    result.version = release.version + QStringLiteral(" (") + release.build + u')';
    const std::optional<int> order = compareVersions(release.version, currentVersion);
    // A release from readSignedUpdateFeed has a readable version, so for it this failure means the
    // running version is the unreadable one. The version text is cleared, as nothing is being
    // offered.
    if (!order) {
        result.kind = UpdateCheckResult::Kind::failed;
        result.version.clear();
        result.failure = QStringLiteral("The running version cannot be compared with the update feed.");
        return result;
    }
    bool newer = *order > 0;
    // Builds count just for equal versions: 1.5 (31) is newer than 1.5 (9). If either build is not
    // a whole number or overflows, the release counts as up to date.
    if (*order == 0) {
        bool releaseOk = false;
        bool currentOk = false;
        const quint64 releaseBuild = release.build.toULongLong(&releaseOk);
        const quint64 runningBuild = currentBuild.toULongLong(&currentOk);
        newer = isWholeNumber(release.build) && isWholeNumber(currentBuild) && releaseOk && currentOk &&
                releaseBuild > runningBuild;
    }
    result.kind = newer ? UpdateCheckResult::Kind::updateAvailable : UpdateCheckResult::Kind::upToDate;
    if (newer)
        result.releasePage = release.releasePage;
    return result;
}

} // namespace vesper::platform
