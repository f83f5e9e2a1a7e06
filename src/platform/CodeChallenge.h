#pragma once

#include <QString>

namespace vesper::platform {

/// Text of this many random bytes from the system's generator, in the URL-safe base64 alphabet without padding
/// (a multiple of four bytes): fit for a URL or a header as it stands.
QString randomUrlSafeText(int bytes);

/// The S256 code challenge of a verifier: the URL-safe base64 of its SHA-256, without padding. The sign-in's
/// starter keeps the verifier; only the challenge travels through the browser.
QString codeChallengeS256(const QString& verifier);

/// Whether the two texts are equal, in a time that does not depend on where they differ.
bool sameSecretText(const QString& given, const QString& expected);

} // namespace vesper::platform
