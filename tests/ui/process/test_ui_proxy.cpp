// The system proxy: the reading over injected settings dictionaries (kind, hosts,
// exceptions), the proxy the dialog is offered and the report file; the dictionary's
// readers; and the two sources, the environment variables and the desktop's settings
// program (a fake one first on PATH).

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "jqr_mem.h"
#include "ui_proxy.h"
#include "ui_proxy_inner.h"
#include "ui_test/ui_sim.h"
#include "vt_test/temp_env.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Sets or unsets variables for the life of the object, then puts the old values back.
class ScopedEnv {
public:
    ~ScopedEnv() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->had) {
                setenv(it->name.c_str(), it->value.c_str(), 1);
            } else {
                unsetenv(it->name.c_str());
            }
        }
    }
    void Set(const std::string& name, const char* value) {
        const char* old = getenv(name.c_str());
        saved_.push_back({name, old != nullptr, old != nullptr ? old : ""});
        if (value != nullptr) {
            setenv(name.c_str(), value, 1);
        } else {
            unsetenv(name.c_str());
        }
    }

private:
    struct Saved {
        std::string name;
        bool had;
        std::string value;
    };
    std::vector<Saved> saved_;
};

const char* const kProxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                       "ftp_proxy",  "FTP_PROXY",  "all_proxy",   "ALL_PROXY",
                                       "no_proxy",   "NO_PROXY"};

// The injected settings of the current case.
const ProxyDict* g_settings = nullptr;
ProxyDict* CopySettings() { return g_settings != nullptr ? new ProxyDict(*g_settings) : nullptr; }

// The hosts of a reading, those that are set, as "kind=host:port".
std::string Hosts(const SystemProxyInfo& info) {
    std::string out;
    const struct {
        const char* kind;
        const char* host;
        uint16_t port;
    } all[] = {{"http", info.acHttpProxy, info.usHttpPort},
               {"https", info.acHttpsProxy, info.usHttpsPort},
               {"ftp", info.acFtpProxy, info.usFtpPort},
               {"socks", info.acSocksProxy, info.usSocksPort}};
    for (const auto& h : all) {
        if (h.host[0] != '\0' || h.port != 0) {
            out += std::string(out.empty() ? "" : " ") + h.kind + "=" + h.host + ":" + std::to_string(h.port);
        }
    }
    return out;
}

struct Reading {
    uint32_t rc = 99;
    uint32_t kind = 99;
    std::string hosts;
    bool hasBypass = false;
    std::string bypass;
    uint32_t bypassLocal = 99;
    std::string pacUrl;
};

Reading Read() {
    SystemProxyInfo info;
    std::memset(&info, 0x5A, sizeof(info));
    Reading r;
    r.rc = UI_SystemProxy_Get(&info);
    r.kind = info.uiProxyType;
    r.hosts = Hosts(info);
    r.hasBypass = info.pcBypassList != nullptr;
    r.bypass = r.hasBypass ? info.pcBypassList : "";
    r.bypassLocal = info.uiBypassLocal;
    r.pacUrl = info.acPacUrl;
    if (info.pcBypassList != nullptr) {
        UKO_Free(info.pcBypassList);
    }
    return r;
}

class UiProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui_test::LinkSetUp();  // first: the platform keeps its own folder for the process
        env_ = std::make_unique<vt_test::TempEnv>();
        uiProxySourceSet(CopySettings);
    }
    void TearDown() override {
        uiProxySourceSet(nullptr);
        g_settings = nullptr;
    }
    std::unique_ptr<vt_test::TempEnv> env_;
};

using Texts = std::vector<std::pair<const char*, std::string>>;

struct ProxyCase {
    const char* name;
    Texts texts;
    std::vector<std::string> exceptions;  // a list under the exceptions key when not empty
    uint32_t kind;
    std::string hosts;
    const char* bypass;  // NULL: no list read
    uint32_t bypassLocal;
    std::string offered;  // the dialog's text and port
    uint16_t port;
    std::string file;
};

const std::string kLongHost(250, 'x');

