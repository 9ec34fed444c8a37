#include "ProxyDetection.h"

#include "UserRegistry.h"

#include "TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

using namespace orveld;

namespace {

const char* const kProxyVariables[] = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                                       "HTTPS_PROXY", "all_proxy",  "ALL_PROXY"};

// Every test starts without proxy variables, whatever the machine has set.
class Proxy : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : kProxyVariables) {
            if (const char* v = std::getenv(name))
                m_saved.emplace_back(name, v);
            unsetenv(name);
        }
    }
    void TearDown() override {
        for (const char* name : kProxyVariables)
            unsetenv(name);
        for (const auto& [name, value] : m_saved)
            setenv(name.c_str(), value.c_str(), 1);
    }

    // Writes the Internet Settings key; std::nullopt leaves a value out.
    static void writeSettings(std::optional<std::uint32_t> enable, std::optional<std::string> server) {
        UserRegistry reg;
        reg.createKey(kInternetSettingsKey);
        if (enable)
            reg.writeDword(kInternetSettingsKey, "ProxyEnable", *enable);
        if (server)
            reg.writeString(kInternetSettingsKey, "ProxyServer", *server);
    }

private:
    std::vector<std::pair<std::string, std::string>> m_saved;
};

std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ProxyError& e) {
        return e.what();
    }
    return "";
}

TEST_F(Proxy, SystemSettingFromTheStore) {
    struct Case {
        std::optional<std::uint32_t> enable;
        std::optional<std::string> server;
        bool found;
        const char* host;
        int port;
        ProxyType type = ProxyType::HttpProxy;
    };
    const Case cases[] = {
        {1, "10.0.0.1:3128", true, "10.0.0.1", 3128},
        {1, "https=h:443", true, "h", 443},
        {1, "socks=s:1080;https=h:443", true, "s", 1080, ProxyType::Socks5Proxy}, // socks before https
        {1, "ftp=f:21;http=p:3128", true, "p", 3128},
        {1, "http=proxy:8080;https=proxy:8443", true, "proxy", 8080},
        {1, "https=h:443;socks=s:1080;HTTP=Up:81", true, "Up", 81}, // names ignore case
        {1, "\"http=q:82\"", true, "q", 82},                        // quoted item
        {1, "  proxy:8080  ", true, "proxy", 8080},
        {1, "a:1;b:2", true, "a", 1},                    // the whole list, first host and port
        {1, "proxy:8080;ftp=f:21", true, "proxy", 8080}, // a named entry after the host:port pair
        {1, "http=;socks=s:1", true, "s", 1, ProxyType::Socks5Proxy}, // an empty entry counts as none
        {7, "proxy:8080", true, "proxy", 8080},                       // any non-zero value enables
        {0, "proxy:8080", false, "", 0},
        {std::nullopt, "proxy:8080", false, "", 0},
        {0, std::nullopt, false, "", 0},
        // Entries only for protocols the update never uses: no proxy.
        {1, "ftp=f:21;gopher=g:70", false, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server.value_or("(none)"));
        UserRegistry().deleteKey(kInternetSettingsKey);
        writeSettings(c.enable, c.server);
        // A proxy in the environment never counts while the store has the key.
        setenv("http_proxy", "env:1", 1);
        std::string host = "before";
        int port = 99;
        EXPECT_EQ(DetectSystemProxy(host, port), c.found);
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
        const auto proxy = detectSystemProxy();
        EXPECT_EQ(proxy.has_value(), c.found);
        if (proxy) {
            EXPECT_EQ(proxy->type, c.type);
        }
    }
}

TEST_F(Proxy, UnusableStoreSettingIsAnError) {
    struct Case {
        std::optional<std::string> server;
        const char* message;
    };
    const Case cases[] = {
        {"proxy", "Invalid proxy setting ProxyServer \"proxy\": no port"},
        {"proxy:abc", "Invalid proxy setting ProxyServer \"proxy:abc\": 'abc' is not a valid port number"},
        {"proxy:-1", "Invalid proxy setting ProxyServer \"proxy:-1\": '-1' is not a valid port number"},
        {"proxy:0", "Invalid proxy setting ProxyServer \"proxy:0\": '0' is not a valid port number"},
        {"proxy:65536",
         "Invalid proxy setting ProxyServer \"proxy:65536\": '65536' is not a valid port number"},
        {"http=p", "Invalid proxy setting ProxyServer \"http=p\": no port"},
        {":8080", "Invalid proxy setting ProxyServer \":8080\": no host"},
        {"", "Invalid proxy setting ProxyServer \"\": no host"},
        {std::nullopt, "Invalid proxy setting ProxyServer \"\": no host"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server.value_or("(none)"));
        UserRegistry().deleteKey(kInternetSettingsKey);
        writeSettings(1, c.server);
        std::string host;
        int port = 0;
        EXPECT_EQ(errorOf([&] { DetectSystemProxy(host, port); }), c.message);
        EXPECT_EQ(errorOf([] { ApplyProxy(pmAuto, "", 0); }), c.message);
    }
}

