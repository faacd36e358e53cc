/*
 * Downloads a url to a local file with libcurl and answers authentication challenges through
 * callbacks in the caller's record. Download checks the record, then runs Fetch for the first url
 * and, unless that ends in a 2xx status or a cancellation, for the second if there is one. Fetch
 * chooses a proxy, sets up one curl handle and performs it again while AskCredentials supplies
 * pairs. The header, body and progress callbacks share one Transfer with Fetch; its descriptor
 * outlives a round and is closed by Download. The exported entry point turns exceptions into a
 * result code, so none crosses the C boundary.
 */
#include "OstDlfEngine.h"

#include <curl/curl.h>

#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// More challenges than this in one call are not answered: a peer that refuses every
// pair cannot keep the call going.
constexpr int kMaxRounds = 8;
// Used for the connect time and the stall time alike when the record holds zero or a negative
// number.
constexpr int32_t kDefaultTimeMs = 30000;

// Null gives an empty string. Surrogate pairs are joined before encoding, since the halves encoded
// one by one would not be valid UTF-8.
std::string Utf8(const char16_t* text)
{
    std::string out;
    if (!text)
        return out;
    for (const char16_t* p = text; *p; ++p) {
        char32_t c = *p;
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written below as F0 9F 98
            // 80. Looking at p[1] stays within the text because at worst it is the terminator.
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(p[1]) - 0xDC00);
            ++p;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // Half a pair on its own has no UTF-8 form and becomes the replacement character.
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Latin-1 and UTF-8 bytes of a header as UTF-16 (bytes that are no UTF-8 count as Latin-1).
std::u16string Utf16(const std::string& text)
{
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The top bits of the first byte give the length of the sequence, 0 for a byte that cannot
        // start one. C3 A9 has length 2, and (0x03 << 6) | 0x29 gives 0xE9.
        int length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        char32_t code = length == 1 ? c : length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
        bool valid = length > 0 && i + size_t(length) <= text.size();
        for (int k = 1; valid && k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + size_t(k)]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        // Only one byte is used up here, so decoding picks up again at the very next one: E9
        // followed by a space gives U+00E9 and then the space.
        if (!valid) {
            out += char16_t(c);
            ++i;
            continue;
        }
        i += size_t(length);
        if (code >= 0x10000) {
            code -= 0x10000;
            out += char16_t(0xD800 + (code >> 10));
            out += char16_t(0xDC00 + (code & 0x3FF));
        } else {
            out += char16_t(code);
        }
    }
    return out;
}

bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

