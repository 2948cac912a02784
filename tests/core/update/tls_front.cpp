/*
 * Runs an HTTPS relay on loopback for tests. The constructor makes a self-signed certificate and
 * key and writes the certificate as PEM to the CA file. It then loads both into one server SSL_CTX
 * and starts the loopback listener, which hands each accepted socket to Serve. Serve completes the
 * TLS handshake and reads one request up to its blank line. It forwards that request in plain to
 * the upstream port and copies the reply back over TLS until upstream closes. Every connection
 * shares the context, and the destructor frees it only after stopping the listener.
 */
#include "tls_front.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hm::test {

namespace {

// Gives a socket five-second send and receive limits, so a silent client or upstream makes the
// blocking calls in Serve fail instead of waiting without end.
void SetTimeouts(int fd)
{
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// A self-signed certificate for 127.0.0.1 with a fresh P-256 key.
std::pair<X509*, EVP_PKEY*> MakeCertificate()
{
    // A new key is generated on each call, so each front has its own key and certificate.
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    if (key == nullptr || cert == nullptr) {
        throw std::runtime_error("cannot make a test certificate");
    }
    // The version field counts from zero, so 2 means X.509 v3, which the extensions added below
    // need.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Validity starts an hour in the past, which tolerates a client clock slightly behind, and
    // ends a day after creation.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    // Issuer equal to subject makes the certificate self-signed, so a client can trust this one
    // file as its CA.
    X509_set_issuer_name(cert, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    // Both issuer and subject are this certificate, so the "hash" key identifier comes from its
    // own public key; set_pubkey must run before this.
    X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
    const std::pair<int, const char*> extensions[] = {
        {NID_subject_alt_name, "IP:127.0.0.1"},
        {NID_basic_constraints, "critical,CA:TRUE"},
        {NID_key_usage, "critical,digitalSignature,keyCertSign"},
        {NID_subject_key_identifier, "hash"},
    };
    // The IP subject alternative name lets a client match 127.0.0.1. CA:TRUE with keyCertSign lets
    // the same certificate act as its own trust anchor. An extension that cannot be built is
    // skipped and the certificate is still signed.
    for (const auto& [nid, value] : extensions) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
        if (extension != nullptr) {
            X509_add_ext(cert, extension, -1);
            X509_EXTENSION_free(extension);
        }
    }
    // Signing comes last because any later change to the certificate would not be covered by the
    // signature.
    X509_sign(cert, key, EVP_sha256());
    return {cert, key};
}

// Loops in case SSL_write takes only part of the bytes. It returns false on the first error or
// close, and the caller then stops relaying.
bool TlsWriteAll(SSL* ssl, std::string_view bytes)
{
    while (!bytes.empty()) {
        // Callers pass at most one 4096-byte chunk, so the cast to int stays in range.
        const int written = SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()));
        if (written <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

// The folder must exist and be writable; otherwise the PEM write fails and the constructor throws.
TTlsFront::TTlsFront(int upstreamPort, const std::string& folder)
    : m_upstreamPort(upstreamPort), m_caFile(folder + "/ca.pem")
{
    auto [cert, key] = MakeCertificate();
    BIO* file = BIO_new_file(m_caFile.c_str(), "w");
    const bool written = file != nullptr && PEM_write_bio_X509(file, cert) == 1;
    BIO_free(file);
    // The context is created even if writing failed, so the single failure branch below frees it
    // in either case; SSL_CTX_free accepts null.
    m_context = SSL_CTX_new(TLS_server_method());
    const bool ready = written && m_context != nullptr && SSL_CTX_use_certificate(m_context, cert) == 1 &&
                       SSL_CTX_use_PrivateKey(m_context, key) == 1;
    // The context holds its own references to the certificate and key, so the local ones are
    // released on both paths.
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!ready) {
        SSL_CTX_free(m_context);
        throw std::runtime_error("cannot set up the TLS test front");
    }

    // The listener starts last, so no connection reaches Serve before m_context is fully set up.
    m_listener.Start([this](int fd) { Serve(fd); });
}

TTlsFront::~TTlsFront()
{
    // The listener is stopped before the context that Serve uses is freed.
    m_listener.Stop();
    SSL_CTX_free(m_context);
}

std::string TTlsFront::Url(std::string_view path) const
{
    return "https://127.0.0.1:" + std::to_string(m_listener.Port()) + std::string(path);
}

void TTlsFront::Serve(int fd)
{
    SetTimeouts(fd);
    SSL* ssl = SSL_new(m_context);
    SSL_set_fd(ssl, fd);
    // The upstream socket is opened before the handshake, so the single cleanup at the end closes
    // it whatever path was taken.
    const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A client that does not trust the certificate ends the handshake here.
    if (SSL_accept(ssl) == 1 && upstream >= 0) {
        SetTimeouts(upstream);
        std::string request;
        char chunk[4096];
        // Only the header is waited for, capped near 64 KiB. Body bytes that happened to arrive in
        // the same reads are forwarded with it.
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            const int got = SSL_read(ssl, chunk, sizeof chunk);
            if (got <= 0) {
                break;
            }
            request.append(chunk, static_cast<std::size_t>(got));
        }
        const sockaddr_in address = Loopback(m_upstreamPort);
        // The request goes upstream only when a full header was seen, connect succeeded and one
        // send delivered every byte. Otherwise the TLS side just closes with no reply.
        if (request.find("\r\n\r\n") != std::string::npos &&
            ::connect(upstream, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::send(upstream, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            // The plain server closes the connection after its one reply.
            for (;;) {
                // The relay ends on upstream close, error or timeout, or on a failed TLS write.
                const ssize_t got = ::recv(upstream, chunk, sizeof chunk, 0);
                if (got <= 0 || !TlsWriteAll(ssl, std::string_view(chunk, static_cast<std::size_t>(got)))) {
                    break;
                }
            }
        }
        // A close_notify is sent only after a handshake that succeeded.
        SSL_shutdown(ssl);
    }
    if (upstream >= 0) {
        ::close(upstream);
    }
    SSL_free(ssl);
}

} // namespace hm::test
