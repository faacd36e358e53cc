/*
 * Stores, finds and clears passwords with libsecret's synchronous calls, which hold up the caller
 * until the service answers. The public functions that touch passwords first ask for a session bus
 * and return false without one. They describe an entry by the same attributes, so a change to how
 * one of them writes kind, host, port or realm must be made in all, or stored passwords are no
 * longer found.
 */
#include "KesLxSecretStore.h"

#include "OstIOUtl.h"

#include <libsecret/secret.h>

namespace {

// The types here must fit the argument lists of the calls below: port is passed as an int, the
// others as C strings.
const SecretSchema* Schema()
{
    static const SecretSchema schema = {
        "com.harvenko.FolvaneViewer.Authentication",
        SECRET_SCHEMA_NONE,
        {
            {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"host", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"port", SECRET_SCHEMA_ATTRIBUTE_INTEGER},
            {"realm", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

QByteArray KindText(const TKesSecretKey& Key)
{
    return Key.Kind ? QByteArrayLiteral("proxy") : QByteArrayLiteral("server");
}

// Takes over the error and frees it, so the caller must not touch it afterwards.
bool Failed(GError* Error)
{
    if (!Error)
        return false;
    g_error_free(Error);
    return true;
}

} // namespace

bool KesSecretServiceReachable()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    // Falls back to the usual socket of the user's session, such as "/run/user/1000/bus".
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && OstFileExists(OstIncludeTrailingBackslash(runtime) + QStringLiteral("bus"), 0);
}

bool KesSecretStorePassword(const TKesSecretKey& Key, const QString& User, const QString& Password)
{
    if (!KesSecretServiceReachable())
        return false;
    const QByteArray label = "Folvane Viewer " + KindText(Key) + " " + Key.Host.toUtf8() + " (" + Key.Realm.toUtf8() + ")";
    GError* error = nullptr;
    // The temporary byte arrays live until the whole call has ended; moving a constData() out of
    // it would leave a dangling pointer. The host is lower case so that "Proxy" and "proxy" share
    // one entry.
    const gboolean stored = secret_password_store_sync(
        Schema(), SECRET_COLLECTION_DEFAULT, label.constData(), Password.toUtf8().constData(), nullptr, &error, "kind",
        KindText(Key).constData(), "host", Key.Host.toLower().toUtf8().constData(), "port", Key.Port, "realm",
        Key.Realm.toUtf8().constData(), "user", User.toUtf8().constData(), nullptr);
    return !Failed(error) && stored;
}

bool KesSecretLookupPassword(const TKesSecretKey& Key, const QString& User, QString& Password)
{
    Password.clear();
    if (!KesSecretServiceReachable())
        return false;
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(Schema(), nullptr, &error, "kind", KindText(Key).constData(), "host",
                                               Key.Host.toLower().toUtf8().constData(), "port", Key.Port, "realm",
                                               Key.Realm.toUtf8().constData(), "user", User.toUtf8().constData(), nullptr);
    // No match is not an error for libsecret: it returns null and leaves the error unset.
    if (Failed(error) || !found)
        return false;
    Password = QString::fromUtf8(found);
    secret_password_free(found);
    return true;
}

bool KesSecretClearPasswords(const TKesSecretKey& Key)
{
    if (!KesSecretServiceReachable())
        return false;
    GError* error = nullptr;
    // The user is left out on purpose, which makes the entries of all users match.
    secret_password_clear_sync(Schema(), nullptr, &error, "kind", KindText(Key).constData(), "host",
                               Key.Host.toLower().toUtf8().constData(), "port", Key.Port, "realm",
                               Key.Realm.toUtf8().constData(), nullptr);
    // Having had nothing to clear counts as success too.
    return !Failed(error);
}

bool KesSecretClearAll()
{
    if (!KesSecretServiceReachable())
        return false;
    GError* error = nullptr;
    // Without attributes the schema alone selects the entries.
    secret_password_clear_sync(Schema(), nullptr, &error, nullptr);
    return !Failed(error);
}
