// SPDX-License-Identifier: GPL-3.0-or-later
// Writes one picture pair per currency pair under the given folder, laid out
// as the picture server's paths (resources/trastats/...).
#include "example_pairs.h"
#include "png_writer.h"

#include <exception>
#include <filesystem>
#include <iostream>

// The example pairs are drawn, encoded as palette PNGs and written under the folder given as the
// only argument, and each written path is printed. Wrong usage returns 2 and an exception 1; files
// written before a failure stay.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: pelmora-make-examples EXAMPLES_FOLDER\n";
        return 2;
    }
    namespace fs = std::filesystem;
    using namespace pelmora::test;
    try {
        const fs::path root = argv[1];
        PngOptions options;
        options.colourType = PngColourType::Palette;
        for (const ExamplePair& e : examplePairs()) {
            // substr(1) drops the path's first character: joined to a path with a leading slash,
            // root would be discarded, so "/a/b" has to become "a/b" to land below it.
            const fs::path orders = root / e.pair->ordersPath().substr(1);
            const fs::path trades = root / e.pair->tradesPath().substr(1);
            fs::create_directories(orders.parent_path());
            writeFile(orders.string(), encodePng(buildPicture(e.orders), options));
            writeFile(trades.string(), encodePng(buildPicture(e.trades), options));
            std::cout << trades.string() << "\n" << orders.string() << "\n";
        }
        return 0;
    } catch (const std::exception& ex) {
        std::cerr << ex.what() << "\n";
        return 1;
    }
}
