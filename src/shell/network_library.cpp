// The HTTPS client's libraries, libcurl and the OpenSSL it is built with, loaded on first use:
// linked into the executable, they and the twenty-odd libraries they need were loaded and
// relocated before `main` on every start, some 30 to 50 ms, though a start makes no HTTPS call
// before its page asks for one. The executable defines the few functions of theirs that it calls
// (declared by their own headers, so that a definition that strays from a declaration does not
// build); the first call of any of them loads libcurl, with OpenSSL as its dependency, and each
// calls the library's own. Should libcurl not load, the calls answer as the libraries do when
// they cannot start: no handle, no store, an error code.
//
// The definitions are not exported (the build links them with --exclude-libs), so a library that
// a test links on its own (cpp-httplib's OpenSSL, libcurl) keeps calling its own functions.
#include <curl/curl.h>
#include <dlfcn.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdarg>
#include <cstdio>

namespace {

// libcurl as Debian builds it against OpenSSL (libcurl4), whose symbols carry this version; the
// GnuTLS build (libcurl3-gnutls) is another file with other versions.
constexpr const char* kCurlFile = "libcurl.so.4";
constexpr const char* kCurlVersion = "CURL_OPENSSL_4";
constexpr const char* kOpensslVersion = "OPENSSL_3.0.0";

struct NetworkLibrary {
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
    decltype(&X509_STORE_new) store_new = nullptr;
    decltype(&X509_STORE_free) store_free = nullptr;
    decltype(&X509_STORE_add_cert) store_add_cert = nullptr;
    decltype(&X509_free) certificate_free = nullptr;
    decltype(&BIO_new_mem_buf) bio_new_mem_buf = nullptr;
    decltype(&BIO_free) bio_free = nullptr;
    decltype(&PEM_read_bio_X509) pem_read_bio_x509 = nullptr;
    decltype(&ERR_clear_error) err_clear_error = nullptr;
    decltype(&SSL_CTX_set1_cert_store) ctx_set1_cert_store = nullptr;
    bool loaded = false;
};

template <typename Function>
bool resolve(void* library, Function& function, const char* name, const char* version) {
    function = reinterpret_cast<Function>(dlvsym(library, name, version));
    return function != nullptr;
}

NetworkLibrary load() {
    NetworkLibrary l;
    // Kept for the life of the process: libcurl's global state and OpenSSL's are never torn down.
    void* curl = dlopen(kCurlFile, RTLD_NOW | RTLD_LOCAL);
    if (!curl) {
        std::fprintf(stderr, "brivel: the HTTPS client cannot be loaded: %s\n", dlerror());
        return l;
    }
    // OpenSSL's functions are looked up among libcurl's dependencies: the very copy that makes
    // the TLS contexts which the trust store is given to.
    const bool all =
        resolve(curl, l.global_init, "curl_global_init", kCurlVersion) &&
        resolve(curl, l.easy_init, "curl_easy_init", kCurlVersion) &&
        resolve(curl, l.easy_setopt, "curl_easy_setopt", kCurlVersion) &&
        resolve(curl, l.easy_perform, "curl_easy_perform", kCurlVersion) &&
        resolve(curl, l.easy_getinfo, "curl_easy_getinfo", kCurlVersion) &&
        resolve(curl, l.easy_cleanup, "curl_easy_cleanup", kCurlVersion) &&
        resolve(curl, l.easy_strerror, "curl_easy_strerror", kCurlVersion) &&
        resolve(curl, l.slist_append, "curl_slist_append", kCurlVersion) &&
        resolve(curl, l.slist_free_all, "curl_slist_free_all", kCurlVersion) &&
        resolve(curl, l.store_new, "X509_STORE_new", kOpensslVersion) &&
        resolve(curl, l.store_free, "X509_STORE_free", kOpensslVersion) &&
        resolve(curl, l.store_add_cert, "X509_STORE_add_cert", kOpensslVersion) &&
        resolve(curl, l.certificate_free, "X509_free", kOpensslVersion) &&
        resolve(curl, l.bio_new_mem_buf, "BIO_new_mem_buf", kOpensslVersion) &&
        resolve(curl, l.bio_free, "BIO_free", kOpensslVersion) &&
        resolve(curl, l.pem_read_bio_x509, "PEM_read_bio_X509", kOpensslVersion) &&
        resolve(curl, l.err_clear_error, "ERR_clear_error", kOpensslVersion) &&
        resolve(curl, l.ctx_set1_cert_store, "SSL_CTX_set1_cert_store", kOpensslVersion);
    if (!all) {
        std::fprintf(stderr, "brivel: the HTTPS client cannot be loaded: %s lacks %s\n", kCurlFile,
                     dlerror());
        return NetworkLibrary{};
    }
    l.loaded = true;
    return l;
}

const NetworkLibrary& library() {
    static const NetworkLibrary loaded = load();
    return loaded;
}

}  // namespace

