#pragma once

#include "peer/loopback.h"

#include <string>
#include <string_view>

typedef struct ssl_ctx_st SSL_CTX;

namespace hm::test {

// An https front on 127.0.0.1 for a plain test server: it takes one request per connection over
// TLS, passes it to the server on `upstreamPort` and the reply back. Its certificate is made on
// the spot for 127.0.0.1 and written to `folder` as "ca.pem", which only a client told to trust
// it accepts.
class TTlsFront
{
public:
    TTlsFront(int upstreamPort, const std::string& folder);
    ~TTlsFront();
    TTlsFront(const TTlsFront&) = delete;
    TTlsFront& operator=(const TTlsFront&) = delete;

    int Port() const { return m_listener.Port(); }
    std::string Url(std::string_view path) const;
    const std::string& CaFile() const { return m_caFile; }

private:
    void Serve(int fd);

    int m_upstreamPort;
    std::string m_caFile;
    SSL_CTX* m_context = nullptr;
    TLoopbackListener m_listener{"TLS test front"};
};

} // namespace hm::test
