/*
 * Finds the proxy for HTTP requests and parses proxy settings. readSystemProxy prefers the store's
 * Internet Settings key and falls back to the *_proxy environment variables. parseProxyServer
 * reads the key's ProxyServer list and parseProxyUrl reads a variable's URL; both split text with
 * splitCommaText and throw ProxyError through fail on a malformed setting. NoProxyMatches tests a
 * host against a no-proxy list, and ApplyProxy turns a proxy mode plus a manual host and port into
 * ProxyParams.
 */
#include "ProxyDetection.h"

#include "AsciiText.h"
#include "UserRegistry.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace orveld {

namespace {

bool isBlank(char c) {
    const auto b = static_cast<unsigned char>(c);
    // Bytes 1 to 32 count as blanks: control characters and space. NUL does not, and
    // splitCommaText cuts its text at the first NUL anyway.
    return b >= 1 && b <= ' ';
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The value of the first "name=value" item whose name matches ignoring case.
std::string valueOf(const std::vector<std::string>& items, std::string_view name) {
    for (const auto& item : items) {
        const auto eq = item.find('=');
        if (eq != std::string::npos && lower(item.substr(0, eq)) == lower(name))
            return item.substr(eq + 1);
    }
    return "";
}

[[noreturn]] void fail(const std::string& source, const std::string& problem) {
    throw ProxyError("Invalid proxy setting " + source + ": " + problem);
}

int parsePort(std::string_view text, const std::string& source) {
    if (text.empty())
        fail(source, "no port");
    int port = 0;
    for (char c : text) {
        // The check comes before each step, so the value never overflows: "999999" fails at its
        // sixth digit, while "70000" is caught by the range check after the loop.
        if (c < '0' || c > '9' || port > 65535)
            fail(source, "'" + std::string(text) + "' is not a valid port number");
        port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535)
        fail(source, "'" + std::string(text) + "' is not a valid port number");
    return port;
}

std::string percentDecode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Only a '%' followed by two hex digits is decoded: "a%41" gives "aA", while "50%" and
        // "%zz" stay as written.
        if (s[i] == '%' && i + 2 < s.size() && hexDigitValue(s[i + 1]) >= 0 && hexDigitValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexDigitValue(s[i + 1]) * 16 + hexDigitValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

enum class Setting { Absent, Off, On };

// The system setting: the store's Internet Settings key when it exists, else the
// environment. A missing store file means no key; it is not created for this.
Setting readSystemProxy(std::optional<SystemProxy>& proxy) {
    const std::string path = UserRegistry::defaultPath();
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
        UserRegistry registry(path);
        // A key without ProxyEnable, or with it 0, is Off and the environment is not consulted. An
        // absent ProxyServer reads as "", for which parseProxyServer throws "no host".
        if (registry.keyExists(kInternetSettingsKey)) {
            if (!registry.valueExists(kInternetSettingsKey, "ProxyEnable") ||
                registry.readDword(kInternetSettingsKey, "ProxyEnable") == 0)
                return Setting::Off;
            const std::string server = registry.valueExists(kInternetSettingsKey, "ProxyServer")
                                           ? registry.readString(kInternetSettingsKey, "ProxyServer")
                                           : std::string();
            proxy = parseProxyServer(server);
            return proxy ? Setting::On : Setting::Off;
        }
    }
    const std::pair<const char*, const char*> variables[] = {
        {"http_proxy", "HTTP_PROXY"}, {"https_proxy", "HTTPS_PROXY"}, {"all_proxy", "ALL_PROXY"}};
    // Order is http, https, then all, each lower-case name before its upper-case one. The first
    // non-empty variable wins, and a malformed value throws rather than falling through to the
    // next.
    for (const auto& [lowerName, upperName] : variables) {
        for (const char* name : {lowerName, upperName}) {
            const char* value = std::getenv(name);
            if (value && *value) {
                proxy = parseProxyUrl(value, name);
                proxy->fromEnvironment = true;
                return Setting::On;
            }
        }
    }
    return Setting::Absent;
}

} // namespace

std::vector<std::string> splitCommaText(std::string_view text) {
    // Items are unquoted runs ended by a blank or comma, or quoted runs where "" stands for one
    // quote. Blanks and commas both separate, so "a b,,c" gives "a", "b", "", "c".
    text = text.substr(0, text.find('\0'));
    std::vector<std::string> items;
    std::size_t p = 0;
    const std::size_t n = text.size();
    while (p < n && isBlank(text[p]))
        ++p;
    while (p < n) {
        std::string item;
        if (text[p] == '"') {
            ++p;
            while (p < n) {
                if (text[p] == '"') {
                    if (p + 1 < n && text[p + 1] == '"') {
                        item += '"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += text[p++];
            }
        } else {
            const std::size_t start = p;
            while (p<n&& static_cast<unsigned char>(text[p])> ' ' && text[p] != ',')
                ++p;
            item = text.substr(start, p - start);
        }
        items.push_back(std::move(item));
        while (p < n && isBlank(text[p]))
            ++p;
        if (p < n && text[p] == ',') {
            if (p + 1 == n)
                items.emplace_back(); // a trailing comma ends with an empty item
            do {
                ++p;
            } while (p < n && isBlank(text[p]));
        }
    }
    return items;
}

std::optional<SystemProxy> parseProxyServer(std::string_view proxyServer) {
    const std::string source = "ProxyServer \"" + std::string(proxyServer) + "\"";
    std::string list(proxyServer);
    // Semicolons and commas both separate entries. For "http=proxy:8080;https=proxy:8443" the http
    // entry is taken, its ':' becomes ',', and splitting gives host "proxy" and port 8080.
    std::replace(list.begin(), list.end(), ';', ',');
    const auto items = splitCommaText(list);

    SystemProxy proxy;
    // Preference is the http entry, then socks (which sets the SOCKS5 type), then https. With none
    // of these, every item is rejoined and read as a plain host:port list.
    std::string taken = valueOf(items, "http");
    if (taken.empty()) {
        taken = valueOf(items, "socks");
        if (!taken.empty())
            proxy.type = ProxyType::Socks5Proxy;
    }
    if (taken.empty())
        taken = valueOf(items, "https");
    const bool wholeList = taken.empty();
    if (wholeList) {
        // The "\r\n" joins are blanks to splitCommaText, so they separate items again:
        // "proxy:3128" yields the parts "proxy" and "3128".
        for (const auto& item : items)
            taken += item + "\r\n";
    }

    std::replace(taken.begin(), taken.end(), ':', ',');
    const auto parts = splitCommaText(taken);
    // A list that starts with an entry for another protocol (ftp=...): no proxy for
    // HTTP requests, rather than a host named "ftp=...". A host:port pair before such
    // entries is still the proxy.
    if (wholeList && !parts.empty() && parts[0].find('=') != std::string::npos)
        return std::nullopt;
    // A bare "proxy" gives one part and fails with no port; parts after the second are ignored.
    if (parts.empty() || parts[0].empty())
        fail(source, "no host");
    if (parts.size() < 2)
        fail(source, "no port");
    proxy.host = parts[0];
    proxy.port = parsePort(parts[1], source);
    return proxy;
}

SystemProxy parseProxyUrl(std::string_view value, std::string_view variable) {
    while (!value.empty() && isBlank(value.front()))
        value.remove_prefix(1);
    while (!value.empty() && isBlank(value.back()))
        value.remove_suffix(1);

    SystemProxy proxy;
    std::string_view rest = value;
    std::string scheme;
    if (const auto colon = rest.find("://"); colon != std::string_view::npos) {
        scheme = lower(rest.substr(0, colon));
        rest.remove_prefix(colon + 3);
    }
    rest = rest.substr(0, rest.find_first_of("/?#"));

    std::string_view hostPort = rest;
    std::string shown(value); // what an error message may show: never the credentials
    // The last '@' ends the user info and its first ':' splits user from password, so
    // "u:p@x@host:80" still gives the password "p@x".
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) {
        const std::string_view userInfo = rest.substr(0, at);
        const auto colon = userInfo.find(':');
        proxy.user = percentDecode(userInfo.substr(0, colon));
        if (colon != std::string_view::npos)
            proxy.password = percentDecode(userInfo.substr(colon + 1));
        hostPort = rest.substr(at + 1);
        shown = (scheme.empty() ? "" : scheme + "://") + "***@" + std::string(hostPort);
    }
    const std::string source = std::string(variable) + " \"" + shown + "\"";

    if (scheme.empty() || scheme == "http" || scheme == "https")
        proxy.type = ProxyType::HttpProxy;
    else if (scheme == "socks" || scheme == "socks5" || scheme == "socks5h")
        proxy.type = ProxyType::Socks5Proxy;
    else
        fail(source, "unsupported proxy type '" + scheme + "'");

    std::string_view portText;
    bool hasPort = false;
    if (!hostPort.empty() && hostPort.front() == '[') { // [IPv6]:port
        const auto close = hostPort.find(']');
        if (close == std::string_view::npos)
            fail(source, "no host");
        proxy.host = std::string(hostPort.substr(1, close - 1));
        const std::string_view after = hostPort.substr(close + 1);
        hasPort = !after.empty() && after.front() == ':';
        if (!after.empty() && !hasPort)
            fail(source, "no port");
        portText = hasPort ? after.substr(1) : std::string_view();
    } else {
        // Without brackets the last ':' starts the port, so both "proxy" and "proxy:" fail with no
        // port.
        const auto colon = hostPort.rfind(':');
        hasPort = colon != std::string_view::npos;
        proxy.host = std::string(hostPort.substr(0, colon));
        portText = hasPort ? hostPort.substr(colon + 1) : std::string_view();
    }
    if (proxy.host.empty())
        fail(source, "no host");
    if (!hasPort)
        fail(source, "no port");
    proxy.port = parsePort(portText, source);
    return proxy;
}

bool NoProxyMatches(std::string_view noProxy, std::string_view host) {
    std::string wanted = lower(host);
    // The host is compared in lower case with brackets and trailing dots removed: "[::1]" becomes
    // "::1" and "Example.COM." becomes "example.com".
    if (wanted.size() > 2 && wanted.front() == '[' && wanted.back() == ']')
        wanted = wanted.substr(1, wanted.size() - 2);
    while (!wanted.empty() && wanted.back() == '.')
        wanted.pop_back();
    std::string list(noProxy);
    std::replace(list.begin(), list.end(), ',', ' ');
    for (std::string entry : splitCommaText(list)) {
        entry = lower(entry);
        if (entry == "*")
            return true;
        if (entry.rfind("*.", 0) == 0)
            entry.erase(0, 2);
        while (!entry.empty() && entry.front() == '.')
            entry.erase(0, 1);
        if (!entry.empty() && entry.front() == '[') { // [IPv6]:port
            const auto close = entry.find(']');
            entry = close == std::string::npos ? std::string() : entry.substr(1, close - 1);
        } else if (std::count(entry.begin(), entry.end(), ':') == 1) { // host:port
            entry.erase(entry.find(':'));
        }
        if (entry.empty())
            continue;
        if (wanted == entry || (wanted.size() > entry.size() &&
                                wanted.compare(wanted.size() - entry.size(), entry.size(), entry) == 0 &&
                                wanted[wanted.size() - entry.size() - 1] == '.'))
            return true;
    }
    return false;
}

std::optional<SystemProxy> detectSystemProxy() {
    std::optional<SystemProxy> proxy;
    // Off and Absent both leave proxy empty here, so callers of detectSystemProxy cannot tell them
    // apart.
    readSystemProxy(proxy);
    return proxy;
}

bool DetectSystemProxy(std::string& Host, int& Port) {
    std::optional<SystemProxy> proxy;
    // Absent leaves Host and Port as they were, Off clears them, and only On fills them; only On
    // returns true.
    switch (readSystemProxy(proxy)) {
    case Setting::Absent:
        return false;
    case Setting::Off:
        Host.clear();
        Port = 0;
        return false;
    case Setting::On:
        break;
    }
    Host = proxy->host;
    Port = proxy->port;
    return true;
}

ProxyParams ApplyProxy(TMyProxyMode UseProxy, const std::string& ProxyHost, int ProxyPort) {
    ProxyParams params;
    switch (UseProxy) {
    case pmNone:
        break;
    case pmAuto:
        if (const auto proxy = detectSystemProxy()) {
            params.Type = proxy->type;
            params.ProxyServer = proxy->host;
            params.ProxyPort = proxy->port;
            params.ProxyUsername = proxy->user;
            params.ProxyPassword = proxy->password;
            params.FromEnvironment = proxy->fromEnvironment;
        }
        break;
    case pmManual:
        // A manual proxy needs both a host and a non-zero port and is always an HTTP proxy;
        // otherwise params stay as they are for pmNone.
        if (!ProxyHost.empty() && ProxyPort != 0) {
            params.Type = ProxyType::HttpProxy;
            params.ProxyServer = ProxyHost;
            params.ProxyPort = ProxyPort;
        }
        break;
    }
    params.BasicAuthentication = params.Type != ProxyType::NoProxy;
    return params;
}

} // namespace orveld
