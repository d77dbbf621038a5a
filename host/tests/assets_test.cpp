/*
 * Checks the packed asset store from end to end. The fixture writes a small site into a private
 * scratch folder, packs it with pack_directory, and copies each PackedFile's path, compressed
 * bytes and size into an Entry, which is what Store is built from. The tests then serve requests
 * through the store and check the decompressed bytes and media types. They also check that
 * unknown, escaping or malformed paths fall back to the entry document, and test the path
 * normalizer, the media type table and decompress on their own.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "assets/pack.hpp"
#include "assets/store.hpp"
#include "support/files.hpp"

namespace fs = std::filesystem;
using namespace orvanta::assets;

namespace {

class PackedStore : public ::testing::Test {
protected:
    void SetUp() override {
        // A private scratch directory per test: the suites run in parallel.
        dir_ = scratch_.path() / "dist";
        fs::create_directories(dir_ / "assets");
        write("index.html", "<!doctype html><div id=root></div>");
        // 50000 repeated bytes compress very well, which lets the test check that app.js is stored
        // compressed, well under 1000 bytes.
        write("assets/app.js", std::string(50000, 'x') + "console.log(1)");
        write("manifest.json", "{\"name\":\"Orvanta\"}");
        // A file beside the packed folder that no request may ever reach.
        std::ofstream(dir_.parent_path() / "orvanta-secret.txt") << "secret";
        // The link points outside the packed folder, and the first test expects exactly three
        // entries, so packing has to skip it rather than follow it.
        fs::create_symlink(dir_.parent_path() / "orvanta-secret.txt", dir_ / "link.txt");

        auto files = pack_directory(dir_);
        ASSERT_TRUE(files) << files.error();
        packed_ = std::move(*files);
        // Store is built from Entry values alone, so a test's store depends only on what packing
        // produced.
        for (const auto& f : packed_) entries_.push_back(Entry{f.path, f.compressed, f.size});
    }
    void write(const std::string& rel, const std::string& text) { std::ofstream(dir_ / rel) << text; }
    std::string text_of(const Asset& a) { return std::string(a.bytes.begin(), a.bytes.end()); }

    orvanta::testing::TempDir scratch_{"orvanta-assets"};
    fs::path dir_;
    std::vector<PackedFile> packed_;
    std::vector<Entry> entries_;
};

TEST_F(PackedStore, RoundTripsEveryFileCompressedWithItsMediaType) {
    Store store(entries_);
    ASSERT_EQ(store.size(), 3u);  // the symbolic link is not packed

    auto js = store.serve("/assets/app.js");
    ASSERT_TRUE(js);
    EXPECT_EQ(js->mime_type, "text/javascript");
    EXPECT_EQ(text_of(*js), std::string(50000, 'x') + "console.log(1)");
    EXPECT_LT(store.find("/assets/app.js")->compressed.size(), 1000u);

    // The query string is dropped before the lookup, so this still finds /manifest.json.
    auto manifest = store.serve("/manifest.json?v=1");
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->mime_type, "application/json");

    // The bare root is answered with /index.html, and the path reported is that file's path, not
    // the request's.
    auto root = store.serve("/");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->path, "/index.html");
    EXPECT_EQ(root->mime_type, "text/html");
}

TEST_F(PackedStore, UnknownAndEscapingPathsAnswerTheEntryDocument) {
    Store store(entries_);
    // Percent-encoded dots, backslashes used as separators, the symbolic link, a bad escape and an
    // encoded NUL must each end at index.html. Requests that normalize_path rejects outright, such
    // as the last two, fall back to it as well.
    for (const char* request :
         {"/userpage", "/dc/vector/12", "/../orvanta-secret.txt", "/assets/../../orvanta-secret.txt",
          "/%2e%2e/%2e%2e/etc/passwd", "/link.txt", "/..%5c..%5corvanta-secret.txt", "/bad%zzescape", "/nul%00byte"}) {
        auto asset = store.serve(request);
        ASSERT_TRUE(asset) << request;
        EXPECT_EQ(asset->path, "/index.html") << request;
        EXPECT_EQ(text_of(*asset), "<!doctype html><div id=root></div>") << request;
    }
}

TEST(NormalizePath, FoldsDotsSlashesAndEscapesWithoutLeavingTheRoot) {
    // The query is cut off before dots are folded, so the "../" inside "?x=" has no effect.
    // Backslashes count as slashes, and ".." at the root stays at the root.
    const std::pair<const char*, const char*> cases[] = {
        {"/a//b/./c", "/a/b/c"},  {"/a/b/../c", "/a/c"},   {"/../../x", "/x"}, {"", "/"},
        {"/%61pp.js", "/app.js"}, {"/a?x=/../../y", "/a"}, {"/a#frag", "/a"},  {"\\..\\x", "/x"},
    };
    for (auto [in, out] : cases) {
        auto normalized = normalize_path(in);
        ASSERT_TRUE(normalized) << in;
        EXPECT_EQ(*normalized, out) << in;
    }
    // A truncated escape and an encoded NUL byte make normalization fail rather than yield a path.
    EXPECT_FALSE(normalize_path("/%4"));
    EXPECT_FALSE(normalize_path("/a%00"));
}

TEST(MimeTypes, ByExtensionCaseInsensitively) {
    EXPECT_EQ(mime_type_for("/a/b.WOFF2"), "font/woff2");
    EXPECT_EQ(mime_type_for("/icons/128x128.png"), "image/png");
    EXPECT_EQ(mime_type_for("/video/intro.mp4"), "video/mp4");
    // The dot in the folder name is not taken as an extension, since only the last path segment is
    // looked at.
    EXPECT_EQ(mime_type_for("/dir.d/noext"), "application/octet-stream");
}

TEST(Decompress, RejectsCorruptData) {
    const std::vector<std::uint8_t> junk{1, 2, 3, 4};
    // Four arbitrary bytes with an expected size of 10 must be refused rather than give output.
    EXPECT_FALSE(decompress(junk, 10));
}

}  // namespace