// Each case runs through the reading, the offered proxy and the report file.
TEST_F(UiProxyTest, ReadingOfferAndReportFile) {
    const ProxyCase cases[] = {
        {"auto discovery over manual",
         {{PROXY_KEY_AUTO_DISCOVERY_ENABLE, "1"}, {PROXY_KEY_HTTP_ENABLE, "1"},
          {PROXY_KEY_HTTP_HOST, "h.example"}, {PROXY_KEY_HTTP_PORT, "3128"}},
         {"*.local"},
         SYSTEM_PROXY_AUTO_DISCOVERY, "", nullptr, 0, "", 0,
         "proxy type is :auto discovery proxy\n"},
        {"pac url with socks",
         {{PROXY_KEY_AUTO_CONFIG_ENABLE, "1"}, {PROXY_KEY_AUTO_CONFIG_URL, "http://wpad.example/p.pac"},
          {PROXY_KEY_SOCKS_ENABLE, "1"}, {PROXY_KEY_SOCKS_HOST, "s.example"},
          {PROXY_KEY_SOCKS_PORT, "1080"}},
         {"*.local", "169.254/16"},
         SYSTEM_PROXY_PAC_URL, "socks=s.example:1080", "*.local;169.254/16", 0, "Socks5:s.example", 1080,
         "proxy type is :pac\npac path is :http://wpad.example/p.pac\nSocksProxy s.example:1080\n\n"
         "bypass is :\n*.local;169.254/16\n"},
        {"pac file, local only",
         {{PROXY_KEY_AUTO_CONFIG_ENABLE, "1"}, {PROXY_KEY_AUTO_CONFIG_URL, "file:///etc/p.pac"},
          {PROXY_KEY_HTTP_ENABLE, "0"}},
         {"*.local"},
         SYSTEM_PROXY_PAC_FILE, "", "*.local", 1, "", 0,
         "proxy type is :pac\npac path is :file:///etc/p.pac\n\nbypass is :\n*.local\n"},
        {"pac on with empty url follows manual",
         {{PROXY_KEY_AUTO_CONFIG_ENABLE, "1"}, {PROXY_KEY_AUTO_CONFIG_URL, ""},
          {PROXY_KEY_HTTPS_ENABLE, "1"}, {PROXY_KEY_HTTPS_HOST, "s.example"},
          {PROXY_KEY_HTTPS_PORT, "8443"}},
         {},
         SYSTEM_PROXY_MANUAL, "https=s.example:8443", nullptr, 0, "Https:s.example", 8443,
         "proxy type is :manual\nHttpsProxy s.example:8443\n\n"},
        {"pac on with empty url and no manual",
         {{PROXY_KEY_AUTO_CONFIG_ENABLE, "1"}, {PROXY_KEY_AUTO_CONFIG_URL, ""},
          {PROXY_KEY_HTTP_ENABLE, "0"}},
         {},
         SYSTEM_PROXY_NONE, "", nullptr, 0, "", 0, "proxy type is :none\n"},
        {"http only is offered as https",
         {{PROXY_KEY_HTTP_ENABLE, "1"}, {PROXY_KEY_HTTP_HOST, "h.example"},
          {PROXY_KEY_HTTP_PORT, "3128"}, {PROXY_KEY_HTTPS_ENABLE, "0"}},
         {},
         SYSTEM_PROXY_MANUAL, "http=h.example:3128", nullptr, 0, "Https:h.example", 3128,
         "proxy type is :manual\nHttpProxy h.example:3128\n\n"},
        {"ideographic comma becomes a separator",
         {{PROXY_KEY_HTTP_ENABLE, "0"}, {PROXY_KEY_FTP_PASSIVE, "1"}},
         {"a.example\xE3\x80\x81" "b.example", "c.example"},
         SYSTEM_PROXY_NONE, "", "a.example;b.example;c.example", 0, "", 0, "proxy type is :none\n"},
        {"four manual proxies, socks offered first",
         {{PROXY_KEY_HTTP_ENABLE, "1"}, {PROXY_KEY_HTTP_HOST, "h.example"}, {PROXY_KEY_HTTP_PORT, "80"},
          {PROXY_KEY_HTTPS_ENABLE, "1"}, {PROXY_KEY_HTTPS_HOST, "s.example"}, {PROXY_KEY_HTTPS_PORT, "443"},
          {PROXY_KEY_FTP_ENABLE, "1"}, {PROXY_KEY_FTP_HOST, "f.example"}, {PROXY_KEY_FTP_PORT, "21"},
          {PROXY_KEY_SOCKS_ENABLE, "1"}, {PROXY_KEY_SOCKS_HOST, "k.example"}, {PROXY_KEY_SOCKS_PORT, "1080"}},
         {"localhost"},
         SYSTEM_PROXY_MANUAL, "http=h.example:80 https=s.example:443 ftp=f.example:21 socks=k.example:1080",
         "localhost", 0, "Socks5:k.example", 1080,
         "proxy type is :manual\nHttpProxy h.example:80\nHttpsProxy s.example:443\nFtpProxy f.example:21\n"
         "SocksProxy k.example:1080\n\nbypass is :\nlocalhost\n"},
        {"https offered when the socks text does not fit",
         {{PROXY_KEY_SOCKS_ENABLE, "1"}, {PROXY_KEY_SOCKS_HOST, kLongHost}, {PROXY_KEY_SOCKS_PORT, "1080"},
          {PROXY_KEY_HTTPS_ENABLE, "1"}, {PROXY_KEY_HTTPS_HOST, "s.example"}, {PROXY_KEY_HTTPS_PORT, "443"}},
         {},
         SYSTEM_PROXY_MANUAL, "https=s.example:443 socks=" + kLongHost + ":1080", nullptr, 0,
         "Https:s.example", 443,
         "proxy type is :manual\nHttpsProxy s.example:443\nSocksProxy " + kLongHost + ":1080\n\n"},
        {"port the field cannot hold",
         {{PROXY_KEY_HTTP_ENABLE, "1"}, {PROXY_KEY_HTTP_HOST, "h.example"}, {PROXY_KEY_HTTP_PORT, "70000"},
          {PROXY_KEY_FTP_ENABLE, "1"}, {PROXY_KEY_FTP_HOST, "f.example"}, {PROXY_KEY_FTP_PORT, "-21"}},
         {},
         SYSTEM_PROXY_MANUAL, "http=h.example:0 ftp=f.example:0", nullptr, 0, "Https:h.example", 0,
         "proxy type is :manual\nHttpProxy h.example:0\nFtpProxy f.example:0\n\n"},
        {"host that does not fit still counts",
         {{PROXY_KEY_HTTP_ENABLE, "1"}, {PROXY_KEY_HTTP_HOST, std::string(256, 'h')},
          {PROXY_KEY_HTTP_PORT, "8080"}},
         {},
         SYSTEM_PROXY_MANUAL, "http=:8080", nullptr, 0, "", 0, "proxy type is :manual\n\n"},
        {"a flag is on only as the number 1",
         {{PROXY_KEY_AUTO_DISCOVERY_ENABLE, "true"}, {PROXY_KEY_HTTP_ENABLE, "2"},
          {PROXY_KEY_HTTP_HOST, "h.example"}, {PROXY_KEY_HTTPS_ENABLE, "01"},
          {PROXY_KEY_HTTPS_HOST, "s.example"}},
         {},
         SYSTEM_PROXY_MANUAL, "https=s.example:0", nullptr, 0, "Https:s.example", 0,
         "proxy type is :manual\nHttpsProxy s.example:0\n\n"},
        {"fewer than two entries",
         {{PROXY_KEY_HTTP_ENABLE, "1"}},
         {},
         SYSTEM_PROXY_NONE, "", nullptr, 0, "", 0, "proxy type is :none\n"},
    };
    const std::string file = env_->Tmp() + "/proxy_info.txt";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProxyDict dict;
        for (const auto& t : c.texts) {
            ASSERT_EQ(uiProxyDictTextSet(&dict, t.first, t.second), 0u);
        }
        if (!c.exceptions.empty()) {
            ASSERT_EQ(uiProxyDictListSet(&dict, PROXY_KEY_EXCEPTIONS, c.exceptions), 0u);
        }
        g_settings = &dict;

        const Reading r = Read();
        EXPECT_EQ(r.rc, 0u);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.hosts, c.hosts);
        EXPECT_EQ(r.hasBypass, c.bypass != nullptr);
        EXPECT_EQ(r.bypass, c.bypass != nullptr ? c.bypass : "");
        EXPECT_EQ(r.bypassLocal, c.bypassLocal);

        char text[256];
        std::memset(text, 'q', sizeof(text));
        uint16_t port = 443;  // the dialog's preset
        EXPECT_EQ(UI_ProxyServerText_Get(text, sizeof(text), &port), 0u);
        EXPECT_EQ(std::string(text), c.offered);
        EXPECT_EQ(port, c.port);

        WriteFile(file, "old content that must go\n");
        EXPECT_EQ(UI_ProxyInfo_Write(file.c_str()), 0u);
        EXPECT_EQ(ReadFile(file), c.file);
    }
}

