// Redirect resolution and URL splitting.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "net/url.h"

namespace tessaryn {
namespace {

struct LocationCase {
    const char* requested;
    const char* location;
    const char* expected;
};

TEST(ResolveLocation, FollowsTheRedirectRules) {
    const LocationCase cases[] = {
        // Absolute locations are taken as they are, whatever the requested URL.
        {"https://a.example/x/y", "http://b.example/z", "http://b.example/z"},
        {"http://a.example/x", "https://b.example:8443/q?x=1", "https://b.example:8443/q?x=1"},
        // Rooted: same scheme, host and non-default port; the query stays as it came.
        {"https://host.example:8443/a/b/c", "/new/place?id=7&x=y",
         "https://host.example:8443/new/place?id=7&x=y"},
        {"https://host.example/a/b", "/c", "https://host.example/c"},
        {"http://host.example:80/a/b", "/c", "http://host.example/c"},
        {"http://host.example:8080/a", "/c", "http://host.example:8080/c"},
        {"https://host.example:80/a", "/c", "https://host.example:80/c"},
        // Two leading slashes are still a path on the same host.
        {"https://host.example/a/b", "//other.example/c", "https://host.example//other.example/c"},
        // Relative: "..", "." and plain names against the requested folder.
        {"https://host.example/one/two/three", "../name", "https://host.example/one/name"},
        {"https://host.example/one/two/three", "./name", "https://host.example/one/two/name"},
        {"https://host.example/one/two/three", "name", "https://host.example/one/two/name"},
        {"https://host.example/one/two/", "name", "https://host.example/one/two/name"},
        {"https://host.example/one/two/three", "sub/dir/", "https://host.example/one/two/sub/dir"},
        {"https://host.example/one/two/three", "../../../../../x", "https://host.example/x"},
        {"https://host.example/one/two/three", "..", "https://host.example/one"},
        {"https://host.example/one", "..", "https://host.example/"},
        {"https://host.example/a/b", "", "https://host.example/a"},
        {"http://host.example:8080/a/b", "c/./../d//e", "http://host.example:8080/a/d/e"},
        {"https://host.example", "name", "https://host.example/name"},
        // Scheme names are compared exactly: anything else is relative.
        {"https://host.example/a/b", "HTTP://other/x", "https://host.example/a/HTTP:/other/x"},
    };
    for (const LocationCase& c : cases) {
        EXPECT_EQ(resolveLocation(c.requested, c.location), c.expected)
            << c.requested << " + " << c.location;
    }
}

TEST(ResolveLocation, RelativeWalkNeverLeavesDotPiecesOrTheRoot) {
    // Every combination of up to four pieces drawn from a small alphabet.
    const char* pieces[] = {"..", ".", "", "a", "b"};
    const std::string origin = "https://h.example:8443";
    int combinations = 0;
    for (int length = 1; length <= 4; ++length) {
        int total = 1;
        for (int i = 0; i < length; ++i) total *= 5;
        for (int n = 0; n < total; ++n) {
            std::string location;
            for (int i = 0, k = n; i < length; ++i, k /= 5) {
                location += (i ? "/" : "") + std::string(pieces[k % 5]);
            }
            if (location[0] == '/') continue;  // rooted, not walked
            const std::string url = resolveLocation(origin + "/x/y/z", location);
            ASSERT_EQ(url.rfind(origin + "/", 0), 0u) << location;
            const std::string path = url.substr(origin.size());
            EXPECT_EQ(path.find("/./"), std::string::npos) << location;
            EXPECT_EQ(path.find("/../"), std::string::npos) << location;
            EXPECT_EQ(path.find("//"), std::string::npos) << location;
            EXPECT_TRUE(path == "/" || path.back() != '/') << location;
            EXPECT_FALSE(path.ends_with("/.") || path.ends_with("/..")) << location;
            ++combinations;
        }
    }
    EXPECT_GT(combinations, 500);
}

TEST(SplitUrl, GivesHostPathPortAndScheme) {
    const std::string longestHost(255, 'h');
    const std::string longestPath = "/" + std::string(2046, 'p');
    struct {
        std::string url, host, path;
        uint16_t port;
        bool secure;
    } rows[] = {
        {"https://Downloads.example:8443/installers/x.pak", "Downloads.example",
         "/installers/x.pak", 8443, true},
        {"HTTP://127.0.0.1/a?b=c", "127.0.0.1", "/a?b=c", 80, false},
        {"https://host.example", "host.example", "", 443, true},
        {"http://h.example?q=1#f", "h.example", "?q=1#f", 80, false},
        {"http://h.example:/x", "h.example", "/x", 80, false},  // empty port: the default
        {"http://h.example:1/", "h.example", "/", 1, false},
        {"http://h.example:65535#top", "h.example", "#top", 65535, false},
        {"http://h.example:00080/", "h.example", "/", 80, false},
        {"http://[::1]:8080/x", "[::1]", "/x", 8080, false},
        {"https://[fe80::1]", "[fe80::1]", "", 443, true},
        {"http://" + longestHost + longestPath, longestHost, longestPath, 80, false},
    };
    for (const auto& row : rows) {
        const std::optional<UrlParts> parts = splitUrl(row.url);
        ASSERT_TRUE(parts) << row.url;
        EXPECT_EQ(parts->host, row.host) << row.url;
        EXPECT_EQ(parts->path, row.path) << row.url;
        EXPECT_EQ(parts->port, row.port) << row.url;
        EXPECT_EQ(parts->secure, row.secure) << row.url;
    }
}

TEST(SplitUrl, RefusesPortsOutOfRangeMissingHostsAndSignIns) {
    const std::string refused[] = {
        "http://h.example:0/", "http://h.example:65536/", "http://h.example:000080/",
        "http://h.example:8a/", "http://h.example:-1/", "http://h.example:+80/",
        "http://:80/", "https:///x", "http://?q", "http://user@h.example/",
        "http://user:secret@h.example:80/", "http://h.example@other.example/", "http://[::1/",
        "http://[]:80/", "http://[::1]x/", "http://::1/", "http://" + std::string(256, 'h') + "/",
        "http://h/" + std::string(2047, 'p'), "ftp://h.example/", "http//missing.colon/x",
        "/just/a/path", "",
    };
    for (const std::string& url : refused) EXPECT_FALSE(splitUrl(url)) << url.substr(0, 60);
}

}  // namespace
}  // namespace tessaryn
