// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/json_output.h"

#include "base/numbers.h"
#include "base/pairs.h"

namespace pelmora {

// An unknown pair kind becomes null, and the other fields are written all the same. The keys come
// out in the order they are set here, which formatReading and snapshotJson keep.
nlohmann::ordered_json toJson(const PairReading& r)
{
    using json = nlohmann::ordered_json;
    const PairInfo* pair = findPair(r.pairKind);
    const ProfileSet& s = r.profiles;
    json profiles = json::object();
    for (const ProfileField& f : kProfileFields)
        profiles[f.name] = s.*f.member;
    json out;
    out["pair"] = pair ? json(std::string(pair->text)) : json(nullptr);
    out["currentPrice"] = r.currentPrice;
    out["currentPriceText"] = formatPrice(r.currentPrice, r.pairKind, FormatSettings{});
    out["scaleTrades"] = r.scaleTrades;
    out["scaleOrders"] = r.scaleOrders;
    out["profiles"] = profiles;
    return out;
}

// Breaks up two levels only: the top keys, and the keys of any value that is an object, such as
// "profiles". Everything else, arrays included, goes through dump onto one line. The comma is
// written before each key except the first, so none is left hanging at the end. A reading without
// keys still gives a valid, empty object.
std::string formatReading(const nlohmann::ordered_json& reading)
{
    std::string out = "{\n";
    bool firstKey = true;
    for (const auto& [key, value] : reading.items()) {
        out += firstKey ? "" : ",\n";
        firstKey = false;
        out += " " + nlohmann::json(key).dump() + ": ";
        if (!value.is_object()) {
            out += value.dump();
            continue;
        }
        out += "{\n";
        bool firstInner = true;
        for (const auto& [name, inner] : value.items()) {
            out += firstInner ? "" : ",\n";
            firstInner = false;
            out += "  " + nlohmann::json(name).dump() + ": " + inner.dump();
        }
        out += "\n }";
    }
    return out + "\n}\n";
}

} // namespace pelmora
