#include "trust_store.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <fstream>
#include <sstream>
#include <string_view>

// Generated at build time from the public (Mozilla) root list that Debian ships
// (root_certificates.cpp).
extern const unsigned char brivel_root_certificates_pem[];
extern const std::size_t brivel_root_certificates_pem_size;

namespace brivel::shell {

class TrustStore {
public:
    explicit TrustStore(X509_STORE* store) : m_store(store) {}
    TrustStore(const TrustStore&) = delete;
    TrustStore& operator=(const TrustStore&) = delete;
    ~TrustStore() { X509_STORE_free(m_store); }

    X509_STORE* store() const { return m_store; }

private:
    X509_STORE* m_store;
};

namespace {

Result<std::shared_ptr<const TrustStore>> parse_pem_roots(std::string_view pem,
                                                          std::string_view origin) {
    X509_STORE* store = X509_STORE_new();
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (!store || !bio) {
        X509_STORE_free(store);
        BIO_free(bio);
        return Error{"out of memory while reading root certificates"};
    }
    auto trust = std::make_shared<const TrustStore>(store);
    int count = 0;
    while (X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        if (X509_STORE_add_cert(store, certificate) == 1)
            ++count;
        X509_free(certificate);
    }
    BIO_free(bio);
    // The loop ends on the error "no start line" at the end of the text; it means nothing.
    ERR_clear_error();
    if (count == 0)
        return Error{fmt::format("no certificate in {}", origin)};
    return trust;
}

// Called by libcurl on each connection's fresh TLS context: the shared store takes the place of
// whatever libcurl would have loaded.
CURLcode use_trust_store(CURL*, void* ssl_context, void* trust_store) {
    auto* trust = static_cast<const TrustStore*>(trust_store);
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_context), trust->store());
    return CURLE_OK;
}

}  // namespace

std::shared_ptr<const TrustStore> built_in_trust_store() {
    // A bundle that does not parse leaves this null, and every client that needs it fails.
    static const std::shared_ptr<const TrustStore> roots = [] {
        auto parsed = parse_pem_roots(
            std::string_view(reinterpret_cast<const char*>(brivel_root_certificates_pem),
                             brivel_root_certificates_pem_size),
            "the built-in root certificates");
        return parsed.is_ok() ? std::move(parsed).value() : nullptr;
    }();
    return roots;
}

Result<std::shared_ptr<const TrustStore>> load_trust_store(const std::string& pem_path) {
    std::ifstream file(pem_path, std::ios::binary);
    if (!file)
        return Error{fmt::format("cannot read {}", pem_path)};
    std::ostringstream pem;
    pem << file.rdbuf();
    return parse_pem_roots(pem.str(), pem_path);
}

void trust_only(void* curl, const TrustStore& roots) {
    // A blob or file per handle would be parsed on every call; the shared store is parsed once.
    curl_easy_setopt(curl, CURLOPT_CAINFO, static_cast<char*>(nullptr));
    curl_easy_setopt(curl, CURLOPT_CAPATH, static_cast<char*>(nullptr));
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &use_trust_store);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, const_cast<TrustStore*>(&roots));
}

}  // namespace brivel::shell
