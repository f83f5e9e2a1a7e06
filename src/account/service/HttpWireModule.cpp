// The wire module, opened on first use (see HttpWire.h): requests read with Boost.Beast's parser, POSTs sent with
// libcurl. libcurl starts OpenSSL as it loads, which is why it lives here.

#include "account/service/HttpWire.h"
#include "account/service/WirePostOverCurl.h"
#include "account/service/WireServerOverBeast.h"

namespace vesper::accountservice {

namespace {

class WireOverBeastAndCurl final : public HttpWire
{
public:
    WireOverBeastAndCurl() { startCurl(); }

    std::unique_ptr<WireServer> makeServer(std::function<WireReply(const WireRequest&)> handle,
                                           size_t largestBody) const override
    {
        return makeServerOverBeast(std::move(handle), largestBody);
    }

    std::unique_ptr<WireCall> makePost(WirePost post) const override { return makePostOverCurl(std::move(post)); }
};

} // namespace

} // namespace vesper::accountservice

extern "C" __attribute__((visibility("default"))) const vesper::accountservice::HttpWire* vesperHttpWire()
{
    static const vesper::accountservice::WireOverBeastAndCurl wire;
    return &wire;
}