TEST_F(UiProxyTest, NoSettingsAtAllIsNone) {
    g_settings = nullptr;
    const Reading r = Read();
    EXPECT_EQ(r.rc, 0u);
    EXPECT_EQ(r.kind, uint32_t(SYSTEM_PROXY_NONE));
    EXPECT_EQ(r.hosts, "");
    EXPECT_FALSE(r.hasBypass);
    EXPECT_GE(ui_test::LogCount("[Get proxy][check the system setting, api get no proxy]"), 1u);
    const std::string file = env_->Tmp() + "/p.txt";
    EXPECT_EQ(UI_ProxyInfo_Write(file.c_str()), 0u);
    EXPECT_EQ(ReadFile(file), "proxy type is :none\n");
    EXPECT_EQ(UI_SystemProxy_Get(nullptr), 1u);
}

// The exception list has no length limit of its own: a long one reaches the file whole.
TEST_F(UiProxyTest, LongExceptionListIsWrittenWhole) {
    std::vector<std::string> hosts;
    std::string joined;
    for (int i = 0; i < 400; ++i) {
        hosts.push_back("host-" + std::to_string(i) + ".corp.example");
        joined += (i ? ";" : "") + hosts.back();
    }
    ASSERT_GT(joined.size(), 4096u);
    ProxyDict dict;
    ASSERT_EQ(uiProxyDictTextSet(&dict, PROXY_KEY_HTTP_ENABLE, "1"), 0u);
    ASSERT_EQ(uiProxyDictTextSet(&dict, PROXY_KEY_HTTP_HOST, "h.example"), 0u);
    ASSERT_EQ(uiProxyDictTextSet(&dict, PROXY_KEY_HTTP_PORT, "3128"), 0u);
    ASSERT_EQ(uiProxyDictListSet(&dict, PROXY_KEY_EXCEPTIONS, hosts), 0u);
    g_settings = &dict;
    const std::string file = env_->Tmp() + "/proxy_info.txt";
    ASSERT_EQ(UI_ProxyInfo_Write(file.c_str()), 0u);
    EXPECT_EQ(ReadFile(file),
              "proxy type is :manual\nHttpProxy h.example:3128\n\nbypass is :\n" + joined + "\n");
}