TEST_F(Proxy, SystemSettingFromTheEnvironment) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> env;
        const char* host;
        int port;
        ProxyType type = ProxyType::HttpProxy;
        const char* user = "";
        const char* password = "";
    };
    const std::vector<Case> cases = {
        {{{"http_proxy", "proxy:3128"}}, "proxy", 3128},
        {{{"HTTP_PROXY", "http://Proxy.example:8080/"}}, "Proxy.example", 8080},
        {{{"http_proxy", "http://user:p%40ss@proxy:3128"}},
         "proxy",
         3128,
         ProxyType::HttpProxy,
         "user",
         "p@ss"},
        {{{"http_proxy", "http://only-user@proxy:3128"}}, "proxy", 3128, ProxyType::HttpProxy, "only-user"},
        {{{"https_proxy", "https://secure:8443"}}, "secure", 8443},
        {{{"HTTPS_PROXY", "secure:8443"}, {"ALL_PROXY", "other:1"}}, "secure", 8443},
        {{{"all_proxy", "socks5://s:1080"}}, "s", 1080, ProxyType::Socks5Proxy},
        {{{"ALL_PROXY", "socks5h://s:1081/"}}, "s", 1081, ProxyType::Socks5Proxy},
        {{{"http_proxy", ""}, {"HTTP_PROXY", "upper:81"}}, "upper", 81}, // empty counts as unset
        {{{"http_proxy", "lower:80"}, {"HTTP_PROXY", "upper:81"}}, "lower", 80},
        {{{"https_proxy", "s:2"}, {"http_proxy", "h:1"}}, "h", 1}, // http before https
        {{{"all_proxy", "a:3"}, {"https_proxy", "s:2"}}, "s", 2},
        {{{"http_proxy", "[::1]:3128"}}, "::1", 3128},
        {{{"http_proxy", "  proxy:3128\n"}}, "proxy", 3128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.env[0].first) + "=" + c.env[0].second);
        for (const char* name : kProxyVariables)
            unsetenv(name);
        for (const auto& [name, value] : c.env)
            setenv(name, value, 1);
        std::string host;
        int port = 0;
        EXPECT_TRUE(DetectSystemProxy(host, port));
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
        const ProxyParams p = ApplyProxy(pmAuto, "", 0);
        EXPECT_EQ(p.Type, c.type);
        EXPECT_EQ(p.ProxyServer, c.host);
        EXPECT_EQ(p.ProxyPort, c.port);
        EXPECT_TRUE(p.BasicAuthentication);
        EXPECT_EQ(p.ProxyUsername, c.user);
        EXPECT_EQ(p.ProxyPassword, c.password);
        EXPECT_TRUE(p.FromEnvironment); // no_proxy applies to it
    }
}

