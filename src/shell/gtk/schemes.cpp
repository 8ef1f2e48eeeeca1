#include <fmt/format.h>
#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>

#include "assets.h"
#include "path_text.h"
#include "permissions.h"
#include "regular_file.h"
#include "shell_app.h"
#include "startup_timeline.h"

namespace brivel::shell::gtk {

namespace {

std::string header_content_type(const std::string& content_type) {
    bool text = content_type.starts_with("text/") || content_type == "application/json" ||
                content_type == "image/svg+xml";
    return text ? content_type + "; charset=utf-8" : content_type;
}

// Answers with the content type set twice: WebKit reads the response's own, while fetch()
// only sees what is in the headers.
enum class Audience { SameOrigin, ApplicationPage };

void finish_with(WebKitURISchemeRequest* request, GInputStream* stream, gint64 length,
                 const std::string& content_type, Audience audience) {
    auto* response = webkit_uri_scheme_response_new(stream, length);
    auto full_type = header_content_type(content_type);
    webkit_uri_scheme_response_set_content_type(response, full_type.c_str());
    auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", full_type.c_str());
    // Local files are another origin than the page; the page may read them with fetch(). Loaded
    // as documents they are sandboxed, so that no file of the machine runs script with the
    // powers of an origin.
    if (audience == Audience::ApplicationPage) {
        soup_message_headers_append(headers, "Access-Control-Allow-Origin", kAppOrigin);
        soup_message_headers_append(headers, "Content-Security-Policy",
                                    std::string(local_file_policy(content_type)).c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

void finish_not_found(WebKitURISchemeRequest* request, const std::string& message) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void serve_page(WebKitURISchemeRequest* request, gpointer data) {
    const auto& context = *static_cast<const AppContext*>(data);
    if (startup_timeline_on())
        mark_startup(fmt::format("page request {}", webkit_uri_scheme_request_get_path(request)));
    auto asset =
        resolve_asset(context.embedded_assets, webkit_uri_scheme_request_get_path(request));
    if (asset.is_error()) {
        finish_not_found(request, asset.error());
        return;
    }
    auto* bytes = new std::vector<std::uint8_t>(std::move(asset.value().bytes));
    GBytes* body = g_bytes_new_with_free_func(
        bytes->data(), bytes->size(),
        [](gpointer owned) { delete static_cast<std::vector<std::uint8_t>*>(owned); }, bytes);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    finish_with(request, stream, static_cast<gint64>(g_bytes_get_size(body)),
                asset.value().content_type, Audience::SameOrigin);
    g_object_unref(stream);
    g_bytes_unref(body);
}

// brivel-asset://localhost/<percent-encoded absolute path>: every local path is in scope. The
// path is read back into its bytes (a path that is not UTF-8 comes as its file URI), resolved as
// the system resolves it and opened by walking the result (the file-system service's way), so
// what is served is the file the path names.
void serve_local_file(WebKitURISchemeRequest* request, gpointer) {
    const auto requested = local_file_path(webkit_uri_scheme_request_get_path(request));
    if (requested.is_error()) {
        finish_not_found(request, fmt::format("asset protocol: {}", requested.error()));
        return;
    }
    auto path = resolve_links(requested.value(), LastLink::Followed);
    if (!path) {
        finish_not_found(request, fmt::format("asset protocol: {}: not an absolute path, or its "
                                              "links loop",
                                              path_text(requested.value())));
        return;
    }
    const RegularFile file = open_resolved_regular_file(*path);
    if (file.fd < 0) {
        finish_not_found(request,
                         file.error_number != 0
                             ? fmt::format("asset protocol: {}: {}", path_text(*path),
                                           g_strerror(file.error_number))
                             : fmt::format("asset protocol: {}: not a file", path_text(*path)));
        return;
    }
    GInputStream* stream = g_unix_input_stream_new(file.fd, TRUE);
    // Typed by the name the page asked for, as before its links were followed: a resume kept
    // as a link named cv.pdf is a PDF document whatever its target is called.
    finish_with(request, stream, static_cast<gint64>(file.size),
                content_type_for(requested.value()), Audience::ApplicationPage);
    g_object_unref(stream);
}

}  // namespace

void register_schemes(WebKitWebContext* context, const AppContext& app_context) {
    webkit_web_context_register_uri_scheme(context, kAppScheme, serve_page,
                                           const_cast<AppContext*>(&app_context), nullptr);
    webkit_web_context_register_uri_scheme(context, kAssetScheme, serve_local_file, nullptr,
                                           nullptr);
    // Secure and CORS-enabled: the page's origin gets crypto.subtle and localStorage, and may
    // fetch from the local-file scheme.
    auto* security = webkit_web_context_get_security_manager(context);
    for (const char* scheme : {kAppScheme, kAssetScheme}) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
}

}  // namespace brivel::shell::gtk
