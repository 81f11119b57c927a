// Writes the station table as JSON to the file named by its argument (standard output without
// one), in catalogue order: [{"id", "name", "color", "category"}, …]. The build keeps it beside
// the program for the demo broadcaster, which serves these stations.
#include "catalogue/OrvaneChannel.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    nlohmann::json stations = nlohmann::json::array();
    for (const orvane::OrvaneChannel& channel : orvane::OrvaneChannel::allChannels()) {
        stations.push_back({ { "id", channel.id }, { "name", channel.name }, { "color", channel.color },
            { "category", orvane::categoryName(channel.category) } });
    }
    const std::string text = stations.dump(1) + '\n';
    if (argc < 2) {
        std::cout << text;
        return std::cout.good() ? 0 : 1;
    }
    // Replaced whole, so a broadcaster starting meanwhile never reads half a table.
    const std::string path = argv[1];
    const std::string partial = path + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) {
            std::cerr << "orvane_catalogue_json: cannot write " << partial << '\n';
            return 1;
        }
    }
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        std::cerr << "orvane_catalogue_json: cannot replace " << path << '\n';
        return 1;
    }
    return 0;
}