TEST_F(UiProxyTest, ReportFileFailures) {
    g_settings = nullptr;
    EXPECT_EQ(UI_ProxyInfo_Write(nullptr), 1u);
    // 1025 characters are too many; 1024 are not refused for their length.
    const std::string tooLong = env_->Tmp() + "/" + std::string(1025 - env_->Tmp().size() - 1, 'p');
    ASSERT_EQ(tooLong.size(), 1025u);
    EXPECT_EQ(UI_ProxyInfo_Write(tooLong.c_str()), 1u);
    EXPECT_EQ(UI_ProxyInfo_Write((env_->Tmp() + "/missing/proxy_info.txt").c_str()), 1u);
    // A write that fails is not reported as written.
    if (access("/dev/full", W_OK) == 0) {
        EXPECT_EQ(UI_ProxyInfo_Write("/dev/full"), 1u);
    }
}

TEST_F(UiProxyTest, ServerInfoFlagAndArguments) {
    ProxyDict dict;
    ASSERT_EQ(uiProxyDictTextSet(&dict, PROXY_KEY_SOCKS_ENABLE, "1"), 0u);
    ASSERT_EQ(uiProxyDictTextSet(&dict, PROXY_KEY_SOCKS_HOST, "s.example"), 0u);
    ASSERT_EQ(uiProxyDictTextSet(&dict, PROXY_KEY_SOCKS_PORT, "1080"), 0u);
    g_settings = &dict;
    char text[256], reserved[256];
    uint16_t port = 443;
    uint32_t found = 7;
    EXPECT_EQ(UI_ProxyServerInfo_Get(text, sizeof(text), &port, reserved, &found), 0u);
    EXPECT_EQ(found, 1u);
    EXPECT_STREQ(text, "Socks5:s.example");
    EXPECT_EQ(port, 1080);
    EXPECT_GE(ui_test::LogCount("[65535][Process get proxy server info][get SystemProxy info success !]"), 1u);

    const size_t invalidBefore = ui_test::LogCount("[65535][Process get proxy server info][invalid parameter!]");
    struct {
        bool text, port, reserved, found;
    } nulls[] = {{true, false, false, false}, {false, true, false, false},
                 {false, false, true, false}, {false, false, false, true}};
    for (const auto& n : nulls) {
        found = 7;
        port = 443;
        EXPECT_EQ(UI_ProxyServerInfo_Get(n.text ? nullptr : text, sizeof(text), n.port ? nullptr : &port,
                                         n.reserved ? nullptr : reserved, n.found ? nullptr : &found),
                  1u);
        EXPECT_EQ(found, 7u);
        EXPECT_EQ(port, 443);
    }
    EXPECT_EQ(ui_test::LogCount("[65535][Process get proxy server info][invalid parameter!]"),
              invalidBefore + 4);
    EXPECT_EQ(UI_ProxyServerText_Get(nullptr, 16, &port), 1u);
    EXPECT_EQ(UI_ProxyServerText_Get(text, sizeof(text), nullptr), 1u);
}

