/*
 * Keeps one token in the desktop's secret storage through libsecret's blocking calls. Saving,
 * loading and deleting find the item by the same schema and the same two attributes, so these must
 * agree across the calls. Saving clears earlier items before it stores, and it alone throws; the
 * other operations turn failure into an empty result or drop it.
 */
#include "service/TokenStore.h"

#include <libsecret/secret.h>

#include "service/Errors.h"
#include "service/ServiceTexts.h"

namespace zelu {

namespace {

// The schema name takes part in matching under SECRET_SCHEMA_NONE, so changing it or an attribute
// name would leave tokens already stored unfindable. The null entry ends the attribute list.
const SecretSchema* schema() {
    static const SecretSchema value = {
        "app.zelu.desktop.DeviceToken",
        SECRET_SCHEMA_NONE,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &value;
}

void clearItems() {
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "service", TokenStore::serviceIdentifier, "account",
                               TokenStore::account, nullptr);
    // A failed clear is dropped: save() goes on to store, and deleteToken() has no way to report
    // it.
    if (error) g_error_free(error);
}

}  // namespace

void TokenStore::save(const std::string& token) {
    clearItems();
    GError* error = nullptr;
    // The explicit length keeps the token's exact bytes, without relying on a terminating NUL.
    SecretValue* value = secret_value_new(token.data(), static_cast<gssize>(token.size()), "text/plain");
    gboolean stored = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, "ZELU Desktop device token",
                                                        value, nullptr, &error, "service", serviceIdentifier,
                                                        "account", account, nullptr);
    secret_value_unref(value);
    if (stored && !error) return;
    // The code is read before the error is freed; -1 stands for a refusal that came without a
    // GError.
    long long code = error ? error->code : -1;
    if (error) g_error_free(error);
    throw APIError(texts::tokenSaveFailed(code));
}

std::optional<std::string> TokenStore::load() noexcept {
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(schema(), nullptr, &error, "service", serviceIdentifier,
                                                            "account", account, nullptr);
    if (error) {
        g_error_free(error);
        if (value) secret_value_unref(value);
        return std::nullopt;
    }
    if (!value) return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::optional<std::string> token;
    // Bytes that are not valid UTF-8 count as no token. The string copies them, because they
    // belong to value, which is released next.
    if (bytes && g_utf8_validate(bytes, static_cast<gssize>(length), nullptr)) token = std::string(bytes, length);
    secret_value_unref(value);
    return token;
}

void TokenStore::deleteToken() noexcept { clearItems(); }

std::optional<std::string> TokenStore::unavailableReason() noexcept {
    GError* error = nullptr;
    // Asking for an open session makes the provider take part, beyond the bus merely being
    // reachable.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    std::optional<std::string> reason;
    if (error) reason = error->message ? error->message : "unknown D-Bus error";
    if (error) g_error_free(error);
    if (service) g_object_unref(service);
    return reason;
}

}  // namespace zelu
