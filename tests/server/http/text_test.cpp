// SPDX-License-Identifier: MIT
// Text from clients made safe to show, the submitted name's rule, and the server's command line.
#include "server/http/text.h"

#include <gtest/gtest.h>

#include "server/core/claim_token.h"
#include "server/http/client_address.h"
#include "server/http/server_options.h"

namespace warptrail::server {
namespace {

// Checks the text, token, option and address helpers of the server by calling them directly, with
// no server running. Most tests walk a table of inputs and expected results, and SCOPED_TRACE puts
// the input at hand into the failure message, so a new rule usually means a new row. Names pass
// through two steps in order: checked_name trims, composes and refuses, then name_key makes the
// form names are compared in. Command lines go through parse_server_options into a ServerOptions,
// with the reason for a refusal in a separate string. The last test settles which address counts
// as the client when proxies forward a request.
TEST(Text, EscapingKeepsEveryCharacterAndDropsControls) {
    // All five characters with a meaning in HTML are replaced, both quotes included, so the result
    // also fits inside an attribute value.
    EXPECT_EQ(escape_html("<a href=\"x\">&'</a>"), "&lt;a href=&quot;x&quot;&gt;&amp;&#39;&lt;/a&gt;");
    EXPECT_EQ(escape_html("\u263A\u2592\u00E9"), "\u263A\u2592\u00E9");
    // The length 7 is given because the string holds a NUL, where a plain literal would end.
    // Escape and NUL go, while the printable rest of the terminal sequence, "[2J", stays as
    // ordinary text.
    EXPECT_EQ(escape_html(std::string("a\x1b[2J\x00z", 7)), "a[2Jz");
    // The bytes C0 BC would decode to '<' in a lax UTF-8 decoder. Each invalid byte becomes a
    // replacement character of its own, hence two.
    EXPECT_EQ(escape_html("\xc0\xbc"), "\uFFFD\uFFFD") << "an overlong '<' is no '<'";
    // A line feed is not dropped like the controls above: the text ends there.
    EXPECT_EQ(escape_html("one\ntwo"), "one");
}

TEST(Text, ASubmittedNameIsTrimmedAndAtMostTwelveCharacters) {
    struct Case {
        std::string raw;
        // No value means the name is refused; otherwise this is the name as it is kept, after
        // trimming and composing.
        std::optional<std::string> name;
    };
    // The limit counts characters, not bytes: the twelve shade blocks take 36 bytes and pass. A
    // tab is trimmed at the end of a name but refused inside it, and so are DEL, the C1 control
    // U+009B and a UTF-8 sequence cut short. Markup is kept as typed, since escaping belongs to
    // escape_html. A zero-width space is refused only where nothing visible stands with it.
    const Case cases[] = {
        {"", ""},
        {"   ", ""},
        {"  Ann \t\r\n", "Ann"},
        {"twelve chars", "twelve chars"},
        {"thirteen char", std::nullopt},
        {"\u2592\u2592\u2592\u2592\u2592\u2592\u2592\u2592\u2592\u2592\u2592\u2592",
         "\u2592\u2592\u2592\u2592\u2592\u2592\u2592\u2592\u2592\u2592\u2592\u2592"},
        {"a\tb", std::nullopt},
        {"a\x7f", std::nullopt},
        {"a\xc2\x9b", std::nullopt},
        {"\xe2\x98", std::nullopt},
        {"<b>&amp;", "<b>&amp;"},
        // Names that show nothing: zero-width spaces, a word joiner, a soft hyphen, a lone mark.
        {"\u200B\u200B\u200B", std::nullopt},
        {"\u2060\u00AD\uFEFF", std::nullopt},
        {"\u0301", std::nullopt},
        {"a\u200Bb", "a\u200Bb"},
        // NFC: the decomposed and the composed form are one name.
        {"Zoe\u0308", "Zo\u00EB"},
        {"Zo\u00EB", "Zo\u00EB"},
        // Two marks on a character, not three.
        {"x\u0301\u0308", "x\u0301\u0308"},
        {"x\u0301\u0308\u0303", std::nullopt},
        {"x\u0316\u0317\u0318\u0319\u031A", std::nullopt},
        // Counted after NFC: twelve composed characters written as twenty-four.
        {"e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301",
         "\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.raw);
        std::string error;
        EXPECT_EQ(checked_name(each.raw, error), each.name);
        // The message and the result must agree: a refusal gives a reason, an accepted name leaves
        // the string empty. The string is new for each row, so no earlier message can hide a
        // missing one.
        EXPECT_EQ(error.empty(), each.name.has_value());
    }
}

TEST(Text, NamesAreComparedCaseFoldedInNfc) {
    const std::string key = name_key("zo\u00eb");
    for (const char* same : {"ZO\u00cb", "Zo\u00eb", "ZOE\u0308", "zoe\u0308"}) {
        std::string error;
        // The key is taken from the checked name, as the two steps are meant to be chained:
        // checked_name has already composed E and U+0308 into one character when name_key folds
        // the case.
        const std::optional<std::string> checked = checked_name(same, error);
        // An assertion rather than an expectation, because the next line dereferences the result.
        ASSERT_TRUE(checked) << error;
        EXPECT_EQ(name_key(*checked), key) << same;
    }
    // Folding may change the length: the sharp s becomes "ss", so six letters match seven.
    // Lowercasing letter by letter would not find these equal.
    EXPECT_EQ(name_key("Stra\u00dfe"), name_key("STRASSE"));
    // Only case is folded, not accents: Zoe and Zoë remain two names.
    EXPECT_NE(name_key("Zoe"), key);
}

TEST(ClaimToken, Is256RandomBitsInBase64Url) {
    const std::string a = new_claim_token();
    const std::string b = new_claim_token();
    EXPECT_EQ(a.size(), kClaimTokenChars);
    EXPECT_TRUE(is_claim_token(a));
    EXPECT_NE(a, b);
    // 256 bits at six bits a character take 43 characters without padding. The third string has
    // that length but uses '+', '/' and '=', which the unpadded URL alphabet lacks; the last has
    // only allowed characters but is 44 long.
    for (const char* bad : {"", "short", "0123456789012345678901234567890123456789+/=",
                            "01234567890123456789012345678901234567890123"})
        EXPECT_FALSE(is_claim_token(bad)) << bad;
}

TEST(Text, NumbersAndMoments) {
    EXPECT_EQ(float_text(140.0f), "140");
    EXPECT_EQ(float_text(2.5f), "2.5");
    // 0.1f is not exactly 0.1, and printing it with more digits would give 0.100000001. The text
    // must be the short form.
    EXPECT_EQ(float_text(0.1f), "0.1");
    // The moment is in milliseconds, and the 999 left over are cut off, not rounded up to the next
    // second.
    EXPECT_EQ(iso_utc(1'797'508'800'999), "2026-12-17T12:00:00Z");
    EXPECT_EQ(iso_date(1'797'508'800'000), "2026-12-17");
}

TEST(ServerOptions, TheCommandLine) {
    struct Case {
        std::vector<std::string> arguments;
        bool ok;
        // A part of the expected message, so the wording around it may change without breaking the
        // row.
        std::string error_holds;
    };
    const Case cases[] = {
        {{}, true, ""},
        {{"--listen", "0.0.0.0:80", "--db=/tmp/x.db", "--workers", "3", "--queue", "5", "--submit-rate",
          "0.5"},
         true,
         ""},
        {{"--listen", "[::1]:0"}, true, ""},
        {{"--listen", "localhost:80"}, false, "not an IPv4 or IPv6"},
        {{"--listen", "127.0.0.1"}, false, "ADDRESS:PORT"},
        {{"--listen", "127.0.0.1:65536"}, false, "0 to 65535"},
        {{"--workers", "0"}, false, "--workers"},
        {{"--submit-rate", "0"}, false, "--submit-rate"},
        {{"--db"}, false, "needs a value"},
        {{"--db", ""}, false, "needs a path"},
        {{"--db", "sqlite:"}, false, "needs a path"},
        {{"--bogus"}, false, "unknown option"},
        {{"remove", "7"}, true, ""},
        {{"blank"}, false, "one game id"},
        {{"remove", "x"}, false, "one game id"},
        {{"drop", "7"}, false, "unknown command"},
        {{"--trusted-proxy", "10.0.0.1", "--trusted-proxy", "::1"}, true, ""},
        {{"--trusted-proxy", "proxy.local"}, false, "IPv4 or IPv6"},
        {{"--trusted-proxy", "10.0.0.0/8"}, false, "IPv4 or IPv6"},
        {{"--picture-workers", "2", "--picture-budget", "64", "--recordings-budget", "100",
          "--client-recordings", "2"},
         true,
         ""},
        {{"--picture-workers", "0"}, false, "--picture-workers"},
        {{"--picture-budget", "0"}, false, "--picture-budget"},
        {{"--recordings-budget", "x"}, false, "--recordings-budget"},
        {{"--client-recordings", "-1"}, false, "--client-recordings"},
        {{"--metrics-listen", "127.0.0.1:9100", "--metrics-token-file", "/etc/token"}, true, ""},
        {{"--metrics-listen", "9100"}, false, "ADDRESS:PORT"},
        {{"--metrics-token-file", ""}, false, "--metrics-token-file"},
    };
    for (const Case& each : cases) {
        std::string joined;
        for (const std::string& argument : each.arguments) joined += argument + " ";
        SCOPED_TRACE(joined);
        // Fresh options for each row, so nothing set by an earlier command line carries over.
        ServerOptions options;
        std::string error;
        EXPECT_EQ(parse_server_options(each.arguments, options, error), each.ok);
        EXPECT_NE(error.find(each.error_holds), std::string::npos) << error;
    }
    ServerOptions options;
    std::string error;
    // Options may follow the command and its id. The brackets around an IPv6 host only set it
    // apart from the port and are not kept.
    ASSERT_TRUE(parse_server_options({"blank", "12", "--listen", "[::1]:0", "--allow-root"}, options, error));
    EXPECT_EQ(options.command, ServerCommand::Blank);
    EXPECT_EQ(options.game_id, 12);
    EXPECT_EQ(options.listen.host, "::1");
    EXPECT_EQ(options.listen.port, 0);
    EXPECT_TRUE(options.allow_root);

    // Every trusted proxy is kept, in the one written form its connections are compared in.
    options = {};
    ASSERT_TRUE(
        parse_server_options({"--trusted-proxy", "10.0.0.1", "--trusted-proxy", "0:0::1"}, options, error));
    // The second proxy was given as 0:0::1 and is stored as ::1.
    EXPECT_EQ(options.trusted_proxies, (std::vector<std::string>{"10.0.0.1", "::1"}));

    // --db: the last one wins, as in the unit's options followed by those of its environment file.
    options = {};
    ASSERT_TRUE(parse_server_options({"--db", "/var/lib/a.db", "--db", "sqlite:/srv/b.db"}, options, error));
    EXPECT_EQ(options.store.kind, StoreLocation::Kind::Sqlite);
    // The "sqlite:" prefix selects the kind of store and is taken off the path.
    EXPECT_EQ(options.store.target, "/srv/b.db");
}

// A film page names its preview picture with the public URL, inside an attribute: only an http(s) address
// that a page can quote as it is, kept without its slash at the end.
TEST(ServerOptions, APublicUrlIsAnHttpAddressAPageCanQuote) {
    // A null second entry means the address is refused. A path is kept, but user info, a query, a
    // fragment, blanks, quotes, a line feed and a host that starts with a hyphen are not accepted.
    const std::pair<const char*, const char*> cases[] = {
        {"https://scores.example.org", "https://scores.example.org"},
        {"https://scores.example.org/", "https://scores.example.org"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"http://[::1]:8080/", "http://[::1]:8080"},
        {"https://example.org/warptrail/", "https://example.org/warptrail"},
        {"ftp://example.org", nullptr},
        {"https://", nullptr},
        {"example.org", nullptr},
        {"https://user@example.org", nullptr},
        {"https://example.org/?q=1", nullptr},
        {"https://example.org/#top", nullptr},
        {"https://exa mple.org", nullptr},
        {"https://example.org/\"><script>", nullptr},
        {"https://example.org/'", nullptr},
        {"https://example.org\n", nullptr},
        {"https://-example.org", nullptr},
    };
    for (const auto& [given, kept] : cases) {
        SCOPED_TRACE(given);
        const std::optional<std::string> url = parse_public_url(given);
        EXPECT_EQ(url.has_value(), kept != nullptr);
        // A failed expectation does not end the test, so both sides are checked before either is
        // read.
        if (url && kept) {
            EXPECT_EQ(*url, kept);
        }
    }
    ServerOptions options;
    std::string error;
    EXPECT_FALSE(parse_server_options({"--public-url", "javascript:alert(1)"}, options, error));
    EXPECT_NE(error.find("--public-url takes the board's address"), std::string::npos) << error;
    // A refused value must not reach the options.
    EXPECT_EQ(options.public_url, "");
}

// --help names every option in whole sentences, each read back by the command line.
TEST(ServerOptions, HelpIsWhole) {
    const std::string help = server_help();
    // Kept by hand: a new option needs a row here, with a value the parser accepts, to be covered.
    const std::vector<std::vector<std::string>> options = {{"--listen", "127.0.0.1:1"},
                                                           {"--db", "x.db"},
                                                           {"--page", "p"},
                                                           {"--verifier", "v"},
                                                           {"--data", "d"},
                                                           {"--workers", "1"},
                                                           {"--queue", "1"},
                                                           {"--picture-workers", "1"},
                                                           {"--picture-budget", "1"},
                                                           {"--recordings-budget", "1"},
                                                           {"--client-recordings", "1"},
                                                           {"--submit-rate", "1"},
                                                           {"--trusted-proxy", "::1"},
                                                           {"--metrics-listen", "[::1]:1"},
                                                           {"--metrics-token-file", "t"},
                                                           {"--http-threads", "1"},
                                                           {"--public-url", "https://a.example"},
                                                           {"--allow-root"},
                                                           {"--version"}};
    for (const std::vector<std::string>& option : options) {
        // The line break and indent find the option's own entry rather than a mention in another's
        // text, and the blank after it rules out a longer name with the same beginning.
        EXPECT_NE(help.find("\n  " + option[0] + " "), std::string::npos) << option[0];
        ServerOptions parsed;
        std::string error;
        // Each option is parsed alone, so none may come to require another.
        EXPECT_TRUE(parse_server_options(option, parsed, error)) << error;
    }
    // The text is matched with its line break and indent, so wrapping this paragraph anew means
    // changing it here too.
    EXPECT_NE(
        help.find("a request from any other address counts for the\n                       connection's own "
                  "address.\n"),
        std::string::npos)
        << "the trusted proxy's text ends its sentence";
    std::size_t start = 0;
    for (std::size_t end = help.find('\n'); end != std::string::npos;
         start = end + 1, end = help.find('\n', start))
        EXPECT_LE(end - start, 110u) << help.substr(start, end - start);
}

// Only a trusted proxy names the client, and only by the entries it and the proxies before it appended: what
// stands left of the nearest untrusted address is the client's own word and is never believed.
TEST(ClientAddress, ForwardedForCountsOnlyFromTrustedProxies) {
    const std::vector<std::string> trusted{"10.0.0.1", "10.0.0.2", "::1"};
    struct Case {
        std::string connection;
        std::string forwarded_for;
        std::string client;
    };
    const Case cases[] = {
        {"203.0.113.9", "198.51.100.7", "203.0.113.9"},          // not a proxy: its header is ignored
        {"10.0.0.1", "", "10.0.0.1"},                            // a proxy that named no one
        {"10.0.0.1", "198.51.100.7", "198.51.100.7"},            // the client behind the proxy
        {"10.0.0.1", "6.6.6.6, 198.51.100.7", "198.51.100.7"},   // a forged entry the client sent first
        {"10.0.0.1", "198.51.100.7, 10.0.0.2", "198.51.100.7"},  // a chain of two trusted proxies
        {"10.0.0.1", "6.6.6.6,198.51.100.7 , 10.0.0.2", "198.51.100.7"},
        {"10.0.0.1", "not-an-address", "10.0.0.1"},  // junk: the last trusted hop counts
        {"10.0.0.1", "198.51.100.7, junk", "10.0.0.1"},
        {"::1", "2001:DB8::0:1", "2001:db8::1"},  // IPv6, in its one written form
        {"10.0.0.1", "10.0.0.2", "10.0.0.2"},     // only proxies: the leftmost one
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.connection + " / " + each.forwarded_for);
        EXPECT_EQ(client_of(each.connection, each.forwarded_for, trusted), each.client);
    }
    // An IPv4 address mapped into IPv6 keeps that form, so it is not the same text as 10.0.0.1.
    EXPECT_EQ(normal_address("::ffff:10.0.0.1"), "::ffff:10.0.0.1");
    // normal_address does not trim: a blank at the end makes the address invalid, so a caller has
    // to remove it first.
    EXPECT_EQ(normal_address("10.0.0.1 "), std::nullopt);
}

}  // namespace
}  // namespace warptrail::server
