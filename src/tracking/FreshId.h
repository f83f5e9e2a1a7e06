#pragma once

#include <QUuid>

namespace vesper {

/// A new random (version 4) id for a value that is made again at every refresh: clipped sessions, timeline blocks.
/// Drawn from a generator of the calling thread, seeded once from the system's random source, so that the thousands
/// a busy day's refresh needs cost no draw from the system each. Not for secrets.
QUuid freshId();

} // namespace vesper