TEST_F(UiProxyTest, DictionaryReaders) {
    ProxyDict dict;
    ASSERT_EQ(uiProxyDictListSet(&dict, "list", {"a", "b"}), 0u);
    const struct {
        const char* text;  // NULL: absent key; "<list>": the list
        uint32_t rc;
        int32_t value;
    } ints[] = {
        {"42", 0, 42},          {"-7", 0, -7},   {"2147483647", 0, 2147483647},
        {"2147483648", 1, 0},   {"", 1, 0},      {"4x", 1, 0},
        {" 5", 1, 0},           {"+5", 1, 0},    {nullptr, 1, 0},
        {"<list>", 1, 0},
    };
    for (const auto& c : ints) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(absent)");
        const char* key = "n";
        if (c.text == nullptr) {
            key = "absent";
        } else if (std::strcmp(c.text, "<list>") == 0) {
            key = "list";
        } else {
            ASSERT_EQ(uiProxyDictTextSet(&dict, "n", c.text), 0u);
        }
        int32_t v = 99;
        EXPECT_EQ(UI_ProxyDict_GetInt(&dict, key, &v), c.rc);
        EXPECT_EQ(v, c.value);
    }

    ASSERT_EQ(uiProxyDictTextSet(&dict, "s", "abcd"), 0u);
    const struct {
        const char* key;
        long size;
        uint32_t rc;
        const char* text;
    } strings[] = {
        {"s", 5, 0, "abcd"}, {"s", 4, 1, ""}, {"list", 16, 1, ""}, {"absent", 16, 1, ""},
    };
    for (const auto& c : strings) {
        SCOPED_TRACE(std::string(c.key) + "/" + std::to_string(c.size));
        char buf[16];
        std::memset(buf, 'z', sizeof(buf));
        EXPECT_EQ(UI_ProxyDict_GetString(&dict, c.key, buf, c.size), c.rc);
        EXPECT_STREQ(buf, c.text);
    }
    EXPECT_EQ(UI_ProxyDict_GetValue(nullptr, "s"), nullptr);
    EXPECT_EQ(UI_ProxyDict_GetValue(&dict, nullptr), nullptr);
    EXPECT_NE(UI_ProxyDict_GetValue(&dict, "s"), nullptr);

    // The exception list: a list gives a block (also when empty), anything else nothing.
    ASSERT_EQ(uiProxyDictListSet(&dict, "empty", {}), 0u);
    char* list = reinterpret_cast<char*>(1);
    EXPECT_EQ(UI_ProxyBypass_Get(&dict, "empty", &list), 0u);
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list, "");
    UKO_Free(list);
    const size_t errors = ui_test::LogCount("[Get proxy failed][reason:get cs string error]");
    for (const char* key : {"s", "absent"}) {
        list = reinterpret_cast<char*>(1);
        EXPECT_EQ(UI_ProxyBypass_Get(&dict, key, &list), 1u);
        EXPECT_EQ(list, nullptr);
    }
    EXPECT_EQ(ui_test::LogCount("[Get proxy failed][reason:get cs string error]"), errors + 1);
}