TEST_F(Proxy, UnusableEnvironmentSettingIsAnError) {
    struct Case {
        const char* value;
        const char* message;
    };
    const Case cases[] = {
        {"proxy", "Invalid proxy setting http_proxy \"proxy\": no port"},
        {"http://proxy/", "Invalid proxy setting http_proxy \"http://proxy/\": no port"},
        {"http://proxy:abc/",
         "Invalid proxy setting http_proxy \"http://proxy:abc/\": 'abc' is not a valid port number"},
        {"http://:8080", "Invalid proxy setting http_proxy \"http://:8080\": no host"},
        {"[::1]", "Invalid proxy setting http_proxy \"[::1]\": no port"},
        {"ftp://p:21", "Invalid proxy setting http_proxy \"ftp://p:21\": unsupported proxy type 'ftp'"},
        {"socks4://p:1080",
         "Invalid proxy setting http_proxy \"socks4://p:1080\": unsupported proxy type 'socks4'"},
        // The password never shows in the message.
        {"http://user:secret@proxy", "Invalid proxy setting http_proxy \"http://***@proxy\": no port"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        setenv("http_proxy", c.value, 1);
        std::string host;
        int port = 0;
        EXPECT_EQ(errorOf([&] { DetectSystemProxy(host, port); }), c.message);
    }
}

TEST_F(Proxy, NoSettingLeavesHostAndPortAlone) {
    std::string host = "kept";
    int port = 42;
    EXPECT_FALSE(DetectSystemProxy(host, port));
    EXPECT_EQ(host, "kept");
    EXPECT_EQ(port, 42);
    EXPECT_FALSE(detectSystemProxy());
    // Looking did not create a store file.
    EXPECT_FALSE(std::filesystem::exists(testsupport::registryPath()));
}

TEST_F(Proxy, ApplyingTheThreeModes) {
    writeSettings(1, "sys:3128");
    struct Case {
        TMyProxyMode mode;
        const char* host;
        int port;
        const char* server;
        int expectedPort;
    };
    const Case cases[] = {
        {pmNone, "gate", 8080, "", 0},
        {pmAuto, "gate", 8080, "sys", 3128},
        {pmManual, "gate", 8080, "gate", 8080},
        {pmManual, "gate", 0, "", 0},
        {pmManual, "", 8080, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + c.host + ":" + std::to_string(c.port));
        const ProxyParams p = ApplyProxy(c.mode, c.host, c.port);
        EXPECT_EQ(p.ProxyServer, c.server);
        EXPECT_EQ(p.ProxyPort, c.expectedPort);
        const bool used = *c.server != '\0';
        EXPECT_EQ(p.Type, used ? ProxyType::HttpProxy : ProxyType::NoProxy);
        EXPECT_EQ(p.BasicAuthentication, used);
        EXPECT_EQ(p.ProxyUsername, "");
        EXPECT_EQ(p.ProxyPassword, "");
    }

    // pmAuto without any setting, and pmNone even with a broken one.
    UserRegistry().deleteKey(kInternetSettingsKey);
    EXPECT_EQ(ApplyProxy(pmAuto, "gate", 8080).Type, ProxyType::NoProxy);
    EXPECT_FALSE(ApplyProxy(pmAuto, "gate", 8080).BasicAuthentication);
    writeSettings(1, "broken");
    EXPECT_EQ(ApplyProxy(pmNone, "", 0).Type, ProxyType::NoProxy);
    EXPECT_EQ(ApplyProxy(pmManual, "gate", 1).ProxyServer, "gate");
}

TEST_F(Proxy, WrongValueTypeInTheStoreIsReported) {
    UserRegistry().writeString(kInternetSettingsKey, "ProxyEnable", "1");
    std::string host;
    int port = 0;
    EXPECT_THROW(DetectSystemProxy(host, port), RegistryTypeError);
}

TEST(SplitCommaText, ListRules) {
    using V = std::vector<std::string>;
    struct Case {
        const char* text;
        V items;
    };
    const Case cases[] = {
        {"a,b", {"a", "b"}},
        {"a b\tc", {"a", "b", "c"}}, // blanks and controls separate too
        {"\"a b\",c", {"a b", "c"}},
        {"\"a\"\"b\"", {"a\"b"}},
        {"\"open", {"open"}},
        {"a,,b", {"a", "", "b"}},
        {"a,", {"a", ""}},
        {"a, ", {"a"}},
        {",a", {"", "a"}},
        {"a , b", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"", {}},
        {"   ", {}},
        {"\xe9t\xe9,x", {"\xe9t\xe9", "x"}}, // 8-bit text is not blank
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(splitCommaText(c.text), c.items);
    }
}

} // namespace

TEST(NoProxyMatches, HostsAndDomains) {
    struct Case {
        const char* list;
        const char* host;
        bool bypass;
    };
    const Case cases[] = {
        {"example.com", "example.com", true},
        {"example.com", "updates.example.com", true},
        {"example.com", "badexample.com", false},
        {".example.com", "example.com", true},
        {".example.com", "a.b.example.com", true},
        {"*.example.com", "a.example.com", true},
        {"Example.COM", "updates.example.com", true},
        {"other.org, example.com", "example.com", true},
        {"other.org,example.com:8080", "example.com", true},
        {"other.org", "example.com", false},
        {"*", "anything.net", true},
        {"127.0.0.1,localhost", "127.0.0.1", true},
        {"127.0.0.1", "127.0.0.10", false},
        {"[::1]:80", "[::1]", true},
        {"", "example.com", false},
        {" , ", "example.com", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " / " + c.host);
        EXPECT_EQ(NoProxyMatches(c.list, c.host), c.bypass);
    }
}
