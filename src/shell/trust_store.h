#pragma once

#include <memory>
#include <string>

#include "result.h"

// The root certificates that every HTTPS client of the program trusts: the service calls, the
// crash reports and the updater's check and download. Only the public roots built into the
// program count (or, for tests and the invoker, roots from a PEM file in their place); the
// system's bundle and whatever SSL_CERT_FILE, SSL_CERT_DIR or CURL_CA_BUNDLE name are never
// read, so an authority installed on the machine cannot vouch for the service.
namespace brivel::shell {

// A set of trusted root certificates, parsed once and shared by every client that uses it.
class TrustStore;

// The public (Mozilla) roots that Debian ships, embedded at build time and parsed on first use;
// null if they do not parse.
std::shared_ptr<const TrustStore> built_in_trust_store();

// Roots from a PEM file in place of the built-in ones.
Result<std::shared_ptr<const TrustStore>> load_trust_store(const std::string& pem_path);

// Makes the libcurl easy handle `curl` trust `roots` and nothing else: libcurl's own bundle and
// folder are not loaded, and each connection's TLS context gets the shared store. `roots` must
// outlive every transfer of the handle. (The handle is untyped so that libcurl's header stays in
// the files that use it.)
void trust_only(void* curl, const TrustStore& roots);

}  // namespace brivel::shell