TEST(UiProxyVariant, PrintedValues) {
    const struct {
        const char* text;
        uint32_t rc;
        const char* value;
    } strings[] = {
        {"'proxy.example'\n", 0, "proxy.example"},
        {"\"it's\"", 0, "it's"},
        {"'a\\'b\\\\c'", 0, "a'b\\c"},
        {"'\\u00e9'", 0, "\xC3\xA9"},
        {"''", 0, ""},
        {"'open", 1, nullptr},
        {"'a' 'b'", 1, nullptr},
        {"plain", 1, nullptr},
    };
    for (const auto& c : strings) {
        SCOPED_TRACE(c.text);
        std::string out = "unchanged";
        EXPECT_EQ(uiProxyVariantString(c.text, &out), c.rc);
        EXPECT_EQ(out, c.rc == 0 ? c.value : "unchanged");
    }
    const struct {
        const char* text;
        uint32_t rc;
        std::vector<std::string> items;
    } lists[] = {
        {"['localhost', '127.0.0.0/8', '::1']\n", 0, {"localhost", "127.0.0.0/8", "::1"}},
        {"@as []", 0, {}},
        {"[\"it's\", 'b,c']", 0, {"it's", "b,c"}},
        {"['a',]", 1, {}},
        {"['a' 'b']", 1, {}},
        {"'a'", 1, {}},
    };
    for (const auto& c : lists) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> out = {"unchanged"};
        EXPECT_EQ(uiProxyVariantStrings(c.text, &out), c.rc);
        EXPECT_EQ(out, c.rc == 0 ? c.items : std::vector<std::string>{"unchanged"});
    }
    const struct {
        const char* text;
        uint32_t rc;
        int64_t value;
    } ints[] = {{"8080\n", 0, 8080}, {"uint32 3128", 0, 3128}, {"-1", 0, -1}, {"", 1, 0},
                {"80x", 1, 0},       {"'80'", 1, 0}};
    for (const auto& c : ints) {
        SCOPED_TRACE(c.text);
        int64_t out = 0;
        EXPECT_EQ(uiProxyVariantInt(c.text, &out), c.rc);
        EXPECT_EQ(out, c.value);
    }
}

// The real sources under a PATH whose first folder holds a fake settings program.
class UiProxySourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui_test::LinkSetUp();
        env_ = std::make_unique<vt_test::TempEnv>();
        uiProxySourceSet(nullptr);
        bin_ = env_->Root() + "/bin";
        ASSERT_EQ(mkdir(bin_.c_str(), 0700), 0);
        vars_.Set("PATH", (bin_ + ":/usr/bin:/bin").c_str());
        for (const char* v : kProxyVariables) {
            vars_.Set(v, nullptr);
        }
    }
    void FakeSettingsProgram(const std::string& body) {
        const std::string path = bin_ + "/gsettings";
        WriteFile(path, "#!/bin/sh\n" + body);
        ASSERT_EQ(chmod(path.c_str(), 0755), 0);
    }

    std::unique_ptr<vt_test::TempEnv> env_;
    ScopedEnv vars_;
    std::string bin_;
};

// Without the desktop's settings (its program knows no such schema), the variables
// decide: the lower-case name first, the user part of a URL dropped and never logged,
// unknown schemes passed over, all_proxy only as a socks proxy.
TEST_F(UiProxySourceTest, EnvironmentVariables) {
    FakeSettingsProgram("echo 'No such schema' >&2\nexit 1\n");
    const struct {
        const char* name;
        std::vector<std::pair<const char*, const char*>> vars;
        uint32_t kind;
        std::string hosts;
        const char* bypass;
    } cases[] = {
        {"mixed",
         {{"http_proxy", "http://user:s3cret@h.example:3128/"},
          {"HTTP_PROXY", "http://upper.example:1"},
          {"HTTPS_PROXY", "https://s.example"},
          {"ftp_proxy", "gopher://f.example:70"},
          {"all_proxy", "socks5h://[::1]:1081"},
          {"no_proxy", " localhost, .corp.example,,"}},
         SYSTEM_PROXY_MANUAL, "http=h.example:3128 https=s.example:443 socks=::1:1081",
         "localhost;.corp.example"},
        {"all_proxy of another scheme, bad port, bare host",
         {{"all_proxy", "http://a.example:8080"},
          {"https_proxy", "s.example:99999"},
          {"ftp_proxy", "f.example"}},
         SYSTEM_PROXY_MANUAL, "ftp=f.example:80", nullptr},
        {"exceptions only", {{"NO_PROXY", "*.local"}}, SYSTEM_PROXY_NONE, "", "*.local"},
        {"nothing set", {}, SYSTEM_PROXY_NONE, "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv scoped;
        for (const auto& v : c.vars) {
            scoped.Set(v.first, v.second);
        }
        const Reading r = Read();
        EXPECT_EQ(r.rc, 0u);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.hosts, c.hosts);
        EXPECT_EQ(r.hasBypass, c.bypass != nullptr);
        EXPECT_EQ(r.bypass, c.bypass != nullptr ? c.bypass : "");
    }
    EXPECT_EQ(ui_test::LogCount("s3cret"), 0u) << "a proxy password reached the log";
}

