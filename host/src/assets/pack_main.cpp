// orvanta_pack DIST SOURCE_OUT BLOB_OUT: packs the built interface into the asset table.
#include <algorithm>
#include <cstdio>

#include "assets/pack.hpp"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: orvanta_pack DIST SOURCE_OUT BLOB_OUT\n");
        return 2;
    }
    auto files = orvanta::assets::pack_directory(argv[1]);
    if (!files) {
        std::fprintf(stderr, "orvanta_pack: %s\n", files.error().c_str());
        return 1;
    }
    // An interface without its entry document would start as an error page: refuse to pack it.
    const bool has_entry =
        std::any_of(files->begin(), files->end(), [](const auto& f) { return f.path == "/index.html"; });
    if (!has_entry) {
        std::fprintf(stderr, "orvanta_pack: %s has no index.html (is the interface built?)\n", argv[1]);
        return 1;
    }
    if (auto written = orvanta::assets::write_generated(*files, argv[2], argv[3]); !written) {
        std::fprintf(stderr, "orvanta_pack: %s\n", written.error().c_str());
        return 1;
    }
    std::size_t raw = 0;
    std::size_t packed = 0;
    for (const auto& f : *files) {
        raw += f.size;
        packed += f.compressed.size();
    }
    std::printf("orvanta_pack: %zu files, %zu bytes, %zu compressed\n", files->size(), raw, packed);
    return 0;
}
