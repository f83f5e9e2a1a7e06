#pragma once

#include "account/service/HttpWire.h"

#include <memory>

namespace vesper::accountservice {

/// Readies libcurl for the calls of every thread; once, before the first call.
void startCurl();

/// The wire module's POST: libcurl's, over a connection it makes and checks itself before curl sends a byte.
std::unique_ptr<WireCall> makePostOverCurl(WirePost post);

} // namespace vesper::accountservice
