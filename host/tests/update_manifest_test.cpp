/*
 * Tests the updater's pure helpers: semantic version parsing and precedence, RFC 3339 publication
 * dates and the form the interface shows them in, manifest parsing together with the choice of the
 * platform's download, and endpoint template expansion. Each test walks a table of inputs and
 * compares exact results or exact error texts, so a reworded message fails here as well.
 */
#include <gtest/gtest.h>

#include "facilities/updater/manifest.hpp"
#include "facilities/updater/semver.hpp"
#include "facilities/updater/updater.hpp"

using namespace orvanta::updater;
using nlohmann::json;

namespace {

// A version that fails to parse records a failure but still yields a default Version, so the test
// goes on and reports every later comparison too.
Version v(std::string_view text) {
    auto parsed = parse_version(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(Version{});
}

TEST(SemanticVersion, OrdersByPrecedence) {
    // Each version is lower than the next one.
    const char* ascending[] = {"0.9.99",     "1.0.0-0",      "1.0.0-1",       "1.0.0-2",
                               "1.0.0-10",   "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta",
                               "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
                               "1.0.0",      "1.0.1",        "1.1.0-rc.1",    "1.1.0",
                               "2.0.0-a-b",  "2.0.0",        "2.1.0-beta",    "2.1.0",
                               "2.1.1",      "2.10.0",       "10.0.0",        "18446744073709551615.0.0"};
    // Each neighbouring pair is compared both ways, 23 pairs for the 24 versions. The order shows
    // numeric identifiers compared as numbers (1.0.0-2 before 1.0.0-10, beta.2 before beta.11),
    // numeric identifiers below alphanumeric ones (1.0.0-10 before 1.0.0-alpha), a prerelease
    // below its release, and a major part as large as the 64-bit maximum.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        EXPECT_TRUE(compare(v(ascending[i]), v(ascending[i + 1])) < 0) << ascending[i] << " < " << ascending[i + 1];
        EXPECT_TRUE(compare(v(ascending[i + 1]), v(ascending[i])) > 0) << ascending[i + 1] << " > " << ascending[i];
    }
    // Build metadata and a leading "v" do not change the order.
    const std::pair<const char*, const char*> equal[] = {
        {"2.1.0", "2.1.0+build.7"}, {"v2.1.0", "2.1.0"}, {"1.0.0-rc.1+x", "1.0.0-rc.1+y"}};
    // These pairs must compare to zero: build metadata after + is ignored, and a lowercase leading
    // v is dropped.
    for (auto [a, b] : equal) EXPECT_TRUE(compare(v(a), v(b)) == 0) << a << " == " << b;
}

TEST(SemanticVersion, RejectsWhatIsNotASemanticVersion) {
    // Rejected: fewer or more than three numeric parts, leading zeros in a numeric part or numeric
    // prerelease identifier, empty identifiers, a trailing - or +, an underscore, surrounding
    // spaces, a sign, an uppercase V, a second + and a major part one past the 64-bit maximum.
    for (const char* text : {"",
                             "2",
                             "2.1",
                             "2.1.0.0",
                             "02.1.0",
                             "2.01.0",
                             "2.1.00",
                             "2.1.0-",
                             "2.1.0-01",
                             "2.1.0-a..b",
                             "2.1.0+",
                             "2.1.0+a..b",
                             "2.1.0-a_b",
                             " 2.1.0",
                             "2.1.0 ",
                             "-1.0.0",
                             "1.0.x",
                             "V2.1.0",
                             "18446744073709551616.0.0",
                             "2.1.0-beta+x+y"})
        EXPECT_FALSE(parse_version(text)) << text;
    // to_string drops the leading v but keeps both the prerelease and the build metadata.
    EXPECT_EQ(v("v2.2.0-rc.1+b5").to_string(), "2.2.0-rc.1+b5");
}

TEST(PublicationDate, ReadsRfc3339AndFormatsItForTheInterface) {
    // The display form writes the hour without its leading zero, keeps the fraction without
    // trailing zeros but with at least one digit, cuts it to nine digits and writes the offset
    // with seconds; Z, lowercase z and t, a space separator and -00:00 all give +00:00:00.
    // Example: a ten-digit fraction ending in 1 shows as .0, and .100 shows as .1.
    const std::pair<const char*, const char*> cases[] = {
        {"2024-05-01T09:05:07Z", "2024-05-01 9:05:07.0 +00:00:00"},
        {"2024-05-01T19:05:07.25+02:00", "2024-05-01 19:05:07.25 +02:00:00"},
        {"2024-02-29t00:00:00.123456789-05:30", "2024-02-29 0:00:00.123456789 -05:30:00"},
        {"2023-12-31 23:59:59.0000000001z", "2023-12-31 23:59:59.0 +00:00:00"},
        {"2025-01-01T10:00:00.100-00:00", "2025-01-01 10:00:00.1 +00:00:00"},
    };
    for (auto [text, shown] : cases) {
        auto parsed = parse_rfc3339(text);
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ(format_timestamp(*parsed), shown) << text;
    }
    // Refused: a date alone, missing seconds or offset, a day the month or year lacks (29 February
    // outside a leap year, 31 April), hour 24, minute 60, an empty fraction, a one-digit or
    // 24-hour offset, trailing or leading text, and a signed year.
    for (const char* text :
         {"", "2024-05-01", "2024-05-01T09:05Z", "2024-05-01T09:05:07", "2023-02-29T00:00:00Z", "2024-13-01T00:00:00Z",
          "2024-04-31T00:00:00Z", "2024-05-01T24:00:00Z", "2024-05-01T09:60:00Z", "2024-05-01T09:05:07.Z",
          "2024-05-01T09:05:07+2:00", "2024-05-01T09:05:07+24:00", "2024-05-01T09:05:07Z ", "1 May 2024",
          "2024-05-01X09:05:07Z", "+2024-05-01T09:05:07Z"}) {
        auto parsed = parse_rfc3339(text);
        ASSERT_FALSE(parsed) << text;
        // Every refusal carries the same prefix followed by the input exactly as given.
        EXPECT_EQ(parsed.error(), std::string("invalid value for `pub_date`: ") + text);
    }
}

TEST(Manifest, FindsTheDownloadForThisPlatformOrSaysWhatIsMissing) {
    struct Case {
        json document;
        std::string result;  // "url signature" of the download, or the error text
    };
    const json platforms = {{"linux-x86_64", {{"url", "http://u/linux"}, {"signature", "c2ln"}}},
                            {"windows-x86_64", {{"url", "http://u/win"}, {"signature", "d2lu"}}}};
    // Each document either parses and yields the linux-x86_64 download as "url signature", or
    // yields the first error met. A platforms object wins over top-level url and signature, and
    // name may stand in for version. A platform entry that is a plain string is read as lacking
    // url. Values quoted in errors are cut to 200 characters plus three dots, as the 300-digit
    // date shows; strings and numbers are quoted as text, arrays and objects named by kind.
    const Case cases[] = {
        {{{"version", "2.2.0"}, {"platforms", platforms}}, "http://u/linux c2ln"},
        {{{"name", "2.2.0"}, {"url", "http://u/one"}, {"signature", "b25l"}}, "http://u/one b25l"},
        {{{"version", "2.2.0"}, {"platforms", platforms}, {"url", "http://u/ignored"}, {"signature", "x"}},
         "http://u/linux c2ln"},
        {{{"version", "2.2.0"}, {"signature", "b25l"}}, "the `url` field was not set on the updater response"},
        {{{"version", "2.2.0"}, {"url", "http://u/one"}}, "the `signature` field was not set on the updater response"},
        {{{"version", "2.2.0"}, {"platforms", {{"linux-x86_64", {{"url", "http://u/linux"}}}}}},
         "the `signature` field was not set on the updater response"},
        {{{"version", "2.2.0"}, {"platforms", {{"linux-x86_64", "http://u/linux"}}}},
         "the `url` field was not set on the updater response"},
        {{{"version", "2.2.0"}, {"platforms", {{"windows-x86_64", platforms["windows-x86_64"]}}}},
         "the platform `linux-x86_64` was not found in the `platforms` object of the updater response"},
        {{{"version", "2.2.0"}, {"pub_date", "yesterday"}, {"url", "u"}, {"signature", "s"}},
         "invalid value for `pub_date`: yesterday"},
        {{{"version", "2.2"}, {"url", "u"}, {"signature", "s"}}, "invalid value for `version`: 2.2"},
        {{{"name", 3}, {"url", "u"}, {"signature", "s"}}, "invalid value for `name`: 3"},
        {{{"notes", "n"}, {"url", "u"}, {"signature", "s"}}, "the `version` field was not set on the updater response"},
        {{{"version", "2.2.0"}, {"notes", {"a"}}, {"url", "u"}, {"signature", "s"}},
         "invalid value for `notes`: an array"},
        {{{"version", {{"major", 2}}}}, "invalid value for `version`: an object"},
        {{{"version", "2.2.0"}, {"pub_date", std::string(300, '9')}, {"url", "u"}, {"signature", "s"}},
         "invalid value for `pub_date`: " + std::string(200, '9') + "..."},
        {{{"version", "2.2.0"}, {"platforms", "linux"}}, "invalid value for `platforms`: linux"},
        {{{"version", "2.2.0"}, {"url", 7}, {"signature", "s"}}, "invalid value for `url`: 7"},
        {json::array({"2.2.0"}), "the updater response is not a JSON object"},
    };
    for (const auto& c : cases) {
        auto manifest = parse_manifest(c.document);
        // A parse error is carried on as the download's error, so a single comparison covers both
        // stages.
        auto download = manifest ? download_for(*manifest, "linux-x86_64")
                                 : std::expected<Download, std::string>(std::unexpected(manifest.error()));
        EXPECT_EQ(download ? download->url + " " + download->signature : download.error(), c.result)
            << c.document.dump();
    }
}

TEST(Manifest, KeepsNotesAndDateWhereGiven) {
    // A leading v, multi-line notes and a fractional date are all kept through parsing.
    auto full = parse_manifest({{"version", "v3.0.0-beta.2"},
                                {"notes", "Fixes\nMore fixes"},
                                {"pub_date", "2024-05-01T09:05:07.5Z"},
                                {"url", "u"},
                                {"signature", "s"}});
    ASSERT_TRUE(full);
    EXPECT_EQ(full->version.to_string(), "3.0.0-beta.2");
    EXPECT_EQ(full->notes, "Fixes\nMore fixes");
    ASSERT_TRUE(full->pub_date);
    EXPECT_EQ(format_timestamp(*full->pub_date), "2024-05-01 9:05:07.5 +00:00:00");

    // Null notes and a null date count as absent: notes become an empty string and pub_date stays
    // empty.
    auto bare = parse_manifest({{"version", "3.0.0"}, {"notes", nullptr}, {"pub_date", nullptr}});
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->notes, "");
    EXPECT_FALSE(bare->pub_date);
}

TEST(Endpoint, PutsTargetArchitectureAndVersionIntoTheTemplate) {
    // expand_endpoint replaces every occurrence of each placeholder, including a repeated one, and
    // url_target maps macos to darwin while leaving windows as it is.
    EXPECT_EQ(expand_endpoint("https://updates.example/update/{{target}}/{{arch}}/latest.json", url_target("linux"),
                              "x86_64", "2.1.0"),
              "https://updates.example/update/linux/x86_64/latest.json");
    EXPECT_EQ(expand_endpoint("https://u/{{target}}-{{arch}}?from={{current_version}}&again={{target}}",
                              url_target("macos"), "aarch64", "2.1.0"),
              "https://u/darwin-aarch64?from=2.1.0&again=darwin");
    EXPECT_EQ(url_target("windows"), "windows");
}

}  // namespace
