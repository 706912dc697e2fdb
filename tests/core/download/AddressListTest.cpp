/*
 * Checks the address helpers on keys whose alternatives are joined by '|'. currentAddress takes
 * the first alternative, and rotateAddresses moves the last one to the front for two or three
 * alternatives. BrowsableAddress keeps a first alternative only when its scheme is http or https,
 * in any letter case. SiteRootOfUrl cuts an address down to its scheme and host.
 */
#include "core/download/AddressList.h"

#include <gtest/gtest.h>
#include <utility>

using namespace quillax;

namespace {
// Reads a literal as UTF-8, so the Chinese case text reaches the functions as the same characters.
QString q(const char* s) {
    return QString::fromUtf8(s);
}
} // namespace

TEST(AddressList, PicksAndRotates) {
    EXPECT_EQ(currentAddress(q("a|b|c")), q("a"));
    EXPECT_EQ(currentAddress(q("a")), q("a"));
    EXPECT_EQ(rotateAddresses(q("a|b")), q("b|a"));
    EXPECT_EQ(rotateAddresses(q("a|b|c")), q("c|a|b"));
    // Three rotations of three alternatives bring the key back to its starting order.
    EXPECT_EQ(rotateAddresses(rotateAddresses(rotateAddresses(q("a|b|c")))), q("a|b|c"));
    EXPECT_EQ(rotateAddresses(q("a")), q("a"));
    EXPECT_EQ(rotateAddresses(q("a|b|c|d")), q("a|b|c|d"));
}

// A click on status panel 2 opens only the first alternative of a key, and only a web address.
TEST(AddressList, TheBrowsableAddressOfAPanelText) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://a.example/x.pdf|http://b.example/y.pdf", "http://a.example/x.pdf"},
        {"HTTPS://a.example/p?x=1", "HTTPS://a.example/p?x=1"},
        {"file:///etc/passwd|http://b.example/", ""},
        {"javascript:alert(1)", ""},
        {"正在下载:Paper", ""},
        {"/home/user/12345/Paper.pdf", ""},
        {"", ""},
    };
    // Streaming the text names the failing case in the test output.
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(BrowsableAddress(q(text)), q(expected)) << text;
    }
}

TEST(SiteRootOfUrl, SchemeAndHost) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://content.example/pdf/a.pdf", "https://content.example"},
        {"https://content.example", "https://content.example"},
        {"https:///path", "https:///path"},
        {"host.example/x/y", "host.example"},
        {"ab/c", "ab/c"},
        {"abc/d", "abc"},
    };
    // Streaming the address names the failing case in the test output.
    for (const auto& [address, expected] : cases) {
        EXPECT_EQ(SiteRootOfUrl(q(address)), q(expected)) << address;
    }
}