// Header lines arrive from curl with their line end, which goes here together with the blank after
// the colon. A text of blanks only gives an empty string.
std::string Trim(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

// The realm of a challenge: 'Basic realm="Text"' gives Text.
std::string RealmOf(const std::string& challenge)
{
    // Only the search uses the lower-case copy. Positions are the same in both texts, so the realm
    // is cut from the original and keeps its case.
    const std::string lower = [&] {
        std::string l = challenge;
        for (char& c : l)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return l;
    }();
    const size_t at = lower.find("realm=");
    if (at == std::string::npos)
        return std::string();
    size_t i = at + 6;
    if (i < challenge.size() && challenge[i] == '"') {
        std::string realm;
        for (++i; i < challenge.size() && challenge[i] != '"'; ++i) {
            // A backslash takes the next character as it is, so a quoted quote mark becomes part
            // of the realm instead of ending it.
            if (challenge[i] == '\\' && i + 1 < challenge.size())
                ++i;
            realm += challenge[i];
        }
        return realm;
    }
    const size_t end = challenge.find_first_of(", \t\r\n", i);
    return challenge.substr(i, end == std::string::npos ? std::string::npos : end - i);
}

// For another scheme, or an empty challenge, curl may choose among all the methods it knows.
long AuthMethodOf(const std::string& challenge)
{
    if (StartsWithNoCase(challenge, "Basic"))
        return long(CURLAUTH_BASIC);
    if (StartsWithNoCase(challenge, "Digest"))
        return long(CURLAUTH_DIGEST);
    return long(CURLAUTH_ANY);
}

// The scheme is in lower case, or empty when the url has none; a bracketed IPv6 host is kept
// without its brackets.
struct UrlParts {
    std::string scheme;
    std::string host;
    int port = 0;
};

// scheme://[user@]host[:port]/... ; the port defaults by scheme (DefaultPort otherwise).
UrlParts SplitUrl(const std::string& url, int defaultPort)
{
    UrlParts parts;
    std::string rest = url;
    const size_t colon = rest.find("://");
    if (colon != std::string::npos) {
        parts.scheme = rest.substr(0, colon);
        for (char& c : parts.scheme)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        rest = rest.substr(colon + 3);
    }
    // The path and query go first, so that an '@' or ':' in them is not taken for the end of a
    // user name or the start of a port.
    rest = rest.substr(0, rest.find_first_of("/?#"));
    const size_t at = rest.rfind('@');
    if (at != std::string::npos)
        rest = rest.substr(at + 1);
    std::string portText;
    if (!rest.empty() && rest[0] == '[') {
        const size_t close = rest.find(']');
        parts.host = rest.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        // The colons of an IPv6 address lie inside the brackets, so a port is looked for only
        // right after the closing one: [::1]:8443 gives host ::1 and port 8443.
        if (close != std::string::npos && close + 1 < rest.size() && rest[close + 1] == ':')
            portText = rest.substr(close + 2);
    } else {
        const size_t portAt = rest.rfind(':');
        parts.host = rest.substr(0, portAt);
        if (portAt != std::string::npos)
            portText = rest.substr(portAt + 1);
    }
    parts.port = parts.scheme == "https" ? 443 : parts.scheme == "http" ? 80 : defaultPort;
    if (!portText.empty())
        parts.port = std::atoi(portText.c_str());
    return parts;
}

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

bool HostMatches(const std::string& host, std::string pattern)
{
    pattern = Trim(pattern);
    if (pattern.empty())
        return false;
    if (pattern == "*")
        return true;
    if (pattern[0] == '.')
        pattern.erase(0, 1);
    if (strcasecmp(host.c_str(), pattern.c_str()) == 0)
        return true;
    return host.size() > pattern.size() && host[host.size() - pattern.size() - 1] == '.' &&
           strcasecmp(host.c_str() + host.size() - pattern.size(), pattern.c_str()) == 0;
}

// The proxy of the environment for a url, as the desktop sets it: https_proxy or
// http_proxy by scheme, else all_proxy; none for a host that no_proxy names.
std::string ProxyFor(const UrlParts& url)
{
    // For http only the lower-case name is read; https_proxy and all_proxy are also tried in upper
    // case. The first value that is not empty wins.
    std::string proxy = Env(url.scheme == "https" ? "https_proxy" : "http_proxy");
    if (proxy.empty() && url.scheme == "https")
        proxy = Env("HTTPS_PROXY");
    if (proxy.empty())
        proxy = Env("all_proxy");
    if (proxy.empty())
        proxy = Env("ALL_PROXY");
    if (proxy.empty())
        return proxy;
    std::string noProxy = Env("no_proxy");
    if (noProxy.empty())
        noProxy = Env("NO_PROXY");
    size_t start = 0;
    // After a trailing comma start equals the size; substr then gives an empty item, which
    // HostMatches turns down.
    while (start <= noProxy.size()) {
        const size_t comma = noProxy.find(',', start);
        const std::string item = noProxy.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // A port in an entry is ignored: example.com:8080 excludes example.com on any port.
        if (HostMatches(url.host, item.substr(0, item.find(':'))))
            return std::string();
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return proxy;
}

// The state behind the user pointers of the curl callbacks. One object serves both urls, so a file
// opened for the first is emptied and used again for the second.
struct Transfer {
    OstDlfRequest* request = nullptr;
    int32_t urlNumber = 1;
    int fd = -1;
    // Points to a string of Download, which lives longer than both Fetch calls.
    const std::string* localFile = nullptr;
    CURL* curl = nullptr;
    // Tells a local file error from curl's own write error. Fetch does not clear it, so Download
    // must do so before the second url.
    bool writeFailed = false;
    bool cancelled = false;
    // Cleared before each round, so that the first good block of a round empties the file of what
    // an earlier one wrote.
    bool bodyStarted = false;
    // Bytes of the current reply that are in the file; error pages are not counted.
    int64_t read = 0;
    int64_t total = 0;
    long lastStatus = 0;
    std::string serverChallenge;
    std::string proxyChallenge;
    bool inProxyReply = false;
};

bool Success(long status)
{
    return status >= 200 && status <= 299;
}

// curl hands over one header line at a time, for the replies in between as well: a proxy's answer
// to CONNECT, redirects and challenges. After a transfer the challenges held are therefore those
// of the last reply.
size_t OnHeader(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const std::string line(data, size * count);
    if (StartsWithNoCase(line, "HTTP/")) {
        // A new reply: the challenges of the one before do not count for it.
        const size_t blank = line.find(' ');
        t->lastStatus = blank == std::string::npos ? 0 : std::atol(line.c_str() + blank + 1);
        t->serverChallenge.clear();
        t->proxyChallenge.clear();
    } else if (StartsWithNoCase(line, "WWW-Authenticate:")) {
        // When a reply offers several challenges the first one counts, and both the realm and the
        // method are taken from it. 17 is the length of the name with its colon, as 19 is below.
        if (t->serverChallenge.empty())
            t->serverChallenge = Trim(line.substr(17));
    } else if (StartsWithNoCase(line, "Proxy-Authenticate:")) {
        if (t->proxyChallenge.empty())
            t->proxyChallenge = Trim(line.substr(19));
    }
    // Any other number would make curl give up the transfer as a write error.
    return size * count;
}

size_t OnBody(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    // Only the body of a good reply is the file; error pages of challenges and
    // refusals are dropped.
    if (!Success(status))
        return bytes;
    // The file is opened or emptied only when the first bytes of a 2xx body are there, so a
    // request refused before that leaves an existing file as it was. O_NOFOLLOW makes the opening
    // fail if the path ends in a symbolic link, and a newly made file is for its owner only.
    if (!t->bodyStarted) {
        t->bodyStarted = true;
        t->read = 0;
        if (t->fd < 0)
            t->fd = ::open(t->localFile->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        else if (::ftruncate(t->fd, 0) != 0 || ::lseek(t->fd, 0, SEEK_SET) != 0)
            t->writeFailed = true;
        if (t->fd < 0)
            t->writeFailed = true;
    }
    // Taking fewer bytes than offered makes curl stop with a write error; Fetch then finds
    // writeFailed and reports the file, not the network.
    if (t->writeFailed)
        return 0;
    size_t done = 0;
    // A write may take only part of the block, so the rest is offered again from where it stopped.
    while (done < bytes) {
        const ssize_t written = ::write(t->fd, data + done, bytes - done);
        if (written <= 0) {
            t->writeFailed = true;
            return 0;
        }
        done += size_t(written);
    }
    t->read += int64_t(bytes);
    return bytes;
}

// curl calls this while connecting and during error pages too, so the caller sees zeros until a
// good body has begun. The total also stays 0 while the reply has announced no length.
int OnProgress(void* user, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t, curl_off_t)
{
    auto* t = static_cast<Transfer*>(user);
    OstDlfRequest* r = t->request;
    if (!r->progress)
        return 0;
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    const bool good = Success(status) && t->bodyStarted;
    t->total = good && downloadTotal > 0 ? int64_t(downloadTotal) : 0;
    if (r->progress(r, t->urlNumber, good ? t->read : 0, t->total) == 0) {
        // The nonzero return makes curl abort, and the flag lets Fetch recognise the cancellation
        // before it looks at statuses or error codes.
        t->cancelled = true;
        return 1;
    }
    return 0;
}

// Asks the caller for the pair of that kind; true when it gave one to repeat with.
bool AskCredentials(Transfer& t, int32_t kind, const std::string& challenge, const UrlParts& target)
{
    OstDlfRequest* r = t.request;
    if (!r->credentials)
        return false;
    if (r->notify) {
        // These texts live only to the end of the block, so the callback must copy whatever it
        // wants to keep.
        const std::u16string scheme = Utf16(target.scheme);
        const std::u16string host = Utf16(target.host);
        const std::u16string port = Utf16(std::to_string(target.port));
        r->notify(r, kOstDlfNotifyAuthTarget, scheme.c_str(), host.c_str(), port.c_str());
    }
    const std::u16string realm = Utf16(RealmOf(challenge));
    if (r->credentials(r, kind, realm.c_str()) == 0)
        return false;
    // The callback's consent is not enough: the pair is used only when its complete flag is set as
    // well.
    if (kind != kOstDlfAuthServer) {
        if (!r->proxyPairComplete)
            return false;
        // curl copies the strings it is given, so the temporaries may go at the end of each
        // statement. The options stay on the handle, which is how the next round comes to send
        // them.
        curl_easy_setopt(t.curl, CURLOPT_PROXYUSERNAME, Utf8(r->proxyUser).c_str());
        curl_easy_setopt(t.curl, CURLOPT_PROXYPASSWORD, Utf8(r->proxyPassword).c_str());
        curl_easy_setopt(t.curl, CURLOPT_PROXYAUTH, AuthMethodOf(challenge));
    } else {
        if (!r->serverPairComplete)
            return false;
        curl_easy_setopt(t.curl, CURLOPT_USERNAME, Utf8(r->serverUser).c_str());
        curl_easy_setopt(t.curl, CURLOPT_PASSWORD, Utf8(r->serverPassword).c_str());
        curl_easy_setopt(t.curl, CURLOPT_HTTPAUTH, AuthMethodOf(challenge));
    }
    return true;
}

// With a proxy in use, curl's own connection goes to the proxy, so a failure to connect is put
// down to the proxy and not to the server. Codes without a case of their own count as a general
// transfer failure.
int32_t FailureOf(CURLcode code, bool viaProxy, bool https)
{
    switch (code) {
    case CURLE_ABORTED_BY_CALLBACK:
        return kOstDlfCancelled;
    case CURLE_COULDNT_RESOLVE_PROXY:
        return kOstDlfProxyUnreachable;
    case CURLE_COULDNT_RESOLVE_HOST:
        return kOstDlfNoHost;
    case CURLE_COULDNT_CONNECT:
        return viaProxy ? kOstDlfProxyUnreachable : kOstDlfNoHost;
    case CURLE_OPERATION_TIMEDOUT:
        return kOstDlfTimedOut;
    case CURLE_WRITE_ERROR:
        return kOstDlfWriteFailed;
    case CURLE_GOT_NOTHING:
        return kOstDlfNoReply;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return viaProxy && https ? kOstDlfProxyTlsFailed : kOstDlfTlsFailed;
    default:
        return kOstDlfTransferFailed;
    }
}

// One url, answering challenges; the HTTP status of the last reply or a failure code.
int32_t Fetch(Transfer& t, const std::string& url)
{
    OstDlfRequest* r = t.request;
    const UrlParts target = SplitUrl(url, 80);
    // Other schemes, or none, are turned down before the proxy callback runs or a curl handle
    // exists.
    if (target.scheme != "http" && target.scheme != "https")
        return kOstDlfBadRequest;
    std::string proxy = ProxyFor(target);
    UrlParts proxyParts;
    if (!proxy.empty()) {
        proxyParts = SplitUrl(proxy.find("://") == std::string::npos ? "http://" + proxy : proxy, 1080);
        if (proxyParts.scheme != "https")
            proxyParts.scheme = "http";
        const std::u16string host = Utf16(proxyParts.host);
        // The caller may refuse the proxy; the cleared text then makes the transfer go straight to
        // the server.
        if (r->proxyConfig && r->proxyConfig(r, host.c_str(), proxyParts.port) == 0)
            proxy.clear();
    }
    const bool viaProxy = !proxy.empty();
    const bool https = target.scheme == "https";

    CURL* curl = curl_easy_init();
    if (!curl)
        return kOstDlfTransferFailed;
    t.curl = curl;
    const std::string caFile = Utf8(r->caFile);
    const long connectMs = r->connectTimeMs > 0 ? r->connectTimeMs : kDefaultTimeMs;
    // curl counts this time in whole seconds and takes 0 as no limit, hence the minimum of 1: 500
    // ms becomes 1 s and 2,500 ms becomes 2 s.
    const long stallSeconds = std::max<long>(1, (r->stallTimeMs > 0 ? r->stallTimeMs : kDefaultTimeMs) / 1000);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Keeps curl from using signals for its time-outs, which would disturb a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A verified server may not hand the reply on to one that is not verified.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    // The certificate must lead to a trusted one and, by the value 2 of the next option, must also
    // name the host of the url.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    // An empty text, unlike an option left unset, keeps curl from reading the proxy variables
    // itself. The empty exception list does the same for no_proxy, so the choice made by ProxyFor
    // and the callback stands.
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
    // Together with the next option: less than one byte a second over stallSeconds ends the
    // transfer as timed out.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, stallSeconds);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "ostdlfex/1.0");

    int32_t result = kOstDlfTransferFailed;
    // A round either answers a challenge and goes on to the next, or sets the result and leaves.
    // If even the eighth round ends in a challenge that gets answered, the loop runs out and the
    // result is still kOstDlfTransferFailed.
    for (int round = 0; round < kMaxRounds; ++round) {
        t.bodyStarted = false;
        t.read = 0;
        t.total = 0;
        t.lastStatus = 0;
        const CURLcode code = curl_easy_perform(curl);
        long status = 0;
        long connectStatus = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &connectStatus);
        if (t.cancelled) {
            result = kOstDlfCancelled;
            break;
        }
        // A proxy's 407 shows in two ways. For an https url it refuses the CONNECT, curl reports
        // an error and the number is in connectStatus; for an http url the 407 is an ordinary
        // reply and code is CURLE_OK. This must come before the check of code, which would end the
        // first case as a failure.
        const bool proxyAsks = viaProxy && (connectStatus == 407 || (!https && code == CURLE_OK && status == 407));
        if (proxyAsks) {
            if (AskCredentials(t, kOstDlfAuthProxy, t.proxyChallenge, proxyParts))
                continue;
            result = kOstDlfProxyAuthRefused;
            break;
        }
        // A tunnel refused for another reason, such as 502, is the proxy's failure. Zero means
        // that no CONNECT was answered.
        if (viaProxy && connectStatus != 0 && (connectStatus < 200 || connectStatus > 299)) {
            result = kOstDlfProxyUnreachable;
            break;
        }
        if (code != CURLE_OK) {
            result = t.writeFailed ? kOstDlfWriteFailed : FailureOf(code, viaProxy, https);
            break;
        }
        if (status == 401) {
            // After redirects the server that asks may not be the one in url, so the caller is
            // told the address that really answered.
            char* effective = nullptr;
            curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
            const UrlParts asking = SplitUrl(effective ? std::string(effective) : url, 80);
            if (AskCredentials(t, kOstDlfAuthServer, t.serverChallenge, asking))
                continue;
        }
        // A 401 for which the caller gave no pair ends up here as well and is returned as a
        // status, just like a 404.
        result = int32_t(status);
        if (Success(status)) {
            // A reply without a length that ended cleanly was all there is.
            curl_off_t length = -1;
            curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            t.total = length >= 0 ? int64_t(length) : t.read;
            if (!t.bodyStarted && t.fd < 0) {
                // An empty body still makes an (empty) file.
                t.fd = ::open(t.localFile->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
                if (t.fd < 0)
                    result = kOstDlfWriteFailed;
            }
            // Gives the caller the final count and size. The answer is not looked at, because
            // there is nothing left to cancel.
            if (r->progress)
                r->progress(r, t.urlNumber, t.read, t.total);
        }
        break;
    }
    // The credentials set on the handle go with it, so a second url starts without them.
    curl_easy_cleanup(curl);
    t.curl = nullptr;
    return result;
}

int32_t Download(OstDlfRequest* request)
{
    // The size is compared before any other field is read, so a record laid out differently is
    // turned down by its first member alone.
    if (!request || request->recordSize != sizeof(OstDlfRequest) || !request->url || !request->url[0] ||
        !request->localFile || !request->localFile[0])
        return kOstDlfBadRequest;
    static std::once_flag once;
    // Of several threads that come here together one does curl's global set-up while the others
    // wait for it to finish.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    const std::string localFile = Utf8(request->localFile);
    Transfer t;
    t.request = request;
    t.localFile = &localFile;
    int32_t result = Fetch(t, Utf8(request->url));
    // An HTTP status such as 404 leads to the second url just as a connection failure does; only
    // success and cancellation do not.
    if (!Success(result) && result != kOstDlfCancelled && request->url2 && request->url2[0]) {
        t.urlNumber = 2;
        t.writeFailed = false;
        result = Fetch(t, Utf8(request->url2));
    }
    // The file is closed but not removed after a failure, so the caller must go by the result and
    // not by the file's presence.
    if (t.fd >= 0)
        ::close(t.fd);
    return result;
}

} // namespace

// Flags has no effect, and a failed query of the interfaces counts as no connection.
OST_DLF_EXPORT int32_t _OstDlfIsConnectingState(int32_t Flags)
{
    (void)Flags;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return 0;
    int32_t result = 0;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // The list can hold entries without an address, so that test must come before the family
        // is read.
        if (!a->ifa_addr || (a->ifa_flags & IFF_LOOPBACK) || !(a->ifa_flags & IFF_UP) || !(a->ifa_flags & IFF_RUNNING))
            continue;
        // Entries of other families, such as link-layer ones, do not count; the first IPv4 or IPv6
        // address settles the answer.
        if (a->ifa_addr->sa_family == AF_INET || a->ifa_addr->sa_family == AF_INET6) {
            result = 1;
            break;
        }
    }
    freeifaddrs(list);
    return result;
}

OST_DLF_EXPORT int32_t _OstDlfUrlDownload(OstDlfRequest* Request)
{
    try {
        return Download(Request);
    } catch (...) {
        return kOstDlfTransferFailed;
    }
}