// libcurl declares the option and the information as the enumerations before their `...`; clang
// warns of that at va_start, though an enumeration is passed as the int it promotes to, which is
// what the platforms' calling conventions read it as.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wvarargs"
#endif

extern "C" {

CURLcode curl_global_init(long flags) {
    const auto& l = library();
    return l.loaded ? l.global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
    const auto& l = library();
    return l.loaded ? l.easy_init() : nullptr;
}

// The value's type follows from the option's range, as in libcurl itself.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
    const auto& l = library();
    if (!l.loaded)
        return CURLE_FAILED_INIT;
    va_list values;
    va_start(values, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        result = l.easy_setopt(curl, option, va_arg(values, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT)
        result = l.easy_setopt(curl, option, va_arg(values, void*));
    else if (option < CURLOPTTYPE_OFF_T)
        result = l.easy_setopt(curl, option, va_arg(values, void (*)()));
    else if (option < CURLOPTTYPE_BLOB)
        result = l.easy_setopt(curl, option, va_arg(values, curl_off_t));
    else
        result = l.easy_setopt(curl, option, va_arg(values, void*));
    va_end(values);
    return result;
}

CURLcode curl_easy_perform(CURL* curl) {
    const auto& l = library();
    return l.loaded ? l.easy_perform(curl) : CURLE_FAILED_INIT;
}

// Every piece of information is written through a pointer.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
    const auto& l = library();
    if (!l.loaded)
        return CURLE_FAILED_INIT;
    va_list values;
    va_start(values, info);
    const CURLcode result = l.easy_getinfo(curl, info, va_arg(values, void*));
    va_end(values);
    return result;
}

void curl_easy_cleanup(CURL* curl) {
    const auto& l = library();
    if (l.loaded)
        l.easy_cleanup(curl);
}

const char* curl_easy_strerror(CURLcode code) {
    const auto& l = library();
    return l.loaded ? l.easy_strerror(code) : "the HTTPS client library cannot be loaded";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    const auto& l = library();
    return l.loaded ? l.slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    const auto& l = library();
    if (l.loaded)
        l.slist_free_all(list);
}

X509_STORE* X509_STORE_new() {
    const auto& l = library();
    return l.loaded ? l.store_new() : nullptr;
}

void X509_STORE_free(X509_STORE* store) {
    const auto& l = library();
    if (l.loaded)
        l.store_free(store);
}

int X509_STORE_add_cert(X509_STORE* store, X509* certificate) {
    const auto& l = library();
    return l.loaded ? l.store_add_cert(store, certificate) : 0;
}

void X509_free(X509* certificate) {
    const auto& l = library();
    if (l.loaded)
        l.certificate_free(certificate);
}

BIO* BIO_new_mem_buf(const void* bytes, int size) {
    const auto& l = library();
    return l.loaded ? l.bio_new_mem_buf(bytes, size) : nullptr;
}

int BIO_free(BIO* bio) {
    const auto& l = library();
    return l.loaded ? l.bio_free(bio) : 0;
}

X509* PEM_read_bio_X509(BIO* bio, X509** certificate, pem_password_cb* password, void* data) {
    const auto& l = library();
    return l.loaded ? l.pem_read_bio_x509(bio, certificate, password, data) : nullptr;
}

void ERR_clear_error() {
    const auto& l = library();
    if (l.loaded)
        l.err_clear_error();
}

void SSL_CTX_set1_cert_store(SSL_CTX* context, X509_STORE* store) {
    const auto& l = library();
    if (l.loaded)
        l.ctx_set1_cert_store(context, store);
}

}  // extern "C"
