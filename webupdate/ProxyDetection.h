#pragma once

// Choosing the proxy of an update run's HTTP requests.
//
// ApplyProxy turns the component's proxy settings into plain proxy parameters that
// the HTTP engine hands to its client before every request. In pmAuto mode the
// user's system setting is read by DetectSystemProxy: the Internet Settings key of
// the user registry store when it exists (ProxyEnable, ProxyServer), otherwise the
// usual proxy environment variables of this platform. An unusable setting (no
// host, no port, a port that is not a number) throws ProxyError, which the update
// run reports like any other failure.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orveld {

enum TMyProxyMode { pmNone, pmAuto, pmManual };

enum class ProxyType { NoProxy, HttpProxy, Socks5Proxy };

// What the HTTP client is given: the proxy, if any, and the basic-authentication
// flag and credentials for it.
struct ProxyParams {
    ProxyType Type = ProxyType::NoProxy;
    std::string ProxyServer;
    int ProxyPort = 0;
    bool BasicAuthentication = false;
    std::string ProxyUsername;
    std::string ProxyPassword;
    // The proxy came from the environment (http_proxy...), where no_proxy applies.
    bool FromEnvironment = false;
};

class ProxyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A proxy found in the user's system setting.
struct SystemProxy {
    ProxyType type = ProxyType::HttpProxy;
    std::string host;
    int port = 0;
    std::string user; // only a proxy URL in the environment carries credentials
    std::string password;
    bool fromEnvironment = false;
};

inline constexpr std::string_view kInternetSettingsKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// Reads the system setting. True when a proxy is enabled and was read. False with
// Host "" and Port 0 when the setting turns the proxy off; False with Host and Port
// untouched when there is no setting at all. Throws ProxyError for an unusable
// setting (and RegistryError when the store cannot be read).
bool DetectSystemProxy(std::string& Host, int& Port);

// The proxy of the next request for the component's UseProxy, ProxyHost, ProxyPort.
ProxyParams ApplyProxy(TMyProxyMode UseProxy, const std::string& ProxyHost, int ProxyPort);

// The pieces, for tests.

// The full system proxy (with its type and credentials), or nothing.
std::optional<SystemProxy> detectSystemProxy();
// A ProxyServer value: "host:port" or "http=host:port;https=host:port;...". Nothing
// when no http, socks or https entry exists and the list starts with an entry for
// another protocol (ftp=...).
std::optional<SystemProxy> parseProxyServer(std::string_view proxyServer);
// A proxy environment variable's value: "host:port" or
// "scheme://[user[:password]@]host:port[/]". `variable` names it in errors.
SystemProxy parseProxyUrl(std::string_view value, std::string_view variable);
// True when a no_proxy list ("example.com,.local,10.0.0.1,*") names `host`: an
// entry matches the host itself and its subdomains, with or without a leading dot
// ("*." too); "*" matches every host. Ports in entries are ignored; case is not.
bool NoProxyMatches(std::string_view noProxy, std::string_view host);

// Splits a comma-separated list: items may be double-quoted ("" is a quote inside),
// blanks and control characters also end an unquoted item.
std::vector<std::string> splitCommaText(std::string_view text);

} // namespace orveld