// The desktop's settings through its program: manual hosts (a port of 0 is no proxy),
// the automatic modes with and without a URL, and "none", which leaves the decision to
// the environment. The program is never asked for credentials.
TEST_F(UiProxySourceTest, DesktopSettingsProgram) {
    const std::string asked = env_->Root() + "/asked.txt";
    vars_.Set("FAKE_SETTINGS_LOG", asked.c_str());
    FakeSettingsProgram(
        "echo \"$*\" >> \"$FAKE_SETTINGS_LOG\"\n"
        "[ \"$1\" = get ] || exit 1\n"
        "case \"$2 $3\" in\n"
        "'org.gnome.system.proxy mode') echo \"'$FAKE_MODE'\" ;;\n"
        "'org.gnome.system.proxy autoconfig-url') echo \"'$FAKE_URL'\" ;;\n"
        "'org.gnome.system.proxy ignore-hosts') echo \"['localhost', '127.0.0.0/8', \\\"it's.example\\\"]\" ;;\n"
        "'org.gnome.system.proxy.http host') echo \"'h.example'\" ;;\n"
        "'org.gnome.system.proxy.http port') echo 8080 ;;\n"
        "'org.gnome.system.proxy.https host') echo \"''\" ;;\n"
        "'org.gnome.system.proxy.https port') echo 0 ;;\n"
        "'org.gnome.system.proxy.ftp host') echo \"'f.example'\" ;;\n"
        "'org.gnome.system.proxy.ftp port') echo 0 ;;\n"
        "'org.gnome.system.proxy.socks host') echo \"'s.example'\" ;;\n"
        "'org.gnome.system.proxy.socks port') echo 1080 ;;\n"
        "*) echo 'No such key' >&2; exit 1 ;;\n"
        "esac\n");
    vars_.Set("http_proxy", "http://env.example:1");
    const struct {
        const char* mode;
        const char* url;
        uint32_t kind;
        std::string hosts;
        const char* bypass;
        std::string pacUrl;
    } cases[] = {
        {"manual", "", SYSTEM_PROXY_MANUAL, "http=h.example:8080 socks=s.example:1080",
         "localhost;127.0.0.0/8;it's.example", ""},
        {"auto", "http://wpad.example/p.pac", SYSTEM_PROXY_PAC_URL, "",
         "localhost;127.0.0.0/8;it's.example", "http://wpad.example/p.pac"},
        {"auto", "", SYSTEM_PROXY_AUTO_DISCOVERY, "", nullptr, ""},
        {"none", "", SYSTEM_PROXY_MANUAL, "http=env.example:1", nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.url);
        ScopedEnv scoped;
        scoped.Set("FAKE_MODE", c.mode);
        scoped.Set("FAKE_URL", c.url);
        const Reading r = Read();
        EXPECT_EQ(r.rc, 0u);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.hosts, c.hosts);
        EXPECT_EQ(r.hasBypass, c.bypass != nullptr);
        EXPECT_EQ(r.bypass, c.bypass != nullptr ? c.bypass : "");
        EXPECT_EQ(r.pacUrl, c.pacUrl);
    }
    const std::string log = ReadFile(asked);
    EXPECT_NE(log.find("get org.gnome.system.proxy mode"), std::string::npos) << log;
    EXPECT_EQ(log.find("authentication"), std::string::npos) << log;
}

}  // namespace
